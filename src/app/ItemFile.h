// The per-file record of a row: its duration. Its source path is the entry's "fileName" alone.
#pragma once

#include <QMetaType>

#include <memory>

class ItemFile {
public:
    ItemFile() = default;
    ItemFile(const ItemFile&) = delete;
    ItemFile& operator=(const ItemFile&) = delete;

    // Whole seconds; 0 until the duration probe has set it.
    qint64 nLength() const { return nLength_; }
    void setNLength(qint64 seconds) { nLength_ = seconds; }

private:
    qint64 nLength_ = 0;
};

Q_DECLARE_METATYPE(std::shared_ptr<ItemFile>)
