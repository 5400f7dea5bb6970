// Fuzzing the paths made from templates, tags and folders: whatever they hold, every segment is one
// name a FAT card takes, and nothing climbs out of the output folder.
#include "encoding/naming/OutputLayout.h"
#include "FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

const char* const kKeys[] = {"TITLE", "ARTIST", "ALBUMARTIST", "ALBUM", "TRACKNUMBER", "DISCNUMBER", "DATE", "GENRE"};

// The limit is in bytes, and bytes that are not UTF-8 turn into replacement characters, so names
// longer than 255 bytes can still arise.
QString text(FuzzedDataProvider& input, size_t most)
{
    return QString::fromUtf8(QByteArray::fromStdString(input.ConsumeRandomLengthString(most)));
}

void checkSegment(const QString& segment)
{
    FUZZ_CHECK(!segment.isEmpty(), "no segment is empty");
    FUZZ_CHECK(segment.toUtf8().size() <= 255, "every segment fits 255 bytes");
    // Half of a surrogate pair does not survive the way to UTF-8 and back, so this finds a name
    // shortened in the middle of a character.
    FUZZ_CHECK(QString::fromUtf8(segment.toUtf8()) == segment, "whole characters only");
    for (const QChar c : segment) {
        // The slash is in this list too, so one segment can never become two folders.
        FUZZ_CHECK(!QStringView(u"\"*/:<>?\\|").contains(c), "no character FAT refuses");
        FUZZ_CHECK(c.unicode() >= 0x20 && (c.unicode() < 0x7f || c.unicode() >= 0xa0), "no control character");
    }
    // The segment is known not to be empty here, so front() and back() are valid. Refusing dots at
    // the ends also rules out "." and "..".
    for (const QChar end : {segment.front(), segment.back()})
        FUZZ_CHECK(end != QLatin1Char('.') && end != QLatin1Char(' '), "no dot or blank at either end");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    encoding::TemplateValues values;
    // A tag that is not chosen stays absent, which also tries templates that name a missing tag.
    for (const char* key : kKeys) {
        if (input.ConsumeBool())
            values.tags[QLatin1String(key)] << text(input, 300);
    }
    values.name = text(input, 300);
    values.folder = text(input, 300);
    const QString pattern = text(input, 400);

    const QStringList segments = encoding::expandTemplate(pattern, values);
    FUZZ_CHECK(!segments.isEmpty(), "there is always a name");
    for (const QString& segment : segments)
        checkSegment(segment);

    // An empty result is allowed here, unlike for expandTemplate, which must give a name even for
    // an empty pattern.
    const QString safe = encoding::safeSegment(values.name);
    if (!safe.isEmpty())
        checkSegment(safe);

    // The folder goes into the source path unchanged, so "../../x" gives "/in/../../x/x.flac", and
    // the target must still lie in "/out".
    const encoding::RowTarget target = encoding::rowTarget({QStringLiteral("/in/") + values.folder + QStringLiteral("/x.flac"), QStringLiteral("/in")},
                                                           {encoding::OutputLayout::Kind::Tree, {}}, QStringLiteral("/out"), false, {});
    // The slash after "/out" matters: without it "/outside" would pass.
    FUZZ_CHECK(target.folder == QLatin1String("/out") || target.folder.startsWith(QLatin1String("/out/")),
               "a tree stays in the output folder");
    // Five characters are the length of "/out/". For "/out" itself nothing is left, and skipping
    // empty parts then leaves no segment to check.
    for (const QString& segment : target.folder.mid(5).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        checkSegment(segment);
    return 0;
}
