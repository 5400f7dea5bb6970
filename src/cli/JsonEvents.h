// The lines of `larkwave-cli --json`: one compact JSON object per event, keys in a fixed order.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace cli {

// text as a JSON string literal, quotes included, in UTF-8.
QByteArray jsonString(const QString& text);

struct RowResult {
    QString fileName;
    QString status;
    QString reason = {};  // a Failed row's, when it has one
    QString warning = {}; // a Successful row's, when it has one
};

// Each event is one line without its newline.
QByteArray addedEvent(int row, const QString& fileName, const QString& fileTitle, qint64 duration);
// reason is one of intake::reasonKey's names; error, the system's words for cannotOpen, is
// written only when not empty.
QByteArray notAddedEvent(const QString& fileName, const QString& reason, const QString& error = {});
// A run that will not start: {"event":"refused","reason":"…"}.
QByteArray refusedEvent(const QString& reason);
QByteArray skippedEvent(const QString& folder, int count);
// reason and warning are written only when not empty.
QByteArray statusEvent(int row, const QString& fileName, const QString& status, const QString& reason = {},
                       const QString& warning = {});
QByteArray finishedEvent(const QString& outputDir, int successful, int failed, const QList<RowResult>& rows);

} // namespace cli
