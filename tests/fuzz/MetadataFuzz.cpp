// Fuzzing what a source's tags and pictures become in the MP3's ID3 tag: any keys, values and
// pictures, rendered, then read back by TagLib as a player's tagger would.
#include "encoding/tags/Mp3Tag.h"
#include "FuzzCheck.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

// The limit counts bytes, not characters. Bytes that are not UTF-8 become replacement characters,
// so the result is always valid text, and it is empty once the input has run out.
QString text(FuzzedDataProvider& input, size_t most)
{
    return QString::fromUtf8(QByteArray::fromStdString(input.ConsumeRandomLengthString(most)));
}

QString qt(const TagLib::String& value)
{
    return QString::fromStdWString(value.toWString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const int version = input.ConsumeBool() ? 3 : 4;
    // Random bytes would seldom spell these keys, so they are offered whole; the loop below picks
    // one of them or makes up a key.
    static const char* const usual[] = {"TITLE",       "ARTIST",   "ALBUMARTIST", "TRACKNUMBER", "TRACKTOTAL",
                                        "DISCNUMBER",  "DATE",     "COMMENT",     "LYRICS",      "CUESHEET",
                                        "MUSICBRAINZ_TRACKID",      "MUSICBRAINZ_ALBUMID",       "ISRC",
                                        "LABEL",       "COMMENT:ITUNSMPB",        "PERFORMER:GUITAR", "ENCODER"};
    encoding::SourceTags tags;
    tags.readable = true;
    const int pictures = input.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < pictures; ++i) {
        encoding::SourcePicture picture;
        // The range goes past both ends of 0 to 20, the types that are compared after reading
        // back, so unknown types are rendered too.
        picture.type = input.ConsumeIntegralInRange(-2, 30);
        picture.mimeType = text(input, 20);
        picture.description = text(input, 20);
        // The data may come out empty. Such a picture is expected to be left out of the tag, and
        // both checks on pictures below allow for it.
        picture.data = QByteArray::fromStdString(input.ConsumeRandomLengthString(300));
        tags.pictures.append(picture);
    }
    // Each pass takes at least the byte behind ConsumeBool, so the loop ends even when keys and
    // values come out empty.
    while (input.remaining_bytes() > 0) {
        const QString key = input.ConsumeBool() ? QString::fromLatin1(input.PickValueInArray(usual)) : text(input, 30);
        QStringList values;
        for (int n = input.ConsumeIntegralInRange(1, 3); n > 0; --n)
            values << text(input, 60);
        // Values are added to those already under the key: TITLE picked twice, with "a" and then
        // "b", holds both in that order.
        tags.properties[key] += values;
    }

    // The tag may be empty only if no property is left after folding and filtering and no picture
    // has bytes. Properties that are all filtered out therefore count as nothing to write.
    const QByteArray tag = encoding::renderId3Tag(tags, version);
    const bool anything = !encoding::mp3Properties(encoding::withTotalsFolded(tags.properties)).isEmpty()
        || std::any_of(tags.pictures.begin(), tags.pictures.end(), [](const auto& p) { return !p.data.isEmpty(); });
    if (tag.isEmpty()) {
        FUZZ_CHECK(!anything, "a tag is written whenever there is something to write");
        return 0;
    }
    // The fourth byte is the major version, 3 or 4. The size is tested before at(3) because a tag
    // of three bytes would have no such index.
    FUZZ_CHECK(tag.startsWith("ID3") && tag.size() > 3 && tag.at(3) == char(version), "an ID3v2 tag of the version asked for");
    // An ID3v2 header is ten bytes long and holds the size of what follows it. A wrong size would
    // make a reader look for audio inside the tag, or skip the start of the audio.
    FUZZ_CHECK(encoding::id3TagSize(tag.left(10)) == tag.size(), "the header's size is the tag's, so the audio follows it");

    // Read back with a frame of silence after it, as a tagger opens the MP3.
    TagLib::ByteVector file(tag.constData(), static_cast<unsigned>(tag.size()));
    // The lengths are passed explicitly because the data is binary. With the 413 zeros below, 417
    // bytes follow the tag.
    file.append(TagLib::ByteVector("\xff\xfb\x90\x64", 4));
    file.append(TagLib::ByteVector(413, '\0'));
    TagLib::ByteVectorStream stream(file);
    // The last argument turns off reading the audio properties, as only the tag matters here. The
    // file works on the stream without owning it, so the stream has to outlive it.
    TagLib::MPEG::File mp3(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    FUZZ_CHECK(mp3.isValid() && mp3.hasID3v2Tag(), "the tag is read back");
    TagLib::ID3v2::Tag* read = mp3.ID3v2Tag();

    // Descriptions are put in upper case before comparing, so no spelling of these two names gets
    // through. A frame of another class gives a null pointer, which the first check catches before
    // it is used again.
    for (TagLib::ID3v2::Frame* frame : read->frameList("TXXX")) {
        const auto* user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
        FUZZ_CHECK(user && user->description().upper() != "CUESHEET", "no cue sheet naming the source");
        FUZZ_CHECK(user->description().upper() != "ENCODER", "the old encoder's name is left out");
    }
    // Every picture with bytes, in order, as it was; the type one ID3 knows.
    const TagLib::ID3v2::FrameList apic = read->frameList("APIC");
    // The iterator moves only for pictures with bytes. If the first and third of three pictures
    // have data, the third is compared with the second frame.
    auto frame = apic.begin();
    for (const encoding::SourcePicture& picture : tags.pictures) {
        if (picture.data.isEmpty())
            continue;
        FUZZ_CHECK(frame != apic.end(), "every picture is written");
        // The iterator is read and then advanced, so the check against the end has to come before
        // this line.
        const auto* written = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(*frame++);
        FUZZ_CHECK(written, "a picture frame");
        const TagLib::ByteVector bytes = written->picture();
        FUZZ_CHECK(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())) == picture.data,
                   "a picture's bytes are the source's");
        // A type from 0 to 20 must come back unchanged. For one such as -2 or 25 the type written
        // is not compared.
        FUZZ_CHECK(picture.type < 0 || picture.type > 20 || int(written->type()) == picture.type, "its type is kept");
    }
    FUZZ_CHECK(frame == apic.end(), "no picture the source did not have");

    // Titles without a zero character (which ends a string in ID3) come back as they went.
    const QStringList titles = tags.properties.value(QStringLiteral("TITLE"));
    // Empty titles are not expected back, so "a", "" and "b" are compared as "a" and "b".
    QStringList kept;
    for (const QString& title : titles) {
        if (!title.isEmpty())
            kept << title;
    }
    // Keys that differ only in case, such as "TITLE" and "title", are counted together. With more
    // than one of them the comparison is skipped, because the expected list holds only the values
    // under the exact key "TITLE".
    const auto spellings = std::count_if(tags.properties.keyBegin(), tags.properties.keyEnd(),
                                         [](const QString& key) { return key.toUpper() == QLatin1String("TITLE"); });
    if (!kept.isEmpty() && !kept.join(QString()).contains(QChar(0)) && spellings == 1) {
        QStringList back;
        for (const TagLib::ID3v2::Frame* title : read->frameList("TIT2")) {
            for (const TagLib::String& value : dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(title)->fieldList())
                back << qt(value);
        }
        // Titles "a" and "b" come back as two values in version 4 and as the single value "a/b" in
        // version 3.
        FUZZ_CHECK(back == (version == 3 ? QStringList{kept.join(QLatin1Char('/'))} : kept),
                   "the title's values are kept apart in ID3v2.4, joined with '/' in ID3v2.3");
    }
    return 0;
}
