// The main window, built from MainWindow.ui: the toolbar, the menus, the list and the settings controls.
#pragma once

#include <QMainWindow>

#include <memory>

namespace Ui {
class MainWindow;
}

namespace desktop {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    Ui::MainWindow& ui() const { return *ui_; }

private:
    std::unique_ptr<Ui::MainWindow> ui_;
};

} // namespace desktop
