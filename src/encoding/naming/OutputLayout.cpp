// Output layouts: reading the setting, filling a template from the tags, and names a FAT card takes.
#include "encoding/naming/OutputLayout.h"

#include "encoding/naming/OutputName.h"
#include "encoding/naming/OutputReservation.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <optional>

namespace encoding {

namespace {

const QString kFlat = QStringLiteral("flat");
const QString kTree = QStringLiteral("tree");
const QString kUnknownArtist = QStringLiteral("Unknown Artist");
const QString kUnknownAlbum = QStringLiteral("Unknown Album");
const QString kVariousArtists = QStringLiteral("Various Artists");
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

// A template read into its parts: text, fields, and the optional "[…]" parts with theirs.
struct Part {
    enum class Kind { Text, Field, Optional };
    Kind kind = Kind::Text;
    QString text;
    Placeholder placeholder{Field::Title};
    QList<Part> parts; // Optional only
};

bool namesAField(const QList<Part>& parts)
{
    return std::any_of(parts.begin(), parts.end(), [](const Part& part) {
        return part.kind == Part::Kind::Field || (part.kind == Part::Kind::Optional && namesAField(part.parts));
    });
}

// The index of the "]" that closes the "[" at open, brackets inside counted; -1 when none does.
qsizetype closingBracket(QStringView pattern, qsizetype open)
{
    int depth = 0;
    for (qsizetype at = open; at < pattern.size(); ++at) {
        if (pattern.at(at) == QLatin1Char('['))
            ++depth;
        else if (pattern.at(at) == QLatin1Char(']') && --depth == 0)
            return at;
    }
    return -1;
}

// A "[…]" with a field inside is optional; one without, or a bracket left open or never opened,
// is text as written, so that "{album} [Live]" keeps its brackets.
QList<Part> readParts(QStringView pattern)
{
    QList<Part> parts;
    const auto addText = [&parts](QStringView text) {
        if (text.isEmpty())
            return;
        if (!parts.isEmpty() && parts.last().kind == Part::Kind::Text)
            parts.last().text += text;
        else
            parts.append({Part::Kind::Text, text.toString(), {Field::Title}, {}});
    };
    const auto addPlain = [&](QStringView text) {
        scan(text, addText, [&parts](const Placeholder& placeholder, QStringView) {
            parts.append({Part::Kind::Field, {}, placeholder, {}});
        });
    };
    qsizetype at = 0;
    while (at < pattern.size()) {
        const qsizetype open = pattern.indexOf(QLatin1Char('['), at);
        const qsizetype close = open < 0 ? -1 : closingBracket(pattern, open);
        if (close < 0)
            break;
        addPlain(pattern.mid(at, open - at));
        QList<Part> inside = readParts(pattern.mid(open + 1, close - open - 1));
        if (namesAField(inside)) {
            parts.append({Part::Kind::Optional, {}, {Field::Title}, std::move(inside)});
        } else {
            addText(QStringView(u"["));
            for (const Part& part : std::as_const(inside))
                part.kind == Part::Kind::Text ? addText(part.text) : parts.append(part);
            addText(QStringView(u"]"));
        }
        at = close + 1;
    }
    addPlain(pattern.mid(at));
    return parts;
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

// A field's text, and whether a tag gave it: "Unknown Artist" and the like stand in for a tag
// outside "[…]", and leave an optional part out inside one.
struct FieldValue {
    QString text;
    bool present = false;
};

FieldValue firstOf(std::initializer_list<QString> texts, const QString& standIn = {})
{
    for (const QString& text : texts) {
        if (!text.isEmpty())
            return {text, true};
    }
    return {standIn, false};
}

FieldValue discValue(const TemplateValues& values, int width)
{
    const QString disc = tagText(values.tags, "DISCNUMBER");
    const QString number = disc.section(QLatin1Char('/'), 0, 0).trimmed();
    const QString total = disc.section(QLatin1Char('/'), 1, 1).trimmed();
    if (number.isEmpty())
        return {};
    // One disc, or nothing that says there are more: a name needs no disc then.
    if (number.toLongLong() <= 1 && total.toLongLong() <= 1 && !values.otherDiscs)
        return {};
    return {numberText(disc, width), true};
}

FieldValue fieldValue(const Placeholder& placeholder, const TemplateValues& values)
{
    const TagMap& tags = values.tags;
    switch (placeholder.field) {
    case Field::Title:
        return firstOf({tagText(tags, "TITLE"), values.name});
    case Field::Artist:
        return firstOf({tagText(tags, "ARTIST"), tagText(tags, "ALBUMARTIST")}, kUnknownArtist);
    case Field::AlbumArtist:
        return firstOf({tagText(tags, "ALBUMARTIST"), isCompilation(tags) ? kVariousArtists : QString(),
                        tagText(tags, "ARTIST")},
                       kUnknownArtist);
    case Field::Album:
        return firstOf({tagText(tags, "ALBUM")}, kUnknownAlbum);
    case Field::Track:
        return firstOf({numberText(tagText(tags, "TRACKNUMBER"), placeholder.width)});
    case Field::Disc:
        return discValue(values, placeholder.width);
    case Field::Year:
        return firstOf({yearText(tagText(tags, "DATE"))});
    case Field::Genre:
        return firstOf({tagText(tags, "GENRE")});
    case Field::Name:
        return firstOf({values.name});
    case Field::Folder:
        return firstOf({values.folder});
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

TemplateCheck checkTemplate(const QString& pattern)
{
    int known = 0;
    TemplateCheck check;
    qsizetype at = 0;
    // Every "{…}" that is closed, known or not: an unknown one would end up in every file's name.
    while ((at = pattern.indexOf(QLatin1Char('{'), at)) >= 0) {
        const qsizetype close = pattern.indexOf(QLatin1Char('}'), at + 1);
        // Half a field would be taken for text, and the half-typed name written into every file.
        if (close < 0)
            return {TemplateCheck::Problem::OpenBrace, pattern.mid(at)};
        const QStringView inside = QStringView(pattern).mid(at + 1, close - at - 1);
        if (readPlaceholder(inside))
            ++known;
        else if (check.usable())
            check = {TemplateCheck::Problem::UnknownField, QLatin1Char('{') + inside.toString() + QLatin1Char('}')};
        at = close + 1;
    }
    if (check.usable() && known == 0)
        check.problem = TemplateCheck::Problem::NoField;
    return check;
}

QString templateProblem(const QString& pattern)
{
    const TemplateCheck check = checkTemplate(pattern);
    const QString fields = templateFields().join(QStringLiteral(" "));
    switch (check.problem) {
    case TemplateCheck::Problem::None:
        return {};
    case TemplateCheck::Problem::UnknownField:
        return QStringLiteral("unknown field %1 (fields: %2, and {track:02} pads a number)").arg(check.field, fields);
    case TemplateCheck::Problem::OpenBrace:
        return QStringLiteral("no } closes %1").arg(check.field);
    case TemplateCheck::Problem::NoField:
        return QStringLiteral("the template names no field (layouts: flat, tree, or a template of %1)").arg(fields);
    }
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

namespace {

// Appends parts to segments, whose last one is the segment being written: a "/" of the template,
// or of {folder}, begins a new one. False when a field of the parts gave nothing.
bool expandParts(const QList<Part>& parts, const TemplateValues& values, QStringList& segments)
{
    bool complete = true;
    for (const Part& part : parts) {
        switch (part.kind) {
        case Part::Kind::Text: {
            const QStringList pieces = part.text.split(QLatin1Char('/'));
            segments.last() += pieces.first();
            segments += pieces.mid(1);
            break;
        }
        case Part::Kind::Field: {
            FieldValue value = fieldValue(part.placeholder, values);
            complete = complete && value.present;
            if (part.placeholder.field == Field::Folder) {
                const QStringList pieces = value.text.split(QLatin1Char('/'));
                segments.last() += pieces.first();
                segments += pieces.mid(1);
            } else {
                // A tag's "/" is a character like any other.
                segments.last() += value.text.replace(QLatin1Char('/'), QLatin1Char('_'));
            }
            break;
        }
        case Part::Kind::Optional: {
            QStringList inside{QString()};
            if (expandParts(part.parts, values, inside)) {
                segments.last() += inside.first();
                segments += inside.mid(1);
            }
            break;
        }
        }
    }
    return complete;
}

} // namespace

bool isCompilation(const TagMap& tags)
{
    const QString flag = tagText(tags, "COMPILATION");
    return flag == QLatin1String("1") || flag.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

bool templateNames(const QString& pattern, const QString& field)
{
    bool named = false;
    scan(pattern, [](QStringView) {}, [&](const Placeholder&, QStringView inside) {
        named = named || inside.left(inside.indexOf(QLatin1Char(':'))).compare(field, Qt::CaseInsensitive) == 0;
    });
    return named;
}

QList<bool> otherDiscs(const QList<TagMap>& rows)
{
    const auto key = [](const TagMap& tags) {
        const QString album = tagText(tags, "ALBUM").toCaseFolded();
        return album.isEmpty() ? QString() : album + QChar(0) + tagText(tags, "ALBUMARTIST").toCaseFolded();
    };
    const auto disc = [](const TagMap& tags) {
        const QString number = tagText(tags, "DISCNUMBER").section(QLatin1Char('/'), 0, 0).trimmed();
        return number.isEmpty() ? QStringLiteral("1") : number;
    };
    QHash<QString, QSet<QString>> discs;
    for (const TagMap& tags : rows) {
        if (const QString album = key(tags); !album.isEmpty())
            discs[album].insert(disc(tags));
    }
    QList<bool> others;
    others.reserve(rows.size());
    for (const TagMap& tags : rows) {
        const QString album = key(tags);
        others << (!album.isEmpty() && discs.value(album).size() > 1);
    }
    return others;
}

QStringList expandTemplate(const QString& pattern, const TemplateValues& values)
{
    // "{album}/" names the file after the album, as "{album}" does.
    QStringView trimmed(pattern);
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    QStringList expanded{QString()};
    expandParts(readParts(trimmed), values, expanded);
    const QString nameText = expanded.takeLast();
    QStringList segments;
    for (const QString& part : std::as_const(expanded)) {
        const QString safe = safeSegment(part);
        if (!safe.isEmpty())
            segments << safe;
    }
    segments << safeName(nameText, values.name);
    return segments;
}

QString relativeFolder(const RowPlace& row)
{
    const QString below = pathBelowFolder(row);
    const qsizetype slash = below.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : below.left(slash);
}

QString pathBelowFolder(const RowPlace& row)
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
        if (below.startsWith(QLatin1String("../")) || below.startsWith(QLatin1Char('/')) || below == QLatin1String(".."))
            return {};
    }
    return below;
}

RowTarget rowTarget(const RowPlace& row, const OutputLayout& layout, const QString& root, bool besideSource,
                    const TagMap& tags, bool otherDiscs)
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
        QStringList segments = expandTemplate(layout.pattern, {tags, name, relativeFolder(row), otherDiscs});
        const QString base = segments.takeLast();
        return {joinedPath(folder, segments), base};
    }
    }
    return {folder, name};
}

} // namespace encoding
