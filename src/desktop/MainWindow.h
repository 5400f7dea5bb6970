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

    // Whether the window's colours are those of a dark scheme, whose icons are drawn light.
    bool isDark() const;
    // The pause command as it stands: Pause while a run goes, Resume while it is held.
    void showPaused(bool paused);

signals:
    // The window is about to close, whatever closes it.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The toolbar's icons in the variant that reads on the window's colours.
    void applyIcons();

    std::unique_ptr<Ui::MainWindow> ui_;
    bool paused_ = false;
};

} // namespace desktop
