// The per-file record of a row: its source path and its duration.
#pragma once

#include "platform/Guarded.h"

#include <QMetaType>
#include <QString>

#include <memory>

class ItemFile {
public:
    ItemFile() = default;
    ItemFile(const ItemFile&) = delete;
    ItemFile& operator=(const ItemFile&) = delete;

    QString strFileName() const { return strFileName_.get(); }
    void setStrFileName(QString path) { strFileName_.set(std::move(path)); }

    // Whole seconds; 0 until the duration probe has set it.
    qint64 nLength() const { return nLength_; }
    void setNLength(qint64 seconds) { nLength_ = seconds; }

private:
    platform::Guarded<QString> strFileName_;
    qint64 nLength_ = 0;
};

Q_DECLARE_METATYPE(std::shared_ptr<ItemFile>)
