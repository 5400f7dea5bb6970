// What one row being encoded carries: its entry, its record, its encoder, its output file and messages.
#pragma once

#include "app/FileEntry.h"
#include "app/ItemFile.h"
#include "encoding/EncoderMessages.h"

#include <QString>

#include <memory>
#include <mutex>

namespace platform {
class Task;
}

// What Stop needs of a row whose encoder may be running, shared between its lane and the thread
// that stops the run.
struct RowControl {
    // Held across the launch, so that a Stop sees the row either before its encoder starts (and
    // it never does) or with the encoder running.
    std::mutex mutex;
    bool stopped = false;
    std::shared_ptr<platform::Task> task;
};

// Kept together so that every chunk and every status names the row it belongs to, whichever row
// the controller is on by then.
struct EncodingRow {
    int index = -1; // in the list, which does not change during a run
    FileEntryPtr entry;
    std::shared_ptr<ItemFile> item;
    std::shared_ptr<platform::Task> task;
    // The name reserved for the row and the partial file that holds it, in outputDir; the base
    // name gives the next free name should the reserved one be taken when the encoder is done.
    QString outputDir;
    QString baseName;
    QString outputPath;
    QString partialPath;
    encoding::EncoderMessages messages;
    std::shared_ptr<RowControl> control = std::make_shared<RowControl>();
};
