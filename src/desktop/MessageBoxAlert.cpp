// The alert role on QMessageBox: the default button answers 1, the alternate 0, the other -1.
#include "desktop/MessageBoxAlert.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>

namespace desktop {

void keepLineWhole(QMessageBox& box, const QString& line)
{
    // QMessageBox wraps its texts into a narrow column; the layout gets a floor as wide as the
    // line, within what a screen can take.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const int width = std::clamp(box.fontMetrics().horizontalAdvance(line) + 120, 360, 640);
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
}

MessageBoxAlert::MessageBoxAlert(QWidget* parent, const QString& messageText, const QString& defaultButton,
                                 const QString& alternateButton, const QString& otherButton,
                                 const QString& informativeText)
    : box_(new QMessageBox(parent))
{
    box_->setObjectName(QStringLiteral("alert"));
    box_->setIcon(QMessageBox::Question);
    box_->setWindowTitle(QGuiApplication::applicationDisplayName());
    box_->setText(messageText);
    box_->setInformativeText(informativeText);
    defaultButton_ = box_->addButton(defaultButton.isEmpty() ? QStringLiteral("OK") : defaultButton,
                                     QMessageBox::AcceptRole);
    if (!alternateButton.isEmpty())
        alternateButton_ = box_->addButton(alternateButton, QMessageBox::RejectRole);
    if (!otherButton.isEmpty())
        otherButton_ = box_->addButton(otherButton, QMessageBox::ActionRole);
    box_->setDefaultButton(qobject_cast<QPushButton*>(defaultButton_));
    // Escape or the close button count as the alternate answer when there is one.
    box_->setEscapeButton(alternateButton_ ? alternateButton_ : defaultButton_);
    filtered_ = box_.data();
    box_->installEventFilter(this);

    keepLineWhole(*box_, informativeText.isEmpty() ? messageText : informativeText);
}

void keepStatusBarInView(QWidget& box)
{
    // What the alert asks about is often summed up in the window's status bar (a run's outcome):
    // the alert stands above it rather than over it.
    auto* window = qobject_cast<QMainWindow*>(box.parentWidget() ? box.parentWidget()->window() : nullptr);
    if (!window || !window->statusBar() || !window->statusBar()->isVisible())
        return;
    const QWidget& bar = *window->statusBar();
    const int barTop = bar.mapToGlobal(QPoint(0, 0)).y();
    const QRect frame = box.frameGeometry();
    if (frame.bottom() < barTop)
        return;
    const int gap = box.style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing);
    int top = barTop - std::max(gap, 4) - frame.height();
    if (const QScreen* screen = window->screen())
        top = std::max(top, screen->availableGeometry().top());
    box.move(frame.x(), top);
}

bool MessageBoxAlert::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched == filtered_)
        keepStatusBarInView(*box_);
    // A plain letter answers with the button whose title begins with it, as Y for "Yes" and N
    // for "No", when no other button begins with the same letter.
    // The type first and a plain pointer for the box: events also come while it is torn down,
    // when it is a QMessageBox no longer.
    if (event->type() == QEvent::KeyPress && watched == filtered_) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::NoModifier && !key->text().isEmpty() && key->text().at(0).isLetter()) {
            const QChar letter = key->text().at(0).toLower();
            QAbstractButton* match = nullptr;
            int matches = 0;
            for (QAbstractButton* button : {defaultButton_, alternateButton_, otherButton_}) {
                if (button && !button->text().isEmpty() && button->text().at(0).toLower() == letter) {
                    match = button;
                    ++matches;
                }
            }
            if (matches == 1) {
                match->click();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

MessageBoxAlert::~MessageBoxAlert()
{
    delete box_;
}

int MessageBoxAlert::runModal()
{
    if (!box_)
        return kAlternateReturn;
    box_->exec();
    if (!box_)
        return kAlternateReturn;
    const QAbstractButton* clicked = box_->clickedButton();
    if (clicked == defaultButton_)
        return kDefaultReturn;
    if (clicked && clicked == otherButton_)
        return kOtherReturn;
    return kAlternateReturn;
}

} // namespace desktop
