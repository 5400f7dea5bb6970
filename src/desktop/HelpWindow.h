// Larkwave's own help window: the manual that ships with it, in a text browser, so help works on
// a machine with no web browser.
#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QTextBrowser;

namespace desktop {

// The colours the manual's page leaves to its reader, from a palette: the code blocks' and keys'
// backgrounds, the table rules, the links. Text and page take the palette's text and base.
QString helpStyleSheet(const QPalette& palette);

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows page, with notice above it when there is one, and brings the window to the front.
    void showPage(const QUrl& page, const QString& notice);

    QTextBrowser& browser() const { return *browser_; }
    QString notice() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyPalette();

    QLabel* notice_;
    QTextBrowser* browser_;
};

} // namespace desktop
