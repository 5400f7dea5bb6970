// A private X server for one test, and the X clients that look at it.
#include "XvfbDisplay.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QThread>
#include <QtEndian>

#include <cstring>

#include <gtest/gtest.h>

namespace test {

namespace {

// Runs an Xvfb server as a child process and drives it through the command-line tools xdotool and
// xwd. The constructor blocks until the server has reported its number; on failure display_ stays
// empty, which is what isRunning() tests. The clients all go through runClient(), which points
// them at this display and turns a failure into nullopt. waitForWindow() yields the window id that
// the key, geometry and resize calls take. The server ends with the object.
constexpr int kGuardMilliseconds = 30000;

} // namespace

XvfbDisplay::XvfbDisplay(QSize screen)
{
    // With -displayfd the server picks a free display and writes its number to our pipe.
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    // Descriptor 1 is the server's standard output, so the number arrives through server_'s read
    // channel. The default screen becomes "1024x768x24".
    server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                           QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
    if (!server_.waitForStarted(kGuardMilliseconds)) {
        ADD_FAILURE() << "Xvfb did not start: " << server_.errorString().toStdString();
        return;
    }
    QByteArray number;
    QDeadlineTimer deadline(kGuardMilliseconds);
    // The number may come in pieces, so it counts as complete only at the newline. The short waits
    // let the loop notice a server that has died before the 30 seconds are over.
    while (!number.contains('\n') && !deadline.hasExpired() && server_.state() == QProcess::Running) {
        server_.waitForReadyRead(200);
        number += server_.readAllStandardOutput();
    }
    number = number.trimmed();
    if (number.isEmpty()) {
        // Standard error is read apart from standard output, so warnings cannot get into the
        // number and can be quoted here.
        ADD_FAILURE() << "Xvfb gave no display: " << server_.readAllStandardError().toStdString();
        return;
    }
    // "7\n" from the server becomes ":7".
    display_ = QStringLiteral(":") + QString::fromLatin1(number);
}

// Asks first and kills only after the grace, since a server that ends by itself removes its socket
// and lock file.
XvfbDisplay::~XvfbDisplay()
{
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(kGuardMilliseconds)) {
            server_.kill();
            server_.waitForFinished(kGuardMilliseconds);
        }
    }
}

// WAYLAND_DISPLAY and XAUTHORITY belong to the desktop session the test was started from; the
// cookie file named there is not this server's.
QProcessEnvironment XvfbDisplay::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    return environment;
}

// A client that cannot start, hangs, crashes or exits with another status than 0 gives nullopt.
// One that succeeds silently gives an empty array, which still counts as success.
std::optional<QByteArray> XvfbDisplay::runClient(const QString& program, const QStringList& arguments) const
{
    QProcess client;
    client.setProcessEnvironment(environment());
    client.start(program, arguments);
    if (!client.waitForFinished(kGuardMilliseconds)) {
        client.kill();
        client.waitForFinished();
        return std::nullopt;
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        return std::nullopt;
    return client.readAllStandardOutput();
}

std::optional<QString> XvfbDisplay::waitForWindow(const QString& namePattern, const QProcess& owner) const
{
    QDeadlineTimer deadline(kGuardMilliseconds);
    while (!deadline.hasExpired() && owner.state() == QProcess::Running) {
        // A search without a match comes back as nullopt and just means another round. The
        // deadline is looked at between searches, not during one.
        const std::optional<QByteArray> found = runClient(
            QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), namePattern});
        if (found && !found->trimmed().isEmpty())
            return QString::fromLatin1(found->trimmed().split('\n').first());
        QThread::msleep(100);
    }
    return std::nullopt;
}

int XvfbDisplay::countWindows(const QString& namePattern) const
{
    // xdotool ends with status 1 when it finds none.
    const std::optional<QByteArray> found = runClient(
        QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    namePattern});
    if (!found)
        return 0;
    // Trimmed first, because "12\n15\n" would otherwise split into three parts instead of two.
    return static_cast<int>(found->trimmed().split('\n').size());
}

int XvfbDisplay::distinctColoursOnScreen() const
{
    const std::optional<QByteArray> image = runClient(
        QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent"), QStringLiteral("-display"), display_});
    return image ? distinctColoursInXwd(*image) : 0;
}

// The keys go to whichever window has the focus, so they are not sent when setting it failed.
bool XvfbDisplay::pressKeys(const QString& window, const QString& keys) const
{
    // No window manager runs here, so the focus is set directly rather than asked of one.
    return runClient(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window})
        && runClient(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

std::optional<QSize> XvfbDisplay::windowSize(const QString& window) const
{
    const std::optional<QRect> geometry = windowGeometry(window);
    return geometry ? std::optional<QSize>(geometry->size()) : std::nullopt;
}

std::optional<QRect> XvfbDisplay::windowGeometry(const QString& window) const
{
    // "X=10", "Y=20", "WIDTH=1010" and "HEIGHT=690" among the lines of --shell.
    const std::optional<QByteArray> geometry =
        runClient(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    if (!geometry)
        return std::nullopt;
    int x = 0;
    int y = 0;
    // -1 marks a size that was never reported. A position needs no such mark, as it may be
    // negative itself.
    int width = -1;
    int height = -1;
    for (const QByteArray& line : geometry->split('\n')) {
        if (line.startsWith("X="))
            x = line.mid(2).toInt();
        else if (line.startsWith("Y="))
            y = line.mid(2).toInt();
        else if (line.startsWith("WIDTH="))
            width = line.mid(6).toInt();
        else if (line.startsWith("HEIGHT="))
            height = line.mid(7).toInt();
    }
    if (width < 0 || height < 0)
        return std::nullopt;
    return QRect(x, y, width, height);
}

// True means that xdotool accepted the request. It does not wait for the window to take the size,
// so a caller has to poll windowSize().
bool XvfbDisplay::resizeWindow(const QString& window, QSize size) const
{
    return runClient(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), window, QString::number(size.width()),
                                                 QString::number(size.height())})
        .has_value();
}

int distinctColoursInXwd(const QByteArray& xwd)
{
    // The header is a run of big-endian 32-bit fields; the colour map and the pixels follow it.
    const auto field = [&](int index) -> quint32 {
        // A field beyond the end reads as 0, which the checks below then reject.
        if (xwd.size() < (index + 1) * 4)
            return 0;
        return qFromBigEndian<quint32>(xwd.constData() + index * 4);
    };
    const quint32 headerSize = field(0);
    const quint32 width = field(4);
    const quint32 height = field(5);
    const quint32 bytesPerLine = field(12);
    const quint32 colourMapEntries = field(19);
    // Some servers report the depth as the pixel size; the line length tells the real stride.
    const quint32 bytesPerPixel = width ? bytesPerLine / width : 0;
    if (headerSize < 100 || bytesPerPixel < 3 || bytesPerPixel > 4)
        return 0;
    const qint64 pixels = qint64(headerSize) + qint64(colourMapEntries) * 12;
    // The pixel reads rely on this bound. The last pixel of a line starts at (width - 1) *
    // bytesPerPixel and takes 3 bytes, which stays within bytesPerLine.
    if (pixels + qint64(bytesPerLine) * height > xwd.size())
        return 0;
    QSet<quint32> colours;
    // Every second pixel of every second line is sampled: 512 by 384 of a 1024 by 768 screen. A
    // colour found only between the samples is not counted.
    for (quint32 y = 0; y < height; y += 2) {
        const char* line = xwd.constData() + pixels + qint64(y) * bytesPerLine;
        for (quint32 x = 0; x < width; x += 2) {
            quint32 value = 0;
            // Three bytes are copied for either pixel size and the fourth stays zero. Their order
            // is of no matter, as values are only told apart.
            memcpy(&value, line + qint64(x) * bytesPerPixel, 3);
            colours.insert(value);
        }
    }
    return static_cast<int>(colours.size());
}

} // namespace test
