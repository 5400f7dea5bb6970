// Resource, data, configuration and temporary folders, read afresh from the environment on each call.
#include "platform/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

QString environment(const char* name)
{
    return qEnvironmentVariable(name);
}

// XDG variables count only when they hold an absolute path; anything else is ignored, as the
// XDG base-directory rules ask.
QString absoluteEnvironment(const char* name)
{
    const QString value = environment(name);
    return (!value.isEmpty() && value.startsWith(QLatin1Char('/'))) ? value : QString();
}

// The XDG base folder named by variable, else the home folder followed by underHome; empty when
// there is no home to put it in.
QString xdgFolder(const char* variable, const char* underHome)
{
    const QString fromEnvironment = absoluteEnvironment(variable);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString home = homeFolder();
    return home.isEmpty() ? QString() : home + QLatin1String(underHome);
}

QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

bool isPrivateFolderOfOurs(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

QString processTemporaryFolder()
{
    static std::once_flag once;
    static QString folder;
    std::call_once(once, [] {
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/larkwave-XXXXXX"));
        // mkdtemp picks an unpredictable name and creates it with mode 0700.
        if (::mkdtemp(pattern.data()))
            folder = QFile::decodeName(pattern);
        else
            folder = QDir::tempPath();
    });
    return folder;
}

} // namespace

QString resourcePath()
{
    const QString overridden = environment("LARKWAVE_RESOURCES");
    if (!overridden.isEmpty())
        return overridden;
    return QDir::cleanPath(executableFolder() + QStringLiteral("/../share/larkwave"));
}

QString homeFolder()
{
    const QString home = environment("HOME");
    if (!home.isEmpty())
        return home;

    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found && found->pw_dir && found->pw_dir[0] != '\0')
        return QFile::decodeName(found->pw_dir);
    return {};
}

QString applicationSupportFolder()
{
    return xdgFolder("XDG_DATA_HOME", "/.local/share");
}

QString configFolder()
{
    const QString folder = xdgFolder("XDG_CONFIG_HOME", "/.config");
    return folder.isEmpty() ? temporaryFolder() : folder;
}

QString temporaryFolder()
{
    const QString runtime = absoluteEnvironment("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolderOfOurs(runtime))
        return runtime;
    return processTemporaryFolder();
}

QString supportFolder()
{
    QString base = applicationSupportFolder();
    if (base.isEmpty())
        base = temporaryFolder();
    return base + QStringLiteral("/Larkwave");
}

bool createFolder(const QString& path)
{
    return !path.isEmpty() && QDir().mkpath(path);
}

} // namespace platform
