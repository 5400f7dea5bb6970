// The "not added" message bar: a tinted frame with the sentence, a names toggle and a close button.
#include "desktop/NotAddedBar.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>

namespace desktop {

NotAddedBar::NotAddedBar(QWidget* parent)
    : QFrame(parent)
    , summary_(new QLabel(this))
    , toggle_(new QToolButton(this))
    , close_(new QToolButton(this))
    , details_(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("notAddedBar"));
    setFrameShape(QFrame::StyledPanel);
    // The theme's tooltip colours: a tint that reads as a note on light and dark themes alike.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setAccessibleName(tr("Files not added"));

    summary_->setObjectName(QStringLiteral("notAddedSummary"));
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary_->setForegroundRole(QPalette::ToolTipText);

    toggle_->setObjectName(QStringLiteral("notAddedToggle"));
    toggle_->setCheckable(true);
    toggle_->setText(tr("Show Names"));
    toggle_->setAutoRaise(true);
    connect(toggle_, &QToolButton::toggled, this, &NotAddedBar::setDetailsShown);

    close_->setObjectName(QStringLiteral("notAddedClose"));
    close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close_->setToolTip(tr("Dismiss"));
    close_->setAccessibleName(tr("Dismiss"));
    close_->setAutoRaise(true);
    connect(close_, &QToolButton::clicked, this, &QWidget::hide);

    details_->setObjectName(QStringLiteral("notAddedDetails"));
    details_->setReadOnly(true);
    details_->setLineWrapMode(QPlainTextEdit::NoWrap);
    details_->setMaximumHeight(fontMetrics().lineSpacing() * 7);
    details_->hide();

    auto* line = new QHBoxLayout;
    line->addWidget(summary_, 1);
    line->addWidget(toggle_);
    line->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 4, 4);
    layout->addLayout(line);
    layout->addWidget(details_);
    hide();
}

void NotAddedBar::showResult(const intake::AddingResult& result)
{
    const QString sentence = intake::notAddedSummary(result);
    if (sentence.isEmpty()) {
        hide();
        return;
    }
    summary_->setText(sentence);
    details_->setPlainText(intake::notAddedDetails(result).join(QLatin1Char('\n')));
    toggle_->setChecked(false);
    setDetailsShown(false);
    show();
}

QString NotAddedBar::summary() const
{
    return summary_->text();
}

QString NotAddedBar::details() const
{
    return details_->toPlainText();
}

bool NotAddedBar::detailsShown() const
{
    return !details_->isHidden();
}

void NotAddedBar::setDetailsShown(bool shown)
{
    details_->setVisible(shown);
    toggle_->setText(shown ? tr("Hide Names") : tr("Show Names"));
}

} // namespace desktop
