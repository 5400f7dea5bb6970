// The main window, built from MainWindow.ui.
#include "desktop/MainWindow.h"

#include "ui_MainWindow.h"

#include <QCloseEvent>
#include <QIcon>

namespace desktop {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::MainWindow>())
{
    ui_->setupUi(this);
    applyIcons();
}

MainWindow::~MainWindow() = default;

bool MainWindow::isDark() const
{
    return palette().color(QPalette::Window).lightness() < 128;
}

void MainWindow::applyIcons()
{
    // Drawn for Larkwave rather than taken from the icon theme, whose stop sign in some themes
    // reads as an empty check box; light strokes on a dark scheme, dark ones on a light one.
    const QString suffix = isDark() ? QStringLiteral("-dark") : QString();
    const std::pair<QAction*, const char*> icons[] = {
        {ui_->actionAddFiles, "add-files"},
        {ui_->actionRemoveFiles, "remove-files"},
        {ui_->actionStartConvert, "start"},
        {ui_->actionStopConvert, "stop"},
    };
    for (const auto& [action, name] : icons)
        action->setIcon(QIcon(QStringLiteral(":/larkwave/icons/%1%2.svg").arg(QLatin1String(name), suffix)));
    // Resume goes on as Start does, with Start's sign.
    ui_->actionPauseConvert->setIcon(
        QIcon(QStringLiteral(":/larkwave/icons/%1%2.svg").arg(QLatin1String(paused_ ? "start" : "pause"), suffix)));
}

void MainWindow::showPaused(bool paused)
{
    if (paused == paused_ && !ui_->actionPauseConvert->icon().isNull())
        return;
    paused_ = paused;
    QAction& action = *ui_->actionPauseConvert;
    action.setText(paused ? tr("&Resume") : tr("&Pause"));
    action.setIconText(paused ? tr("Resume") : tr("Pause"));
    action.setToolTip(paused ? tr("Go on with the conversion (Ctrl+P)")
                             : tr("Pause the conversion; each file comes out as it would have (Ctrl+P)"));
    applyIcons();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    emit closing();
    QMainWindow::closeEvent(event);
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyIcons();
    QMainWindow::changeEvent(event);
}

} // namespace desktop
