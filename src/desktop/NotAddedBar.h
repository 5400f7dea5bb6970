// The message bar above the list that says, after adding, which files were not added and why.
#pragma once

#include "intake/AddingFiles.h"

#include <QFrame>

class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace desktop {

// An inline message, not a modal box: one sentence, the names on demand, and a close button.
class NotAddedBar : public QFrame {
    Q_OBJECT
public:
    explicit NotAddedBar(QWidget* parent = nullptr);

    // Shows what the batch left out, or hides the bar when it added every file, so that an older
    // message never stands for a later batch.
    void showResult(const intake::AddingResult& result);

    QString summary() const;
    // The names, one per line, whether or not they are shown.
    QString details() const;
    bool detailsShown() const;

private:
    void setDetailsShown(bool shown);

    QLabel* summary_;
    QToolButton* toggle_;
    QToolButton* close_;
    QPlainTextEdit* details_;
};

} // namespace desktop
