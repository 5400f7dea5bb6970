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
    // ffmpeg's lines run long (its configuration line is hundreds of characters): wrapped, each
    // reads from its start without scrolling sideways.
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setPlainText(output.isEmpty() ? tr("(The encoder wrote nothing.)") : output);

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

void EncoderOutputDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // What went wrong comes last in an encoder's output; the banner and settings come first. Once
    // shown, the lines are wrapped to the width they have, and the last of them can be found.
    text_->moveCursor(QTextCursor::End);
    text_->moveCursor(QTextCursor::StartOfLine);
    text_->ensureCursorVisible();
}

QString EncoderOutputDialog::output() const
{
    return text_->toPlainText();
}

} // namespace desktop
