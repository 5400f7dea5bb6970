// A walk over an ASF header's objects that reads the attributes' names and nothing else. Every
// length comes from the file: each is checked against the object that holds it, and a read never
// goes past the object's end, so a damaged or hostile header ends the walk early and nothing more.
#include "encoding/tags/AsfHeader.h"

#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>
#include <taglib/tstring.h>

#include <algorithm>
#include <climits>

namespace encoding {

namespace {

// The objects' GUIDs as they lie in the file (their first three fields little-endian).
const TagLib::ByteVector kHeader("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
const TagLib::ByteVector kExtendedContentDescription("\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50", 16);
const TagLib::ByteVector kHeaderExtension("\xB5\x03\xBF\x5F\x2E\xA9\xCF\x11\x8E\xE3\x00\xC0\x0C\x20\x53\x65", 16);
const TagLib::ByteVector kMetadata("\xEA\xCB\xF8\xC5\xAF\x5B\x77\x48\x84\x67\xAA\x8C\x44\xFA\x4C\xCA", 16);
const TagLib::ByteVector kMetadataLibrary("\x94\x1C\x23\x44\x98\x94\xD1\x49\xA1\x41\x1D\x13\x4E\x45\x70\x54", 16);

constexpr long long kObjectHeaderBytes = 24; // its GUID and its size

// Reads within [start, end) of the stream; after the first read that would leave it, every read
// fails.
class Span {
public:
    Span(TagLib::IOStream& stream, long long start, long long end) : stream_(stream), at_(start), end_(end) {}

    bool ok() const { return ok_; }
    long long at() const { return at_; }
    long long end() const { return end_; }

    TagLib::ByteVector bytes(long long count)
    {
        if (!ok_ || count < 0 || count > end_ - at_)
            return fail();
        stream_.seek(static_cast<long>(at_));
        TagLib::ByteVector read = stream_.readBlock(static_cast<unsigned long>(count));
        if (static_cast<long long>(read.size()) != count)
            return fail();
        at_ += count;
        return read;
    }
    void skip(long long count)
    {
        if (!ok_ || count < 0 || count > end_ - at_)
            fail();
        else
            at_ += count;
    }
    unsigned word()
    {
        const TagLib::ByteVector read = bytes(2);
        return ok_ ? read.toUShort(false) : 0;
    }
    unsigned long dword()
    {
        const TagLib::ByteVector read = bytes(4);
        return ok_ ? read.toUInt(false) : 0;
    }
    // A size of an object: within the stream's range, else the walk ends.
    long long qword()
    {
        const TagLib::ByteVector read = bytes(8);
        const long long value = ok_ ? read.toLongLong(false) : -1;
        if (value < 0)
            fail();
        return value;
    }

private:
    TagLib::ByteVector fail()
    {
        ok_ = false;
        return {};
    }
    TagLib::IOStream& stream_;
    long long at_;
    long long end_;
    bool ok_ = true;
};

// An attribute's name as TagLib reads it: UTF-16LE with the zero characters at its end left out.
QString nameOf(TagLib::ByteVector data)
{
    unsigned size = data.size();
    while (size >= 2 && data[size - 1] == '\0' && data[size - 2] == '\0')
        size -= 2;
    data.resize(size);
    return QString::fromStdWString(TagLib::String(data, TagLib::String::UTF16LE).toWString());
}

using Objects = QHash<QString, QList<AsfObject>>;

// The descriptors of an extended content description object: name, value type, value.
void readDescriptors(Span& span, Objects& objects)
{
    for (unsigned count = span.word(); count > 0 && span.ok(); --count) {
        const QString name = nameOf(span.bytes(span.word()));
        span.skip(2); // the value's type
        span.skip(span.word());
        if (span.ok())
            objects[name] << AsfObject::ExtendedContentDescription;
    }
}

// The records of a metadata or metadata library object: language, stream, name and value.
void readRecords(Span& span, AsfObject object, Objects& objects)
{
    for (unsigned count = span.word(); count > 0 && span.ok(); --count) {
        span.skip(4); // the language's index and the stream's number
        const unsigned nameLength = span.word();
        span.skip(2); // the value's type
        const unsigned long valueLength = span.dword();
        const QString name = nameOf(span.bytes(nameLength));
        span.skip(static_cast<long long>(valueLength));
        if (span.ok())
            objects[name] << object;
    }
}

// The objects in [span's place, span's end), one after the other: at the top, the extended content
// description and the header extension; inside the header extension, the metadata and the
// metadata library, as TagLib reads them.
void readObjects(TagLib::IOStream& stream, Span& span, long long count, bool inExtension, Objects& objects)
{
    for (; count > 0 && span.ok() && span.end() - span.at() >= kObjectHeaderBytes; --count) {
        const long long start = span.at();
        const TagLib::ByteVector guid = span.bytes(16);
        const long long size = span.qword();
        if (!span.ok() || size < kObjectHeaderBytes || size > span.end() - start)
            return;
        Span inside(stream, span.at(), start + size);
        if (!inExtension && guid == kExtendedContentDescription) {
            readDescriptors(inside, objects);
        } else if (inExtension && guid == kMetadata) {
            readRecords(inside, AsfObject::Metadata, objects);
        } else if (inExtension && guid == kMetadataLibrary) {
            readRecords(inside, AsfObject::MetadataLibrary, objects);
        } else if (!inExtension && guid == kHeaderExtension) {
            inside.skip(18); // a reserved GUID and a reserved word
            const long long dataSize = static_cast<long long>(inside.dword());
            if (inside.ok() && dataSize <= inside.end() - inside.at()) {
                Span data(stream, inside.at(), inside.at() + dataSize);
                // Its objects are not counted: they fill its data.
                readObjects(stream, data, LLONG_MAX, true, objects);
            }
        }
        span.skip(size - kObjectHeaderBytes);
    }
}

} // namespace

QHash<QString, QList<AsfObject>> asfAttributeObjects(TagLib::IOStream& stream)
{
    Objects objects;
    stream.seek(0, TagLib::IOStream::End);
    const long long length = stream.tell();
    Span file(stream, 0, length);
    if (file.bytes(16) != kHeader)
        return objects;
    const long long size = file.qword();
    const long long count = static_cast<long long>(file.dword());
    file.skip(2); // two reserved bytes
    if (!file.ok() || size < file.at())
        return objects;
    Span header(stream, file.at(), std::min(size, length));
    readObjects(stream, header, count, false, objects);
    return objects;
}

} // namespace encoding
