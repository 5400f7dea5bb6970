// The lines of `larkwave-cli --json`: one compact JSON object per event, keys in a fixed order.
#pragma once

#include "encoding/run/RowStatus.h"
#include "encoding/run/RunSummary.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace cli {

// text as a JSON string literal, quotes included, in UTF-8.
QByteArray jsonString(const QString& text);

struct RowResult {
    QString fileName;
    RowStatus status;
};

// Each event is one line without its newline.
QByteArray addedEvent(int row, const QString& fileName, const QString& fileTitle, qint64 duration);
// reason is one of intake::reasonKey's names; error, the system's words for cannotOpen, is
// written only when not empty.
QByteArray notAddedEvent(const QString& fileName, const QString& reason, const QString& error = {});
// A run that will not start: {"event":"refused","reason":"…"}.
QByteArray refusedEvent(const QString& reason);
QByteArray skippedEvent(const QString& folder, int count);
// The status as the list shows it; an ended row's reason or warning only when it has one.
QByteArray statusEvent(int row, const QString& fileName, const RowStatus& status);
// "skipped" follows "failed": a key added after the others, so readers of the older keys read on.
// An MP3 removed because its source is gone.
QByteArray removedEvent(const QString& path);
QByteArray finishedEvent(const QString& outputDir, const encoding::RunSummary& summary, const QList<RowResult>& rows);

} // namespace cli
