// "Show Encoder Output…": what the encoder of one row said, selectable, with a Copy button.
#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace desktop {

class EncoderOutputDialog : public QDialog {
    Q_OBJECT
public:
    // summary: a line above the output, such as the row's status and its reason.
    EncoderOutputDialog(const QString& fileTitle, const QString& summary, const QString& output,
                        QWidget* parent = nullptr);

    QString output() const;
    QPlainTextEdit& text() const { return *text_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* text_;
};

} // namespace desktop
