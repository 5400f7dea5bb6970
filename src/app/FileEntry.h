// One row of the conversion list: a record read by key, as the list view's columns ask for it.
#pragma once

#include "app/ItemFile.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class FileEntry {
public:
    static inline const QString kFileName = QStringLiteral("fileName");
    static inline const QString kFileTitle = QStringLiteral("fileTitle");
    static inline const QString kItem = QStringLiteral("Item");
    static inline const QString kStatus = QStringLiteral("status");

    static inline const QString kSuccessful = QStringLiteral("Successful");
    static inline const QString kFailed = QStringLiteral("Failed");

    // fileTitle is the part of fileName after its last "/".
    FileEntry(QString fileName, std::shared_ptr<ItemFile> item);
    FileEntry(const FileEntry&) = delete;
    FileEntry& operator=(const FileEntry&) = delete;

    // The value under key, or an invalid QVariant when the entry has no such key. "Item" holds a
    // std::shared_ptr<ItemFile>, the other keys text.
    QVariant value(const QString& key) const;

    const QString& fileName() const { return fileName_; }
    const QString& fileTitle() const { return fileTitle_; }
    const std::shared_ptr<ItemFile>& item() const { return item_; }

    // Absent until the first run that reaches the list after the entry was added.
    const std::optional<QString>& status() const { return status_; }
    void setStatus(QString status) { status_ = std::move(status); }
    bool isFinished() const { return status_ == kSuccessful || status_ == kFailed; }

private:
    const QString fileName_;
    const QString fileTitle_;
    const std::shared_ptr<ItemFile> item_;
    std::optional<QString> status_;
};

using FileEntryPtr = std::shared_ptr<FileEntry>;
