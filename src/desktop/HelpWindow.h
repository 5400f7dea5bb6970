// Larkwave's own help window: the manual that ships with it, in a text browser, so help works on
// a machine with no web browser.
#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QTextBrowser;

namespace desktop {

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows page, with notice above it when there is one, and brings the window to the front.
    void showPage(const QUrl& page, const QString& notice);

    QTextBrowser& browser() const { return *browser_; }
    QString notice() const;

private:
    QLabel* notice_;
    QTextBrowser* browser_;
};

} // namespace desktop
