// Reading a source's tags through TagLib's property map, which names them alike in every format.
#include "encoding/SourceTags.h"

#include <QFile>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

namespace encoding {

QString SourceTags::value(const QString& key) const
{
    return properties.value(key).value(0);
}

SourceTags readSourceTags(const QString& path)
{
    SourceTags tags;
    // No audio properties: only the tags are wanted, and reading them is quicker without.
    const TagLib::FileRef file(QFile::encodeName(path).constData(), false);
    if (file.isNull() || !file.file())
        return tags;
    tags.readable = true;
    const TagLib::PropertyMap map = file.file()->properties();
    for (auto it = map.begin(); it != map.end(); ++it) {
        QStringList values;
        for (const TagLib::String& value : it->second)
            values << QString::fromStdString(value.to8Bit(true));
        tags.properties.insert(QString::fromStdString(it->first.to8Bit(true)).toUpper(), values);
    }
    // A total kept apart is folded into its number, as "3/10".
    for (const auto& [number, total] : {std::pair{"TRACKNUMBER", "TRACKTOTAL"}, std::pair{"DISCNUMBER", "DISCTOTAL"}}) {
        const QString numberKey = QLatin1String(number);
        const QString totalKey = QLatin1String(total);
        const QString totalValue = tags.value(totalKey);
        if (tags.properties.contains(numberKey) && !totalValue.isEmpty() && !tags.value(numberKey).contains(QLatin1Char('/')))
            tags.properties[numberKey][0] += QLatin1Char('/') + totalValue;
        tags.properties.remove(totalKey);
    }
    return tags;
}

} // namespace encoding
