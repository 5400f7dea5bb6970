// A private HOME, XDG folders and resource folder for one test, restored when it ends.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace test {

class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    QString root() const { return dir_.path(); }
    QString home() const { return root() + QStringLiteral("/home"); }
    QString configHome() const { return root() + QStringLiteral("/config"); }
    QString dataHome() const { return root() + QStringLiteral("/data"); }
    QString runtimeDir() const { return root() + QStringLiteral("/runtime"); }
    QString resources() const { return root() + QStringLiteral("/resources"); }
    QString bundle() const { return resources() + QStringLiteral("/binary.bundle"); }

    // Sets or, with nullopt, unsets a variable until the environment ends.
    void set(const char* name, const std::optional<QString>& value);

    // Points binary.bundle/<tool> at the scripted stand-in from tests/fakes.
    void useFakeTool(const QString& tool);
    // Points binary.bundle/<tool> at the real tool the build found.
    void useRealTool(const QString& tool);
    void useFakeTools() { useFakeTool(QStringLiteral("ffmpeg")); useFakeTool(QStringLiteral("mediainfo")); }
    void useRealTools() { useRealTool(QStringLiteral("ffmpeg")); useRealTool(QStringLiteral("mediainfo")); }
    void linkTool(const QString& tool, const QString& target);

    // Writes a file (making its folder), returning its path.
    QString writeFile(const QString& path, const QByteArray& contents = {});

private:
    QTemporaryDir dir_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// Runs the event loop until done() holds or the time is up; returns done().
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Runs the event loop until nothing handed over to it is left.
void drainEvents();

QString fakeToolPath(const QString& tool);
QString realToolPath(const QString& tool);
QString binaryPath(const QString& program);

} // namespace test

// A readable failure: gtest finds this by the argument's namespace, here the global one.
#include "encoding/run/RowStatus.h"

#include <ostream>

inline void PrintTo(const RowStatus& status, std::ostream* os)
{
    *os << status.text().toStdString() << " (reason \"" << status.reason.toStdString() << "\", warning \""
        << status.warning().toStdString() << "\")";
}
