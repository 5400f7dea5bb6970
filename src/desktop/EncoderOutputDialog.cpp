// "Show Encoder Output…" for one row.
#include "desktop/EncoderOutputDialog.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace desktop {

EncoderOutputDialog::EncoderOutputDialog(const QString& fileTitle, const QString& summary, const QString& output,
                                         QWidget* parent)
    : QDialog(parent), text_(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("encoderOutput"));
    setWindowTitle(tr("Encoder Output — %1").arg(fileTitle));
    resize(680, 420);

    auto* heading = new QLabel(summary, this);
    heading->setObjectName(QStringLiteral("encoderOutputSummary"));
    heading->setWordWrap(true);
    heading->setTextFormat(Qt::PlainText);
    heading->setTextInteractionFlags(Qt::TextSelectableByMouse);

    text_->setObjectName(QStringLiteral("encoderOutputText"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setPlainText(output.isEmpty() ? tr("(The encoder wrote nothing.)") : output);
    // What went wrong comes last in an encoder's output; the banner and settings come first.
    text_->moveCursor(QTextCursor::End);
    text_->ensureCursorVisible();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* copy = buttons->addButton(tr("&Copy"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("encoderOutputCopy"));
    copy->setEnabled(!output.isEmpty());
    connect(copy, &QPushButton::clicked, this, [output] { QGuiApplication::clipboard()->setText(output); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(text_, 1);
    layout->addWidget(buttons);
}

QString EncoderOutputDialog::output() const
{
    return text_->toPlainText();
}

} // namespace desktop
