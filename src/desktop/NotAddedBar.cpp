// The "not added" message bar: a tinted frame with the sentence, a names toggle and a close button.
#include "desktop/NotAddedBar.h"

#include <QBoxLayout>
#include <QPainter>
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
    setAccessibleName(tr("Files not added"));

    summary_->setObjectName(QStringLiteral("notAddedSummary"));
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);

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

QString cancelledSentence(int added, qsizetype total)
{
    if (added == 0)
        return NotAddedBar::tr("Adding cancelled: none of the %1 files was added.").arg(total);
    if (added == 1)
        return NotAddedBar::tr("Adding cancelled: 1 of %1 files was added and stays in the list.").arg(total);
    return NotAddedBar::tr("Adding cancelled: %1 of %2 files were added and stay in the list.").arg(added).arg(total);
}

QColor noteColour(const QPalette& window)
{
    // The window's colour with a touch of the highlight: a note that stands out from the window
    // on light and dark schemes alike, under the window's own text colour. A theme's tooltip
    // colours would not do: some keep a pale yellow under a dark scheme, with light text on it.
    const QColor ground = window.color(QPalette::Window);
    const QColor accent = window.color(QPalette::Highlight);
    const auto mix = [](int from, int to) { return from + (to - from) * 18 / 100; };
    return QColor(mix(ground.red(), accent.red()), mix(ground.green(), accent.green()),
                  mix(ground.blue(), accent.blue()));
}

void NotAddedBar::paintEvent(QPaintEvent* event)
{
    // Painted from the palette of the moment, so the note follows the desktop into a dark scheme.
    QPainter painter(this);
    painter.fillRect(rect(), noteColour(palette()));
    painter.end();
    QFrame::paintEvent(event);
}

void NotAddedBar::showResult(const intake::AddingResult& result, std::optional<qsizetype> cancelledOf)
{
    QStringList sentences;
    if (cancelledOf)
        sentences << cancelledSentence(result.added, *cancelledOf);
    if (const QString notAdded = intake::notAddedSummary(result); !notAdded.isEmpty())
        sentences << notAdded;
    if (sentences.isEmpty()) {
        hide();
        return;
    }
    summary_->setText(sentences.join(QLatin1Char(' ')));
    const QStringList names = intake::notAddedDetails(result);
    details_->setPlainText(names.join(QLatin1Char('\n')));
    toggle_->setVisible(!names.isEmpty());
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
