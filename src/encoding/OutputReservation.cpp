// Reserving output names with an exclusively created partial file, and naming finished files without replacing.
#include "encoding/OutputReservation.h"

#include "encoding/FFmpegArguments.h"
#include "platform/ExclusiveFiles.h"

#include <QFile>

#include <cerrno>

namespace encoding {

namespace {

// Picks an unused name for an MP3 and holds it while the encoder runs. reserveOutput asks
// firstFreeOutput for a name and creates its partial file exclusively; placeOutput later renames
// that file to the finished name. The partial file is the only lock: isNameTaken counts it as well
// as the finished file, so a name in progress is skipped by later searches.
const QString kExtension = QStringLiteral(".mp3");
const QString kPartialPrefix = QStringLiteral(".");
const QString kPartialSuffix = QStringLiteral(".part");

qsizetype utf8Length(const QString& text)
{
    return text.toUtf8().size();
}

} // namespace

// "/out/a.mp3" gives "/out/.a.mp3.part". Without a slash lastIndexOf gives -1, so the folder part
// is empty and the whole text is the name.
QString partialPath(const QString& outputPath)
{
    const qsizetype slash = outputPath.lastIndexOf(QLatin1Char('/'));
    return outputPath.left(slash + 1) + kPartialPrefix + outputPath.mid(slash + 1) + kPartialSuffix;
}

bool isNameTaken(const QString& outputPath)
{
    return isPathTaken(outputPath) || isPathTaken(partialPath(outputPath));
}

QString fittedBase(const QString& base, const QString& suffix)
{
    // Counted in bytes, not characters: with no suffix 1 + 4 + 5 are spent and 245 remain, with "
    // (1)" 241.
    const qsizetype room =
        kNameMax - utf8Length(kPartialPrefix + suffix + kExtension + kPartialSuffix);
    if (utf8Length(base) <= room)
        return base;
    QString fitted;
    qsizetype used = 0;
    // Going by code points keeps a surrogate pair whole.
    for (const char32_t c : base.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        const qsizetype length = utf8Length(character);
        if (used + length > room)
            break;
        fitted += character;
        used += length;
    }
    return fitted;
}

QString firstFreeOutput(const QString& outputDir, const QString& base,
                        const std::function<bool(const QString&)>& isTaken)
{
    const QString folder = outputDir + QLatin1Char('/');
    const QString first = folder + fittedBase(base, QString()) + kExtension;
    if (!isTaken(first))
        return first;
    for (qint64 n = 1;; ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        const QString candidate = folder + fittedBase(base, suffix) + suffix + kExtension;
        if (!isTaken(candidate))
            return candidate;
    }
}

Reservation reserveOutput(const QString& outputDir, const QString& base)
{
    for (;;) {
        const QString output = firstFreeOutput(outputDir, base);
        const QString partial = partialPath(output);
        const int error = platform::createExclusively(partial);
        if (error == EEXIST)
            continue; // someone took the name since the test; the next one
        // Any other error would meet the next number too, so it ends the search.
        if (error != 0)
            return {QString(), QString(), outputDir, base, error};
        // The finished name itself may have appeared since the test; then this one is no good.
        if (isPathTaken(output)) {
            // Left behind, this partial file would keep the name taken.
            QFile::remove(partial);
            continue;
        }
        return {output, partial, outputDir, base, 0};
    }
}

Placement placeOutput(const Reservation& reservation)
{
    QString target = reservation.outputPath;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int error = platform::renameWithoutReplacing(reservation.partialPath, target);
        if (error == 0)
            return {target, 0};
        if (error != EEXIST)
            return {QString(), error};
        // The reservation's own partial file still exists, so its first name counts as taken and
        // the search moves on to another.
        target = firstFreeOutput(reservation.folder, reservation.base);
    }
    return {QString(), EEXIST};
}

} // namespace encoding
