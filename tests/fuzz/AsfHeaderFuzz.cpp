// Fuzzing the walk over a WMA file's header that finds which object each attribute's value lies
// in: any bytes, as a file would hold them.
#include "encoding/tags/AsfHeader.h"
#include "FuzzCheck.h"

#include <taglib/tbytevector.h>
#include <taglib/tbytevectorstream.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TagLib::ByteVector bytes(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    TagLib::ByteVectorStream stream(bytes);
    const QHash<QString, QList<encoding::AsfObject>> objects = encoding::asfAttributeObjects(stream);
    qsizetype values = 0;
    for (const QList<encoding::AsfObject>& list : objects)
        values += list.size();
    // The smallest value there is takes six bytes (its name's length, its type, its length).
    FUZZ_CHECK(values <= static_cast<qsizetype>(size / 6), "no value is found where the file has no room for it");

    // A file cut short gives fewer values, never others or in another order.
    TagLib::ByteVectorStream shorter(bytes.mid(0, static_cast<unsigned>(size / 2)));
    const QHash<QString, QList<encoding::AsfObject>> cut = encoding::asfAttributeObjects(shorter);
    for (auto it = cut.begin(); it != cut.end(); ++it)
        FUZZ_CHECK(objects.value(it.key()).mid(0, it.value().size()) == it.value(), "a shorter file gives a prefix");
    return 0;
}
