// The main window, built from MainWindow.ui.
#include "platform/qt/MainWindow.h"

#include "ui_MainWindow.h"

namespace platform::qt {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::MainWindow>())
{
    ui_->setupUi(this);
}

MainWindow::~MainWindow() = default;

} // namespace platform::qt
