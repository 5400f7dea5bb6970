// Temporary environments and event-loop helpers for tests.
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace test {

// Builds a throwaway folder tree, points the process environment at it and puts the environment
// back at the end. The constructor makes the folders first, then redirects the variables through
// set(), which remembers what it found in saved_ for the destructor. Tools are links inside
// bundle(), so a test swaps a fake for a real one by relinking. The free functions turn the event
// loop by hand.
TestEnvironment::TestEnvironment()
    : dir_(QDir::tempPath() + QStringLiteral("/larkwave-test-XXXXXX"))
{
    EXPECT_TRUE(dir_.isValid());
    for (const QString& folder : {home(), configHome(), dataHome(), runtimeDir(), bundle()})
        QDir().mkpath(folder);
    ::chmod(QFile::encodeName(runtimeDir()).constData(), 0700);

    set("HOME", home());
    set("XDG_CONFIG_HOME", configHome());
    set("XDG_DATA_HOME", dataHome());
    set("XDG_RUNTIME_DIR", runtimeDir());
    set("LARKWAVE_RESOURCES", resources());
    // The user's own session bus is no test's: windows started side by side would find one
    // another on it. A test that needs a bus starts its own.
    set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
}

TestEnvironment::~TestEnvironment()
{
    // A variable that was missing at the start is removed again, not left behind as an empty one.
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

void TestEnvironment::set(const char* name, const std::optional<QString>& value)
{
    // Only the first change saves the old value. If HOME were set twice, saving again would record
    // the temporary path and restore that.
    if (saved_.find(name) == saved_.end()) {
        const char* old = std::getenv(name);
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
        ::setenv(name, QFile::encodeName(*value).constData(), 1);
    else
        ::unsetenv(name);
}

void TestEnvironment::linkTool(const QString& tool, const QString& target)
{
    const QString link = bundle() + QLatin1Char('/') + tool;
    // QFile::link fails when the name exists, so the old link goes first.
    QFile::remove(link);
    EXPECT_TRUE(QFile::link(target, link)) << link.toStdString();
}

void TestEnvironment::useFakeTool(const QString& tool)
{
    linkTool(tool, fakeToolPath(tool));
}

void TestEnvironment::useRealTool(const QString& tool)
{
    linkTool(tool, realToolPath(tool));
}

QString TestEnvironment::writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
    return path;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
        // processEvents returns early when nothing is pending; the pause keeps the loop from
        // spinning.
        QThread::msleep(1);
    }
    return true;
}

void drainEvents()
{
    // Handling one event may post another, which a later round picks up. The fixed count ends the
    // loop even if events keep reposting themselves.
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QString fakeToolPath(const QString& tool)
{
    return QStringLiteral(LARKWAVE_TEST_FAKES "/") + tool;
}

QString realToolPath(const QString& tool)
{
    return QFileInfo(QStringLiteral(LARKWAVE_TEST_BUNDLE "/") + tool).canonicalFilePath();
}

QString binaryPath(const QString& program)
{
    return QStringLiteral(LARKWAVE_TEST_BIN "/") + program;
}

} // namespace test
