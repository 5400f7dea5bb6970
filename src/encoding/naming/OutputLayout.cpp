// Output layouts: reading the setting, filling a template from the tags, and names a FAT card takes.
#include "encoding/naming/OutputLayout.h"

#include "encoding/engines/FFmpegArguments.h"
#include "encoding/naming/OutputReservation.h"

#include <QDir>

#include <optional>

namespace encoding {

namespace {

const QString kFlat = QStringLiteral("flat");
const QString kTree = QStringLiteral("tree");
const QString kUnknownArtist = QStringLiteral("Unknown Artist");
const QString kUnknownAlbum = QStringLiteral("Unknown Album");
// What a name that comes out of nothing but dots and blanks becomes.
const QString kPlaceholder = QStringLiteral("_");

enum class Field { Title, Artist, AlbumArtist, Album, Track, Disc, Year, Genre, Name, Folder };

struct FieldName {
    const char* name;
    Field field;
};

constexpr FieldName kFields[] = {
    {"title", Field::Title}, {"artist", Field::Artist}, {"albumartist", Field::AlbumArtist},
    {"album", Field::Album}, {"track", Field::Track},   {"disc", Field::Disc},
    {"year", Field::Year},   {"genre", Field::Genre},   {"name", Field::Name},
    {"folder", Field::Folder},
};

// One "{…}" of a template: the field and the width a number is padded to (0: as it is).
struct Placeholder {
    Field field;
    int width = 0;
};

// The inside of "{…}": "track" or "track:02". nullopt for anything else.
std::optional<Placeholder> readPlaceholder(QStringView inside)
{
    QStringView name = inside;
    int width = 0;
    const qsizetype colon = inside.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QStringView format = inside.mid(colon + 1);
        // "02" … "09": wider than nine digits is no track number.
        if (format.size() != 2 || format.at(0) != QLatin1Char('0') || format.at(1) < QLatin1Char('1')
            || format.at(1) > QLatin1Char('9'))
            return std::nullopt;
        width = format.at(1).unicode() - u'0';
        name = inside.left(colon);
    }
    for (const FieldName& known : kFields) {
        if (name.compare(QLatin1String(known.name), Qt::CaseInsensitive) == 0)
            return Placeholder{known.field, width};
    }
    return std::nullopt;
}

// Calls literal for the text between placeholders and placeholder for each one known; an
// unknown "{…}" is literal text, as is a brace that is never closed.
template <typename Literal, typename Found>
void scan(QStringView pattern, Literal literal, Found placeholder)
{
    qsizetype at = 0;
    while (at < pattern.size()) {
        const qsizetype open = pattern.indexOf(QLatin1Char('{'), at);
        if (open < 0)
            break;
        const qsizetype close = pattern.indexOf(QLatin1Char('}'), open + 1);
        if (close < 0)
            break;
        const QStringView inside = pattern.mid(open + 1, close - open - 1);
        if (const std::optional<Placeholder> found = readPlaceholder(inside)) {
            literal(pattern.mid(at, open - at));
            placeholder(*found, inside);
        } else {
            literal(pattern.mid(at, close + 1 - at));
        }
        at = close + 1;
    }
    literal(pattern.mid(at));
}

// A tag's values joined, blanks left out; empty when the tag is absent or blank.
QString tagText(const TagMap& tags, const char* key)
{
    QStringList values;
    for (const QString& value : tags.value(QLatin1String(key))) {
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty())
            values << trimmed;
    }
    return values.join(QStringLiteral(", "));
}

// "3/10" gives "3"; with a width, a number is padded with zeros ("03").
QString numberText(const QString& text, int width)
{
    const QString number = text.section(QLatin1Char('/'), 0, 0).trimmed();
    bool ok = false;
    const qint64 value = number.toLongLong(&ok);
    if (!ok || value < 0 || width == 0)
        return number;
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// "2003-05-01" gives "2003"; a date that does not start with a year stays as it is.
QString yearText(const QString& date)
{
    if (date.size() >= 4 && std::all_of(date.begin(), date.begin() + 4, [](QChar c) { return c.isDigit(); }))
        return date.left(4);
    return date;
}

QString firstOf(std::initializer_list<QString> texts)
{
    for (const QString& text : texts) {
        if (!text.isEmpty())
            return text;
    }
    return {};
}

QString fieldText(const Placeholder& placeholder, const TemplateValues& values)
{
    const TagMap& tags = values.tags;
    switch (placeholder.field) {
    case Field::Title:
        return firstOf({tagText(tags, "TITLE"), values.name});
    case Field::Artist:
        return firstOf({tagText(tags, "ARTIST"), tagText(tags, "ALBUMARTIST"), kUnknownArtist});
    case Field::AlbumArtist:
        return firstOf({tagText(tags, "ALBUMARTIST"), tagText(tags, "ARTIST"), kUnknownArtist});
    case Field::Album:
        return firstOf({tagText(tags, "ALBUM"), kUnknownAlbum});
    case Field::Track:
        return numberText(tagText(tags, "TRACKNUMBER"), placeholder.width);
    case Field::Disc:
        return numberText(tagText(tags, "DISCNUMBER"), placeholder.width);
    case Field::Year:
        return yearText(tagText(tags, "DATE"));
    case Field::Genre:
        return tagText(tags, "GENRE");
    case Field::Name:
        return values.name;
    case Field::Folder:
        return values.folder;
    }
    return {};
}

bool isRefused(char32_t c)
{
    if (c >= 0x80)
        return c < 0xa0;
    return c < 0x20 || c == 0x7f || QStringView(u"\"*/:<>?\\|").contains(QChar(char16_t(c)));
}

bool isTrimmed(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char(' ');
}

QString trimmedEnds(QString text)
{
    qsizetype end = text.size();
    while (end > 0 && isTrimmed(text.at(end - 1)))
        --end;
    qsizetype start = 0;
    while (start < end && isTrimmed(text.at(start)))
        ++start;
    return text.mid(start, end - start);
}

QString joinedPath(const QString& root, const QStringList& folders)
{
    if (folders.isEmpty())
        return root;
    return (root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')) + folders.join(QLatin1Char('/'));
}

// The segments of a "/"-separated path made safe, the empty ones left out.
QStringList safeFolders(const QString& path)
{
    QStringList folders;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        const QString safe = safeSegment(part);
        if (!safe.isEmpty())
            folders << safe;
    }
    return folders;
}

QString safeName(const QString& name, const QString& fallback)
{
    const QString safe = safeSegment(name);
    if (!safe.isEmpty())
        return safe;
    const QString safeFallback = safeSegment(fallback);
    return safeFallback.isEmpty() ? kPlaceholder : safeFallback;
}

} // namespace

OutputLayout OutputLayout::fromText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(kFlat, Qt::CaseInsensitive) == 0)
        return {};
    if (trimmed.compare(kTree, Qt::CaseInsensitive) == 0)
        return {Kind::Tree, {}};
    return {Kind::Template, text};
}

QString OutputLayout::text() const
{
    switch (kind) {
    case Kind::Flat:
        return kFlat;
    case Kind::Tree:
        return kTree;
    case Kind::Template:
        return pattern;
    }
    return kFlat;
}

QStringList templateFields()
{
    QStringList fields;
    for (const FieldName& known : kFields)
        fields << QLatin1Char('{') + QLatin1String(known.name) + QLatin1Char('}');
    return fields;
}

QString templateProblem(const QString& pattern)
{
    int known = 0;
    QString unknown;
    qsizetype at = 0;
    // Every "{…}" that is closed, known or not: an unknown one would end up in every file's name.
    while ((at = pattern.indexOf(QLatin1Char('{'), at)) >= 0) {
        const qsizetype close = pattern.indexOf(QLatin1Char('}'), at + 1);
        if (close < 0)
            break;
        const QStringView inside = QStringView(pattern).mid(at + 1, close - at - 1);
        if (readPlaceholder(inside))
            ++known;
        else if (unknown.isEmpty())
            unknown = QLatin1Char('{') + inside.toString() + QLatin1Char('}');
        at = close + 1;
    }
    const QString fields = templateFields().join(QStringLiteral(" "));
    if (!unknown.isEmpty())
        return QStringLiteral("unknown field %1 (fields: %2, and {track:02} pads a number)").arg(unknown, fields);
    if (known == 0)
        return QStringLiteral("the template names no field (layouts: flat, tree, or a template of %1)").arg(fields);
    return {};
}

QString cutToBytes(const QString& text, qsizetype bytes)
{
    QString cut;
    qsizetype used = 0;
    for (const char32_t c : text.toUcs4()) {
        const qsizetype length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (used + length > bytes)
            break;
        cut += QString::fromUcs4(&c, 1);
        used += length;
    }
    return cut;
}

QString safeSegment(const QString& name)
{
    QString safe;
    safe.reserve(name.size());
    for (const char32_t c : name.toUcs4())
        safe += isRefused(c) ? QStringLiteral("_") : QString::fromUcs4(&c, 1);
    safe = trimmedEnds(std::move(safe));
    if (safe.toUtf8().size() > kNameMax)
        safe = trimmedEnds(cutToBytes(safe, kNameMax));
    return safe;
}

QStringList expandTemplate(const QString& pattern, const TemplateValues& values)
{
    QStringList segments;
    const QStringList patternSegments = pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype index = 0; index < patternSegments.size(); ++index) {
        QString expanded;
        scan(patternSegments.at(index), [&](QStringView text) { expanded += text; },
             [&](const Placeholder& placeholder, QStringView) {
                 QString text = fieldText(placeholder, values);
                 // The folder path keeps its folders; a tag's "/" is a character like any other.
                 if (placeholder.field != Field::Folder)
                     text.replace(QLatin1Char('/'), QLatin1Char('_'));
                 expanded += text;
             });
        const bool last = index == patternSegments.size() - 1;
        QStringList parts = expanded.split(QLatin1Char('/'));
        const QString nameText = last ? parts.takeLast() : QString();
        for (const QString& part : std::as_const(parts)) {
            const QString safe = safeSegment(part);
            if (!safe.isEmpty())
                segments << safe;
        }
        if (last)
            segments << safeName(nameText, values.name);
    }
    if (patternSegments.isEmpty())
        segments << safeName(values.name, {});
    return segments;
}

QString relativeFolder(const RowPlace& row)
{
    if (row.addedFolder.isEmpty())
        return {};
    QString folder = row.addedFolder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QString below;
    if (row.sourcePath.startsWith(prefix)) {
        below = row.sourcePath.mid(prefix.size());
    } else {
        // Written differently ("a//b", "a/./b"): compared once tidied.
        below = QDir(QDir::cleanPath(folder)).relativeFilePath(QDir::cleanPath(row.sourcePath));
        if (below.startsWith(QLatin1String("../")) || below.startsWith(QLatin1Char('/')))
            return {};
    }
    const qsizetype slash = below.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : below.left(slash);
}

RowTarget rowTarget(const RowPlace& row, const OutputLayout& layout, const QString& root, bool besideSource,
                    const TagMap& tags)
{
    const QString name = baseName(row.sourcePath);
    QString folder = root;
    if (besideSource) {
        const qsizetype slash = row.sourcePath.lastIndexOf(QLatin1Char('/'));
        folder = slash <= 0 ? QStringLiteral("/") : row.sourcePath.left(slash);
    }
    switch (layout.kind) {
    case OutputLayout::Kind::Flat:
        return {folder, name};
    case OutputLayout::Kind::Tree:
        // Beside its source a file is already in its place in the tree.
        return {besideSource ? folder : joinedPath(folder, safeFolders(relativeFolder(row))), safeName(name, {})};
    case OutputLayout::Kind::Template: {
        QStringList segments = expandTemplate(layout.pattern, {tags, name, relativeFolder(row)});
        const QString base = segments.takeLast();
        return {joinedPath(folder, segments), base};
    }
    }
    return {folder, name};
}

} // namespace encoding
