// JSON events, each written whole and flushed so a reader at the other end of a pipe sees it at once.
#include "cli/JsonReport.h"

#include "app/FileEntry.h"
#include "cli/JsonEvents.h"

namespace cli {

// Adds the newline that the event builders leave off and passes both to writeOut as one buffer, so
// an event and its line end go out in one fwrite and flush. The caller learns nothing of a
// failure; outputError() tells of it when the stream is standard output or the noted one.
void JsonReport::write(const QByteArray& line)
{
    writeOut(out_, line + '\n');
}

void JsonReport::added(int row, const FileEntry& entry)
{
    // An entry without an item is written with a duration of 0.
    write(addedEvent(row, entry.fileName(), entry.fileTitle(), entry.item() ? entry.item()->nLength() : 0));
}

void JsonReport::notAdded(const intake::NotAddedFile& file)
{
    write(notAddedEvent(file.path, intake::reasonKey(file.reason), file.detail));
}

void JsonReport::refused(const QString& reason)
{
    write(refusedEvent(reason));
}

void JsonReport::skipped(const QString& folder, int count)
{
    write(skippedEvent(folder, count));
}

void JsonReport::statusChanged(int row, const FileEntry& entry, const RowStatus& status)
{
    write(statusEvent(row, entry.fileName(), status));
}

void JsonReport::removed(const QString& path)
{
    write(removedEvent(path));
}

void JsonReport::finished(const encoding::RunSummary& summary, const QList<RowResult>& rows, const QString& outputDir)
{
    write(finishedEvent(outputDir, summary, rows));
}

void JsonReport::paused()
{
    // Fixed text with nothing to escape, so it needs no builder from JsonEvents.
    write(R"({"event":"paused"})");
}

void JsonReport::resumed()
{
    write(R"({"event":"resumed"})");
}

} // namespace cli
