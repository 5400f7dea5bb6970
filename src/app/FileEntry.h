// One row of the conversion list: a record read by key, as the list view's columns ask for it.
#pragma once

#include "app/ItemFile.h"
#include "encoding/run/RowStatus.h"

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

    // fileTitle is the part of fileName after its last "/". addedFolder is the folder the file was
    // added through (a tree layout keeps its place below it), empty for a file added itself.
    FileEntry(QString fileName, std::shared_ptr<ItemFile> item, QString addedFolder = {});
    FileEntry(const FileEntry&) = delete;
    FileEntry& operator=(const FileEntry&) = delete;

    // The value under key, or an invalid QVariant when the entry has no such key. "Item" holds a
    // std::shared_ptr<ItemFile>, the other keys text.
    QVariant value(const QString& key) const;

    const QString& fileName() const { return fileName_; }
    const QString& fileTitle() const { return fileTitle_; }
    const std::shared_ptr<ItemFile>& item() const { return item_; }
    const QString& addedFolder() const { return addedFolder_; }

    // Absent until the first run that reaches the list after the entry was added. Written only on
    // the UI thread, through the run's hand-overs.
    const std::optional<RowStatus>& rowStatus() const { return rowStatus_; }
    void setRowStatus(RowStatus status) { rowStatus_ = std::move(status); }
    // The status as the status column shows it.
    std::optional<QString> status() const;
    bool isFinished() const { return rowStatus_ && rowStatus_->isFinished(); }

    // The MP3 that the row's last run made, when that run ended Successful, or found, when it
    // ended Skipped; empty otherwise.
    const QString& outputPath() const { return outputPath_; }
    void setOutputPath(QString path) { outputPath_ = std::move(path); }
    // The end of what the row's encoder wrote to standard error, progress reports left out.
    const QString& encoderOutput() const { return encoderOutput_; }
    void setEncoderOutput(QString text) { encoderOutput_ = std::move(text); }

private:
    const QString fileName_;
    const QString fileTitle_;
    const std::shared_ptr<ItemFile> item_;
    const QString addedFolder_;
    std::optional<RowStatus> rowStatus_;
    QString outputPath_;
    QString encoderOutput_;
};

using FileEntryPtr = std::shared_ptr<FileEntry>;
