// Output names that no one else can take: a hidden partial file reserves a name until the encoder succeeds.
#pragma once

#include <QString>

#include <functional>

namespace encoding {

// The longest file name, in bytes, that the file systems we write to take.
constexpr qsizetype kNameMax = 255;

// ".<name>.part" beside outputPath: hidden, and not taken for a finished MP3.
QString partialPath(const QString& outputPath);

// Whether a name is taken: something is at it or at its partial file.
bool isNameTaken(const QString& outputPath);

// base cut at a character boundary so that the partial name of "<base><suffix>.mp3", the longer
// of the two, fits kNameMax bytes of UTF-8; base itself when it fits.
QString fittedBase(const QString& base, const QString& suffix);

// "<outputDir>/<base>.mp3", else "<base> (1).mp3", " (2)", ... : the first name that isTaken
// refuses, base shortened for each so that the names fit.
QString firstFreeOutput(const QString& outputDir, const QString& base,
                        const std::function<bool(const QString&)>& isTaken = isNameTaken);

// A name chosen and held: its partial file has been created, empty, by this call alone.
struct Reservation {
    QString outputPath;
    QString partialPath;
    // Where the name was chosen and from what, so that it can be chosen again at the end.
    QString folder;
    QString base;
    int error = 0; // errno when no partial file could be created; the paths are empty then
};

// Chooses the first free output name and creates its partial file exclusively; a name taken
// between the choice and the creation moves on to the next number.
Reservation reserveOutput(const QString& outputDir, const QString& base);

// Where a finished partial file ended up, or the errno that kept it where it is.
struct Placement {
    QString outputPath;
    int error = 0;
};

// Renames the reservation's partial file to its name, replacing nothing: if something has
// appeared there meanwhile, to the next free name in its folder.
Placement placeOutput(const Reservation& reservation);

} // namespace encoding
