// Where each output goes: flat in one folder, the source folder's tree kept, or a path made from the tags.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace encoding {

// Tags as TagLib's property map names them: TITLE, ARTIST, ALBUMARTIST, ALBUM, TRACKNUMBER ("3"
// or "3/10"), DISCNUMBER, DATE, GENRE.
using TagMap = QMap<QString, QStringList>;

struct OutputLayout {
    enum class Kind { Flat, Tree, Template };
    Kind kind = Kind::Flat;
    QString pattern; // Template only: "{albumartist}/{album}/{track:02} {title}"

    // "flat" and "tree" in any case, any other text a template; empty or blank is flat.
    static OutputLayout fromText(const QString& text);
    // What fromText reads back: "flat", "tree" or the pattern.
    QString text() const;
    bool operator==(const OutputLayout&) const = default;
};

// What keeps a pattern from being used as a template, if anything.
struct TemplateCheck {
    enum class Problem {
        None,
        // A "{…}" that names no field; field holds it as written, "{tit}".
        UnknownField,
        // A "{" that no "}" closes (a template still being typed); field holds the rest from it, "{tit".
        OpenBrace,
        // No field at all: every file would take the same name (most likely a layout's name mistyped).
        NoField,
    };
    Problem problem = Problem::None;
    QString field;
    bool usable() const { return problem == Problem::None; }
    bool operator==(const TemplateCheck&) const = default;
};
TemplateCheck checkTemplate(const QString& pattern);
// Why pattern cannot be used as a template, in one line for larkwave-cli's --layout, or empty
// when it can.
QString templateProblem(const QString& pattern);
// The fields a template may name, as written in one: "{title}", "{artist}", ….
QStringList templateFields();

// What a template is filled from, for one source.
struct TemplateValues {
    TagMap tags;
    QString name;   // the source's base name
    QString folder; // the folders between the added folder and the source, "/"-separated; may be empty
    // Another row of the same run is of the same album with another disc number (otherDiscs()).
    bool otherDiscs = false;
};

// The output's path below its root, as segments: the folders, then the base name without
// ".mp3". Every segment is made safe; a folder segment that comes out empty is left out, and a
// base name that comes out empty is the source's name. A "/" written in the pattern, or inside
// {folder}, makes a folder; one inside a tag never does. Text in "[…]" that names a field is
// left out when a field inside it has no tag to give ("Unknown Artist" is no tag); "[…]" may
// nest, and one that names no field is text. {disc} is empty for an album of one disc: a disc
// number of 1 (or none), a total of 1 (or none), and no other disc of the album in the run.
// {albumartist} of a compilation without an album artist is "Various Artists".
QStringList expandTemplate(const QString& pattern, const TemplateValues& values);

// Whether pattern names field ("disc"), in any case and with any padding.
bool templateNames(const QString& pattern, const QString& field);

// For each row's tags, whether another row is of the same album (the same album and album
// artist tags, without regard to case or blanks; no album tag is no album) with another disc
// number.
QList<bool> otherDiscs(const QList<TagMap>& rows);

// COMPILATION (iTunes' cpil, ID3's TCMP, a Vorbis comment) is 1 or "true".
bool isCompilation(const TagMap& tags);

// name as one component of a path on FAT and exFAT, which the cards and sticks of phones and car
// stereos use: "*/:<>?\| and control characters become "_", leading dots (a hidden name on the
// desktop and on phones) and spaces go, trailing dots and spaces go, and the name is cut at a
// character boundary to 255 bytes of UTF-8. May be empty.
QString safeSegment(const QString& name);

// text cut to at most bytes of UTF-8, at a character boundary.
QString cutToBytes(const QString& text, qsizetype bytes);

// One row, as it was added.
struct RowPlace {
    QString sourcePath;
    QString addedFolder; // the folder the row was added through, as given; empty when added itself
};

// The folders between row.addedFolder and the source, "/"-separated: "Björk/Debut" for
// "/m/FLAC/Björk/Debut/01.flac" added through "/m/FLAC"; empty for a row added itself, or one
// whose source is not below its folder.
QString relativeFolder(const RowPlace& row);

// The source's path below row.addedFolder, its name included: "Björk/Debut/01.flac"; empty for a
// row added itself, or one whose source is not below its folder.
QString pathBelowFolder(const RowPlace& row);

// Where a row's output goes before any name is numbered: folder (created when the row starts) and
// base name, to which ".mp3" (and a counter) are added.
struct RowTarget {
    QString folder;
    QString baseName;
    bool operator==(const RowTarget&) const = default;
};

// root is the output folder, or with besideSource ignored and the source's own folder used. Flat
// names the output after the source as it is; tree and template names are made safe.
RowTarget rowTarget(const RowPlace& row, const OutputLayout& layout, const QString& root, bool besideSource,
                    const TagMap& tags, bool otherDiscs = false);

} // namespace encoding
