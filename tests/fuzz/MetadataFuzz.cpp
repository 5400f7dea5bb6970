// Fuzzing what a source's tags become on the encoder's command line: ffprobe reports of any
// bytes, and well-formed reports with any tag keys and values.
#include "encoding/MetadataArguments.h"
#include "FuzzCheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

// The vector is option and value pairs, each value the argument after its option, so no tag can
// become an option, an input or an output of its own.
void checkArguments(const QStringList& arguments, int id3v2Version)
{
    FUZZ_CHECK(arguments.size() % 2 == 0, "the arguments come in option and value pairs");
    FUZZ_CHECK(arguments.size() >= 2 && arguments.at(arguments.size() - 2) == QLatin1String("-id3v2_version")
                   && arguments.last() == QString::number(id3v2Version == 3 ? 3 : 4),
               "the ID3 version comes last, 3 or 4");
    static const QRegularExpression map(QStringLiteral("^0:-?\\d+$"));
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2) {
        const QString& option = arguments.at(i);
        const QString& value = arguments.at(i + 1);
        if (option == QLatin1String("-map")) {
            FUZZ_CHECK(map.match(value).hasMatch(), "-map names a stream of the one input");
        } else if (option == QLatin1String("-metadata") || option == QLatin1String("-metadata:s:v:0")) {
            const qsizetype equals = value.indexOf(QLatin1Char('='));
            FUZZ_CHECK(equals > 0, "a tag is written as key=value with a key");
        } else if (option == QLatin1String("-c:v")) {
            FUZZ_CHECK(value == QLatin1String("copy") || value == QLatin1String("png"),
                       "a cover is copied, or made a PNG when ID3 cannot hold its format");
        } else if (option == QLatin1String("-map_metadata")) {
            FUZZ_CHECK(value == QLatin1String("-1"), "the source's own tag copy is off");
        } else {
            FUZZ_CHECK(option == QLatin1String("-id3v2_version") && i + 2 == arguments.size(),
                       "every option is one the tags need");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const int id3v2Version = input.ConsumeBool() ? 3 : 4;
    if (input.ConsumeBool()) {
        const std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();
        const std::optional<encoding::SourceDescription> source
            = encoding::parseSourceDescription(fuzz::bytes(rest.data(), rest.size()));
        checkArguments(encoding::metadataArguments(source, id3v2Version), id3v2Version);
        return 0;
    }

    // A report as ffprobe writes it, its tags made of any text.
    QJsonObject formatTags;
    QJsonObject audioTags;
    while (input.remaining_bytes() > 0) {
        const QString key = QString::fromStdString(input.ConsumeRandomLengthString(40));
        const QString value = QString::fromStdString(input.ConsumeRandomLengthString(200));
        (input.ConsumeBool() ? formatTags : audioTags).insert(key, value);
    }
    const QJsonObject audio{{QStringLiteral("index"), 0}, {QStringLiteral("codec_type"), QStringLiteral("audio")},
                            {QStringLiteral("channels"), 2}, {QStringLiteral("tags"), audioTags}};
    const QJsonObject cover{{QStringLiteral("index"), 1}, {QStringLiteral("codec_type"), QStringLiteral("video")},
                            {QStringLiteral("codec_name"), QStringLiteral("mjpeg")},
                            {QStringLiteral("disposition"), QJsonObject{{QStringLiteral("attached_pic"), 1}}}};
    const QJsonObject report{{QStringLiteral("streams"), QJsonArray{audio, cover}},
                             {QStringLiteral("format"), QJsonObject{{QStringLiteral("tags"), formatTags}}}};
    const std::optional<encoding::SourceDescription> source
        = encoding::parseSourceDescription(QJsonDocument(report).toJson(QJsonDocument::Compact));
    FUZZ_CHECK(source && source->streams.size() == 2, "a report as ffprobe writes it is read");
    const QStringList arguments = encoding::metadataArguments(source, id3v2Version);
    checkArguments(arguments, id3v2Version);
    FUZZ_CHECK(arguments.mid(0, 8) == (QStringList{QStringLiteral("-map"), QStringLiteral("0:0"), QStringLiteral("-map"),
                                                    QStringLiteral("0:1"), QStringLiteral("-c:v"), QStringLiteral("copy"),
                                                    QStringLiteral("-metadata:s:v:0"), QStringLiteral("comment=Cover (front)")}),
               "the audio is encoded and the cover copied as the front cover");
    // Every tag the MP3 gets is one the source had, under its own key or the encoder's name for it.
    // (The audio stream's tags stand in when the container keeps none worth writing.)
    const QStringList keys = formatTags.keys() + audioTags.keys();
    for (qsizetype i = 8; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) != QLatin1String("-metadata"))
            continue;
        const QString key = arguments.at(i + 1).section(QLatin1Char('='), 0, 0);
        FUZZ_CHECK(!key.contains(QLatin1Char('=')), "a tag's key holds no '='");
        static const QStringList encoderNames{
            QStringLiteral("title"),     QStringLiteral("artist"),     QStringLiteral("album"),
            QStringLiteral("album_artist"), QStringLiteral("genre"),   QStringLiteral("date"),
            QStringLiteral("composer"),  QStringLiteral("performer"),  QStringLiteral("publisher"),
            QStringLiteral("copyright"), QStringLiteral("encoded_by"), QStringLiteral("comment"),
            QStringLiteral("track"),     QStringLiteral("disc")};
        const bool fromSource = keys.contains(key) || encoderNames.contains(key);
        FUZZ_CHECK(fromSource, "a tag comes from the source");
    }
    return 0;
}
