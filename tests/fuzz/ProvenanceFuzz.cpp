// Fuzzing the provenance an MP3 carries: any bytes as the record, as Larkwave's frame in a tag,
// and as the start of an MP3 read from disk. Anything but a whole record is no record, and a
// record read is one that writes back as itself.
#include "encoding/mirror/Provenance.h"
#include "FuzzCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <taglib/id3v2tag.h>
#include <taglib/privateframe.h>

namespace {

void checkRecord(const encoding::Provenance& p)
{
    FUZZ_CHECK(p.sourcePath.startsWith(QLatin1Char('/')), "a record names its source by its full path");
    FUZZ_CHECK(p.belowFolder.isEmpty() || !p.addedFolder().isEmpty(), "below is the end of the source's path");
    FUZZ_CHECK(p.size >= 0, "a size is not negative");
    FUZZ_CHECK(encoding::provenanceFromData(encoding::provenanceData(p)) == p, "a record writes back as itself");
}

QByteArray tagHolding(const QByteArray& data, int version)
{
    TagLib::ID3v2::Tag tag;
    auto* frame = new TagLib::ID3v2::PrivateFrame;
    frame->setOwner(TagLib::String(encoding::kProvenanceOwner, TagLib::String::Latin1));
    frame->setData(TagLib::ByteVector(data.constData(), static_cast<unsigned>(data.size())));
    tag.addFrame(frame);
    const TagLib::ByteVector rendered = tag.render(version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4);
    return QByteArray(rendered.data(), static_cast<qsizetype>(rendered.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);

    const std::optional<encoding::Provenance> record = encoding::provenanceFromData(bytes);
    if (record)
        checkRecord(*record);

    // The same bytes as the data of Larkwave's frame: a record, or a damaged frame, never none.
    for (const int version : {3, 4}) {
        const encoding::ProvenanceRead framed = encoding::provenanceInTag(tagHolding(bytes, version));
        FUZZ_CHECK(framed.kind == (record ? encoding::ProvenanceRead::Kind::Found : encoding::ProvenanceRead::Kind::Damaged),
                   "a frame of ours holds a record or is damaged");
        FUZZ_CHECK(!record || framed.provenance == *record, "the frame holds the record as it is");
    }

    // The bytes as a tag of their own, in memory and from a file.
    const encoding::ProvenanceRead inTag = encoding::provenanceInTag(bytes);
    if (inTag.kind == encoding::ProvenanceRead::Kind::Found)
        checkRecord(inTag.provenance);
    FUZZ_CHECK(inTag.kind == encoding::ProvenanceRead::Kind::None || bytes.startsWith("ID3"), "no tag, no record");
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/fuzz-XXXXXX.mp3"));
    if (file.open() && file.write(bytes) == bytes.size() && file.flush()) {
        const encoding::ProvenanceRead fromFile = encoding::readProvenance(file.fileName());
        FUZZ_CHECK(fromFile.kind == inTag.kind && fromFile.provenance == inTag.provenance,
                   "a file reads as its bytes do");
    }
    return 0;
}
