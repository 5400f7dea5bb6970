// Writing the events by hand rather than through QJsonObject, which would sort the keys: "event"
// comes first so that a reader can dispatch on the start of a line.
#include "cli/JsonEvents.h"

namespace cli {

// Builds each event of a run as one JSON object in a byte array, joining fixed key text with
// numbers and with strings passed through jsonString, which adds the quotes and escapes. The
// status and finished events share reasonAndWarning, so a row's reason or warning reads the same
// in both. The functions keep no state and write nothing out: the caller adds the newline. Line
// breaks inside a name are escaped, which keeps an event on one line.
QByteArray jsonString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out.append('"');
    for (const char byte : utf8) {
        // Plain char may be signed: without the cast a UTF-8 byte of 0x80 or more could be
        // negative, pass for a control character below and index hex out of bounds.
        const auto c = static_cast<unsigned char>(byte);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20 || c == 0x7f) {
                static const char hex[] = "0123456789abcdef";
                out.append("\\u00");
                out.append(hex[c >> 4]);
                out.append(hex[c & 0xf]);
            } else {
                // Bytes from 0x80 up belong to multi-byte UTF-8 characters, which JSON takes
                // unescaped.
                out.append(byte);
            }
        }
    }
    out.append('"');
    return out;
}

QByteArray addedEvent(int row, const QString& fileName, const QString& fileTitle, qint64 duration)
{
    return "{\"event\":\"added\",\"row\":" + QByteArray::number(row) + ",\"fileName\":" + jsonString(fileName)
        + ",\"fileTitle\":" + jsonString(fileTitle) + ",\"duration\":" + QByteArray::number(duration) + '}';
}

QByteArray notAddedEvent(const QString& fileName, const QString& reason, const QString& error)
{
    QByteArray event = "{\"event\":\"notAdded\",\"fileName\":" + jsonString(fileName) + ",\"reason\":" + jsonString(reason);
    if (!error.isEmpty())
        event += ",\"error\":" + jsonString(error);
    return event + '}';
}

QByteArray refusedEvent(const QString& reason)
{
    return "{\"event\":\"refused\",\"reason\":" + jsonString(reason) + '}';
}

QByteArray skippedEvent(const QString& folder, int count)
{
    return "{\"event\":\"skipped\",\"folder\":" + jsonString(folder) + ",\"count\":" + QByteArray::number(count)
        + '}';
}

namespace {

// The keys that say more about a row's end, after those every row has.
QByteArray reasonAndWarning(const RowStatus& status)
{
    // Only an ended row says why; a reason is never shown beside a percentage.
    QByteArray out;
    if ((status.state == RowStatus::State::Failed || status.state == RowStatus::State::Skipped) && !status.reason.isEmpty())
        out += ",\"reason\":" + jsonString(status.reason);
    if (status.state == RowStatus::State::Successful && !status.warning().isEmpty())
        out += ",\"warning\":" + jsonString(status.warning());
    return out;
}

} // namespace

QByteArray statusEvent(int row, const QString& fileName, const RowStatus& status)
{
    return "{\"event\":\"status\",\"row\":" + QByteArray::number(row) + ",\"fileName\":" + jsonString(fileName)
        + ",\"status\":" + jsonString(status.text()) + reasonAndWarning(status) + '}';
}

QByteArray removedEvent(const QString& path)
{
    return "{\"event\":\"removed\",\"path\":" + jsonString(path) + '}';
}

QByteArray finishedEvent(const QString& outputDir, const encoding::RunSummary& summary, const QList<RowResult>& rows)
{
    // "failed" counts the rows whose status says Failed, as it always has: those a stop ended too.
    QByteArray out = "{\"event\":\"finished\",\"outputDir\":" + jsonString(outputDir) + ",\"successful\":"
        + QByteArray::number(summary.successful) + ",\"failed\":" + QByteArray::number(summary.failed + summary.stoppedRows)
        + ",\"skipped\":" + QByteArray::number(summary.skipped) + ",\"tagsUpdated\":" + QByteArray::number(summary.tagsUpdated)
        + ",\"moved\":" + QByteArray::number(summary.moved) + ",\"removed\":" + QByteArray::number(summary.removed)
        + ",\"rows\":[";
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0)
            out.append(',');
        const RowResult& row = rows.at(i);
        out += "{\"fileName\":" + jsonString(row.fileName) + ",\"status\":" + jsonString(row.status.text())
            + reasonAndWarning(row.status) + '}';
    }
    out += "]}";
    return out;
}

} // namespace cli
