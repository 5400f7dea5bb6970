// Timing a file inside this process: the library the mediainfo program is built on, and libavformat for its packets.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>

namespace intake {

// The report `mediainfo --Full --Language=raw PATH` prints, made by MediaInfoLib in this
// process, on the calling thread: the same library gives the same fields, so the same duration.
// Empty for a file it cannot open. Safe on several threads at once.
QByteArray libraryReport(const QString& path);

// What ffprobe's reading of the first audio stream's packets to the end gives (its
// "pts_time,duration_time" lines as packetScanSeconds reads them), read with libavformat on the
// calling thread; nullopt when no packet has a time, or when giveUp turned true on the way.
std::optional<qint64> libraryPacketSeconds(const QString& path, const std::atomic<bool>& giveUp);

} // namespace intake
