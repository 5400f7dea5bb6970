// Helpers for tests of the real window: the loaded layout, modal dialogs driven from inside
// their loops, drops sent to the list, and generated audio.
#pragma once

#include "app/LarkwaveAppDelegate.h"
#include "platform/ListView.h"
#include "desktop/MainWindow.h"
#include "desktop/TableListView.h"
#include "desktop/WindowLayout.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

class QComboBox;
class QMimeData;

namespace test {

// Catches what QDesktopServices would open, for as long as it lives.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    explicit UrlCatcher(const QString& scheme = QStringLiteral("file"));
    ~UrlCatcher() override;
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }

private:
    QString scheme_;
};

// What the list view made of one drag, from entering to the drop.
struct DropResult {
    bool enterAccepted = false;
    bool moveAccepted = false;
    bool dropAccepted = false;
    Qt::DropAction dropAction = Qt::IgnoreAction;
};

class WindowTest : public ::testing::Test {
protected:
    TestEnvironment env;
    std::unique_ptr<desktop::WindowLayout> layout;

    void SetUp() override;
    void TearDown() override;

    // A new layout, and with it a new controller, on the same settings store.
    void restart();

    LarkwaveAppDelegate& controller() const { return layout->controller(); }
    desktop::MainWindow& mainWindow() const { return layout->mainWindow(); }

    // The widget or action of that name in the main window or the preferences.
    template <typename T>
    T& child(const char* name) const
    {
        T* found = layout->mainWindow().findChild<T*>(QString::fromLatin1(name));
        if (!found)
            found = layout->preferencesWindow().findChild<T*>(QString::fromLatin1(name));
        if (!found)
            throw std::runtime_error(std::string("no such child in the layout: ") + name);
        return *found;
    }

    // Picks the item of that title in a pop-up as the user does, which the controller hears of.
    void choose(const char* comboBox, const QString& title);
    // The titles the controller reads, and the labels the user sees.
    QStringList items(const char* comboBox) const;
    QStringList labels(const char* comboBox) const;
    QString selected(const char* comboBox) const;

    // Sends a whole drag of mimeData to the list's viewport at point.
    DropResult drop(const QMimeData& mimeData, QPoint point);
    // A point below the last row of the list.
    QPoint belowTheRows() const;
};

// Runs the event loop in a way that waits, as an idle application does, so that what happens when
// the loop is about to block happens.
void spinEventLoop(int milliseconds = 20);

// Once a modal widget of type T is up, runs action on it from inside its modal loop.
template <typename T>
void onNextModal(std::function<void(T&)> action);

void onNextModalWidget(const std::function<bool(QWidget&)>& action);

template <typename T>
void onNextModal(std::function<void(T&)> action)
{
    onNextModalWidget([action](QWidget& widget) {
        T* modal = qobject_cast<T*>(&widget);
        if (!modal)
            return false;
        action(*modal);
        return true;
    });
}

// A session bus of the test's own (a real dbus-daemon), named in DBUS_SESSION_BUS_ADDRESS for as
// long as it lives. Made before anything in the process has used a session bus.
class SessionBus {
public:
    explicit SessionBus(TestEnvironment& env);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    QString address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// Copies the manual the build ships into the test's resource folder, as an install has it.
void installManual(const TestEnvironment& env);

// A sine tone made by the real ffmpeg.
QString generateAudio(const QString& path, int seconds);

} // namespace test
