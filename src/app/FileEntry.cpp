// Keyed access to a row's values.
#include "app/FileEntry.h"

// Answers key lookups from the row's fields; fileTitle_ is cut from fileName_, not the moved-from
// parameter, so fileName_ must stay declared first.
FileEntry::FileEntry(QString fileName, std::shared_ptr<ItemFile> item, QString addedFolder)
    : fileName_(std::move(fileName))
    , fileTitle_(fileName_.section(QLatin1Char('/'), -1))
    , item_(std::move(item))
    , addedFolder_(std::move(addedFolder))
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
    // Until a status is set, this key falls through to the invalid QVariant, just like an unknown
    // key.
    if (key == kStatus && rowStatus_)
        return rowStatus_->text();
    return {};
}

std::optional<QString> FileEntry::status() const
{
    if (!rowStatus_)
        return std::nullopt;
    return rowStatus_->text();
}
