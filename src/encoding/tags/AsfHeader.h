// Where in a WMA (ASF) file's header each value of an attribute lies. TagLib lists an attribute's
// values in the order it meets them in the file, but a tagger may write the first value of
// several in one header object and the others in another that lies earlier in the file: Picard
// (through mutagen) puts the first in the extended content description and the rest in the
// metadata library, wherever those stand, and reads them back object by object. Ordered by the
// object they came from, the values are in the order they were written.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace TagLib {
class IOStream;
}

namespace encoding {

// The header objects that hold attributes, in the order a reader takes them.
enum class AsfObject {
    ExtendedContentDescription = 1,
    Metadata = 2,
    MetadataLibrary = 3,
};

// For each attribute name (as TagLib names it), the object each of its values lies in, in the
// file's order. Reads only the header's objects and the attributes' names, skipping their values;
// a damaged header gives what lay before the damage. The stream is read from its start.
QHash<QString, QList<AsfObject>> asfAttributeObjects(TagLib::IOStream& stream);

} // namespace encoding
