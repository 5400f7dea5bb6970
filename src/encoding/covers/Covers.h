// The pictures an MP3 gets: its source's own, else the cover file in the source's folder, and
// each one larger than the size asked for scaled down and stored as a baseline JPEG.
#pragma once

#include "encoding/tags/SourceTags.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

namespace encoding {

// Past this many pixels a picture is not decoded: a small file can claim a huge one, and
// decoding it would take gigabytes (6000 x 6000, far beyond any cover's scan).
constexpr qint64 kMaxCoverPixels = 36'000'000;

// A longest side as written ("500"): a whole number from 0 (every picture as it is) to 10000.
std::optional<int> coverSizeFromText(const QString& text);

// The cover file in folder: named cover, folder, front or album (in that order), in any case,
// ending .jpg, .jpeg or .png (in that order for one name); empty when there is none.
QString folderCoverFile(const QString& folder);

// A picture scaled so that its longer side is at most maxSide pixels, its shape kept, with a
// Lanczos filter, and encoded as a baseline JPEG; one no larger comes back as it was. nullopt,
// with the reason in problem, for bytes that are no picture FFmpeg can decode, or that claim more
// than kMaxCoverPixels. With maxSide 0 the picture is only checked.
std::optional<QByteArray> fittedPicture(const QByteArray& data, int maxSide, QString* problem = nullptr);

// What pictures a row's MP3 gets, and what to say of those left out.
struct RowPictures {
    QList<SourcePicture> pictures;
    QString warning;
};

// Shared by the rows of a run: a folder's cover file is read and checked once, and a picture
// the tracks of an album share is scaled once. Thread-safe.
class Covers {
public:
    explicit Covers(int maxSide) : maxSide_(maxSide) {}
    // The source's own pictures, each fitted when a size is set; when it has none, its folder's
    // cover file as the front cover.
    RowPictures forRow(const QString& sourcePath, const QList<SourcePicture>& own);

private:
    struct Fitted {
        std::optional<QByteArray> data;
        QString problem;
    };
    Fitted fitted(const QByteArray& data);

    const int maxSide_;
    std::mutex mutex_;
    QHash<QByteArray, Fitted> fitted_; // by the picture's digest
    QHash<QString, std::optional<SourcePicture>> folders_;
    QHash<QString, QString> folderProblems_;
};

} // namespace encoding
