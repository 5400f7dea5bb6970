// What travels with the audio into the MP3: the source's tags and front cover, as encoder arguments.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>

namespace encoding {

using Tags = QList<QPair<QString, QString>>;

// One stream of the source as ffprobe describes it.
struct SourceStream {
    int index = 0;
    QString codecType; // "audio", "video", …
    QString codecName; // "mjpeg", "png", …
    // A picture stored with the audio (a cover), not a film's pictures.
    bool attachedPicture = false;
    int channels = 0;
    Tags tags;
};

struct SourceDescription {
    Tags formatTags;
    QList<SourceStream> streams;
};

// ffprobe's "-show_streams -show_format -of json" output read into a description; nullopt when
// it is not such a report (the tool failed, or is missing).
std::optional<SourceDescription> parseSourceDescription(const QByteArray& json);

// The source's tags as the MP3's: keys a container keeps for itself dropped, track and disc
// totals folded into "n/N", the comment under "comment" and the usual keys in the encoder's own
// lower-case names; any other tag is kept under its own key.
Tags mp3Tags(const Tags& tags);

// The arguments that carry a described source's tags and cover into an MP3 written as ID3v2.3 or
// ID3v2.4 (id3v2Version 3 or 4). The audio stream with the most channels is the one encoded,
// the front cover (else the first picture) is copied byte for byte with its picture type, and a
// film's own pictures are never taken; a picture in a format ID3 cannot hold is stored as PNG.
// Without a description only the ID3 version is set.
QStringList metadataArguments(const std::optional<SourceDescription>& source, int id3v2Version);

// The ffprobe arguments that describe path.
QStringList describeArguments(const QString& path);

// ffprobe's descriptions of sources, fetched ahead: ffprobe takes a tenth of a second to start,
// which a row would otherwise wait before its encoder starts. The first rows are fetched while
// they are added, so that a run's first rows, started together, wait for none; later ones while
// the rows before them encode. A report is used only if the file is as it was when it was
// fetched.
class SourceDescriptions {
public:
    SourceDescriptions() = default;
    // Waits for the fetches still under way.
    ~SourceDescriptions();
    SourceDescriptions(const SourceDescriptions&) = delete;
    SourceDescriptions& operator=(const SourceDescriptions&) = delete;

    // ffprobe's report on path: the one fetched ahead while the file is unchanged, else one
    // fetched now. Any thread.
    QByteArray take(const QString& ffprobe, const QString& path);
    // Starts fetching path's report on a thread of its own, unless that is under way or limit
    // reports are already kept or under way.
    void fetchAhead(const QString& ffprobe, const QString& path, qsizetype limit = kUnlimited);
    // Forgets the reports already fetched whose path is not wanted any more (a row removed).
    void retain(const std::function<bool(const QString& path)>& wanted);

    static constexpr qsizetype kUnlimited = -1;

private:
    // What identifies the file's state when its report was asked for.
    struct Stamp {
        qint64 size = -1;
        qint64 modified = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Fetch {
        std::shared_future<QByteArray> report;
        Stamp stamp;
    };
    static Stamp stampOf(const QString& path);

    std::mutex mutex_;
    std::map<QString, Fetch> ahead_;
};

// ffprobe's report on path, run to its end on the calling thread; empty when it failed.
QByteArray describe(const QString& ffprobe, const QString& path);

// 3 for a stored "3", else 4.
int id3v2VersionFromSetting(const std::optional<QString>& stored);

} // namespace encoding
