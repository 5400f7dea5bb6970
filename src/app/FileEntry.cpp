// Keyed access to a row's values.
#include "app/FileEntry.h"

FileEntry::FileEntry(QString fileName, std::shared_ptr<ItemFile> item)
    : fileName_(std::move(fileName))
    , fileTitle_(fileName_.section(QLatin1Char('/'), -1))
    , item_(std::move(item))
{
}

QVariant FileEntry::value(const QString& key) const
{
    if (key == kFileName)
        return fileName_;
    if (key == kFileTitle)
        return fileTitle_;
    if (key == kItem)
        return QVariant::fromValue(item_);
    if (key == kStatus && status_)
        return *status_;
    return {};
}
