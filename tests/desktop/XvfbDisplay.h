// A private X server for one test, and the X clients that look at it: find a window, take a
// screenshot, press keys.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace test {

class XvfbDisplay {
public:
    // Starts Xvfb on a display number it picks itself, with one screen of that size.
    explicit XvfbDisplay(QSize screen = QSize(1024, 768));
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool isRunning() const { return !display_.isEmpty(); }
    QString display() const { return display_; }
    // The test's environment, pointed at this display with Qt's X11 platform plugin.
    QProcessEnvironment environment() const;

    // Runs an X client to its end (a guard against hangs only); nullopt when it fails.
    std::optional<QByteArray> runClient(const QString& program, const QStringList& arguments) const;
    // The id of the first window whose name matches the pattern, waiting for it to be mapped.
    std::optional<QString> waitForWindow(const QString& namePattern, const QProcess& owner) const;
    // How many mapped windows have a name that matches the pattern.
    int countWindows(const QString& namePattern) const;
    // How many different pixel values a screenshot of the whole screen shows.
    int distinctColoursOnScreen() const;
    // Gives the window the keyboard and types keys (xdotool's names, e.g. "ctrl+q") into it.
    bool pressKeys(const QString& window, const QString& keys) const;
    // The window's size on the screen, and a new one for it, as a window manager would set it.
    std::optional<QSize> windowSize(const QString& window) const;
    // Its place and size on the screen, in the screen's pixels.
    std::optional<QRect> windowGeometry(const QString& window) const;
    bool resizeWindow(const QString& window, QSize size) const;

private:
    QProcess server_;
    QString display_;
};

// How many different pixel values an XWD image holds; 0 when it cannot be read.
int distinctColoursInXwd(const QByteArray& xwd);

} // namespace test
