// What one row being encoded carries: its entry, its record, its encoder and its output file.
#pragma once

#include "app/FileEntry.h"
#include "app/ItemFile.h"

#include <QString>

#include <memory>

namespace platform {
class Task;
}

// Kept together so that every chunk and every status names the row it belongs to, whichever row
// the controller is on by then.
struct EncodingRow {
    int index = -1; // in the list, which does not change during a run
    FileEntryPtr entry;
    std::shared_ptr<ItemFile> item;
    std::shared_ptr<platform::Task> task;
    // Free when the row started; anything there when the row fails is the encoder's own leftover.
    QString outputPath;
};
