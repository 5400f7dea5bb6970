// The main window, built from MainWindow.ui.
#include "desktop/MainWindow.h"

#include "ui_MainWindow.h"

namespace desktop {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::MainWindow>())
{
    ui_->setupUi(this);
}

MainWindow::~MainWindow() = default;

} // namespace desktop
