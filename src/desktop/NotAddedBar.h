// The message bar above the list that says, after adding, which files were not added and why.
#pragma once

#include "intake/AddingFiles.h"

#include <QFrame>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace desktop {

// The bar's ground on a window of these colours: a tint of the window's own.
QColor noteColour(const QPalette& window);

// "Adding cancelled: 2 of 5 files were added and stay in the list."
QString cancelledSentence(int added, qsizetype total);

// An inline message, not a modal box: one sentence, the names on demand, and a close button.
class NotAddedBar : public QFrame {
    Q_OBJECT
public:
    explicit NotAddedBar(QWidget* parent = nullptr);

    // Shows what the batch left out, or hides the bar when it added every file, so that an older
    // message never stands for a later batch.
    // cancelledOf: the files the batch held, when the user cancelled it; the bar then says how
    // many of them were kept.
    void showResult(const intake::AddingResult& result, std::optional<qsizetype> cancelledOf = std::nullopt);

    QString summary() const;
    // The names, one per line, whether or not they are shown.
    QString details() const;
    bool detailsShown() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setDetailsShown(bool shown);

    QLabel* summary_;
    QToolButton* toggle_;
    QToolButton* close_;
    QPlainTextEdit* details_;
};

} // namespace desktop
