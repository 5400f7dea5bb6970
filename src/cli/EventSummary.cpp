// Reading `--json` event files back: every row's last word, the files not added, and the run they make up together.
#include "cli/EventSummary.h"

#include "cli/ExitStatus.h"
#include "cli/HumanReport.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace cli {

namespace {

// A row's status as its event or its entry in "rows" gives it.
RowStatus statusOf(const QJsonObject& object)
{
    // Reads the keys that statusEvent() and the "rows" of finishedEvent() both write, so one
    // parser serves both. A missing key reads as an empty string.
    const QString text = object.value(QLatin1String("status")).toString();
    const QString reason = object.value(QLatin1String("reason")).toString();
    if (text == RowStatus::kSuccessful)
        return RowStatus::successful(object.value(QLatin1String("warning")).toString());
    // A row ended by a stop is written as Failed too; only the reason "stopped" tells it from a
    // failure of its own.
    if (text == RowStatus::kFailed)
        return reason == QLatin1String("stopped") ? RowStatus::stoppedMidway() : RowStatus::failed(reason);
    if (text == RowStatus::kSkipped) {
        // Starts from the reason skipped() gives and replaces it only when the event names one, so
        // an event without a reason does not blank it.
        RowStatus skipped = RowStatus::skipped();
        if (!reason.isEmpty())
            skipped.reason = reason;
        return skipped;
    }
    if (text == RowStatus::kTagsUpdated)
        return RowStatus::tagsUpdated();
    if (text == RowStatus::kMoved)
        return RowStatus::moved();
    // A percentage is the text of a row under way: "42%" loses its last character and becomes
    // converting(42). Text before the sign that is no number gives 0.
    if (text.endsWith(QLatin1Char('%')))
        return RowStatus::converting(text.chopped(1).toInt());
    // Any other text, an empty or unknown one included, gives the same default status that an
    // added row starts with.
    return RowStatus{};
}

// The inverse of intake::reasonKey(), found by trying each reason in the list. A reason left out
// of the list is not recognised and comes back as nullopt, which the caller turns into NoDuration.
std::optional<intake::NotAddedReason> reasonOfKey(const QString& key)
{
    using Reason = intake::NotAddedReason;
    for (const Reason reason : {Reason::NoDuration, Reason::NameNotUtf8, Reason::NotRegularFile, Reason::CannotOpen,
                                Reason::TimedOut, Reason::AlreadyListed, Reason::AfterUnreadable}) {
        if (intake::reasonKey(reason) == key)
            return reason;
    }
    return std::nullopt;
}

// How much a row's end is worth, when two files speak of one source.
int rank(const RowStatus& status)
{
    // Success outranks failure, and failure outranks a row that never ended. So Failed from one
    // host and Successful from another come to Successful in whichever order the files are given.
    if (status.isSuccess())
        return 2;
    return status.state == RowStatus::State::Failed ? 1 : 0;
}

// Compares whole path parts, not characters: "/out/ab" and "/out/ac" share the parts "" and "out"
// and give "/out", never "/out/a".
QString commonFolder(const QStringList& folders)
{
    // No run reached its finished event, so there is no folder to name; first() below needs a
    // non-empty list.
    if (folders.isEmpty())
        return {};
    QStringList common = folders.first().split(QLatin1Char('/'));
    for (const QString& folder : folders) {
        const QStringList parts = folder.split(QLatin1Char('/'));
        qsizetype same = 0;
        // Both lengths are checked because one folder may be the parent of the other.
        while (same < common.size() && same < parts.size() && common.at(same) == parts.at(same))
            ++same;
        common = common.mid(0, same);
    }
    const QString joined = common.join(QLatin1Char('/'));
    // For "/a" and "/b" only the empty part before the slash is shared, and joining it gives an
    // empty string, so the root is put back. Relative folders with nothing in common stay empty.
    return joined.isEmpty() && folders.first().startsWith(QLatin1Char('/')) ? QStringLiteral("/") : joined;
}

} // namespace

// Works in two stages: each file is first reduced to one status per source, then take() merges
// those into the result. The totals are counted only after the last file, since a later file can
// still replace a row's status.
EventSummary summarizeEventFiles(const QList<EventFile>& files)
{
    EventSummary result;
    // Places rather than pointers or references, because appending to the list may move its
    // elements.
    QHash<QString, qsizetype> rowOf;         // by source, its place in result.rows
    QHash<QString, qsizetype> notAddedOf;    // by file
    QStringList outputDirs;
    // The first mention of a source fixes its place in the list; later ones change only its
    // status. On equal rank the later file wins, so of two successes the warning of the last one
    // is kept.
    const auto take = [&](const QString& source, const RowStatus& status) {
        const auto known = rowOf.constFind(source);
        if (known == rowOf.constEnd()) {
            rowOf.insert(source, result.rows.size());
            result.rows.append({source, status});
        } else if (rank(status) >= rank(result.rows.at(*known).status)) {
            result.rows[*known].status = status;
        }
    };

    // What is declared inside this loop starts afresh for each file, as row numbers and last
    // statuses mean something only within one file.
    for (const EventFile& file : files) {
        QHash<int, QString> sources;        // by the file's own row numbers
        QList<QString> order;               // the file's sources in the order added
        QHash<QString, RowStatus> last;     // each one's last status in the file
        std::optional<QJsonObject> finished;
        // The finished event has no key that says the run was stopped, so this is worked out from
        // its rows.
        bool stopped = false;
        const QList<QByteArray> lines = file.contents.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray& line = lines.at(i);
            // Contents that end in a newline split into one more, empty piece. A broken line that
            // does end in a newline is therefore never the last piece, and is reported below.
            if (line.trimmed().isEmpty())
                continue;
            QJsonParseError error{};
            // Valid JSON that is not an object, such as an array, gives an empty object here and
            // so fails the test for "event".
            const QJsonObject event = QJsonDocument::fromJson(line, &error).object();
            if (error.error != QJsonParseError::NoError || !event.contains(QLatin1String("event"))) {
                // Only the very end may be cut: a run killed while it wrote its last event.
                if (i != lines.size() - 1)
                    result.problems << file.path + QStringLiteral(": line %1 is not an event").arg(i + 1);
                continue;
            }
            const QString kind = event.value(QLatin1String("event")).toString();
            const QString fileName = event.value(QLatin1String("fileName")).toString();
            if (kind == QLatin1String("added")) {
                sources.insert(event.value(QLatin1String("row")).toInt(), fileName);
                // A source added twice in one file keeps its first place and whatever status it
                // has reached.
                if (!last.contains(fileName)) {
                    order << fileName;
                    last.insert(fileName, RowStatus{});
                }
            } else if (kind == QLatin1String("status")) {
                // A status is taken even when no "added" line came before it, so a file that lacks
                // its start still yields rows.
                if (!last.contains(fileName))
                    order << fileName;
                last.insert(fileName, statusOf(event));
            } else if (kind == QLatin1String("notAdded")) {
                // Checked across all the files: the first one to name a file decides the reason
                // and the error shown for it.
                if (!notAddedOf.contains(fileName)) {
                    notAddedOf.insert(fileName, result.notAdded.size());
                    const std::optional<intake::NotAddedReason> reason =
                        reasonOfKey(event.value(QLatin1String("reason")).toString());
                    result.notAdded.append({fileName, reason.value_or(intake::NotAddedReason::NoDuration),
                                            event.value(QLatin1String("error")).toString()});
                }
            } else if (kind == QLatin1String("refused")) {
                result.problems << file.path + QStringLiteral(": the run was refused: ")
                        + event.value(QLatin1String("reason")).toString();
            } else if (kind == QLatin1String("finished")) {
                finished = event;
            }
        }
        // The rows of the finished event replace what the single events said. The order and last
        // statuses gathered above serve only a file that has no such event.
        if (finished) {
            outputDirs << finished->value(QLatin1String("outputDir")).toString();
            for (const QJsonValue& value : finished->value(QLatin1String("rows")).toArray()) {
                const QJsonObject row = value.toObject();
                const RowStatus status = statusOf(row);
                // A stop fails the rows under way with "stopped" and leaves the rest unreached.
                stopped = stopped || (status.state == RowStatus::State::Failed && status.reason == QLatin1String("stopped"))
                    || status.state == RowStatus::State::Waiting;
                take(row.value(QLatin1String("fileName")).toString(), status);
            }
            result.summary.stopped = result.summary.stopped || stopped;
            continue;
        }
        // No end: the run was killed. What its rows had come to is all there is.
        for (const QString& source : std::as_const(order)) {
            // Rows that had ended before the run was killed keep their end. One last seen at "42%"
            // stays Converting and gets a reason naming the event file, which summarizeEvents()
            // prints as "Cut short".
            RowStatus status = last.value(source);
            if (!status.isFinished())
                status.reason = QStringLiteral("its events in %1 end before it did").arg(file.path);
            take(source, status);
        }
        if (order.isEmpty() && result.notAdded.isEmpty())
            result.problems << file.path + QStringLiteral(": no event of a run");
    }
    // Counted from the merged rows, so a source that failed on one host and converted on another
    // counts once, as a success.
    for (const RowResult& row : std::as_const(result.rows))
        result.summary.add(row.status);
    result.summary.notAdded = static_cast<int>(result.notAdded.size());
    result.outputDir = commonFolder(outputDirs);
    return result;
}

// Builds both outputs in memory and writes each in one go, the errors first. A file that cannot be
// opened does not end the work: the others are still summed up.
int summarizeEvents(const QStringList& paths, std::FILE* out, std::FILE* err)
{
    QList<EventFile> files;
    QStringList unread;
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            unread << path + QStringLiteral(": cannot read it: ") + file.errorString();
            continue;
        }
        files.append({path, file.readAll()});
    }
    const EventSummary result = summarizeEventFiles(files);
    QByteArray text;
    // Only failures, warnings and rows cut short get a line; the other rows show up just in the
    // counts of the summary line.
    for (const RowResult& row : result.rows) {
        const RowStatus& status = row.status;
        if (status.state == RowStatus::State::Failed)
            text += rowLine(status.text(), row.fileName, status.reason).toUtf8() + '\n';
        else if (status.state == RowStatus::State::Successful && !status.warnings.isEmpty())
            text += rowLine(status.text(), row.fileName, status.warning()).toUtf8() + '\n';
        else if (!status.isFinished() && !status.reason.isEmpty())
            text += rowLine(QStringLiteral("Cut short"), row.fileName, status.reason).toUtf8() + '\n';
    }
    text += summaryLine(result.summary, result.outputDir).toUtf8() + '\n';
    QByteArray errors;
    for (const intake::NotAddedFile& file : result.notAdded)
        errors += (QStringLiteral("larkwave-cli: not added, ") + printable(intake::reasonText(file.reason, file.detail))
                   + QStringLiteral(": ") + printable(file.path))
                      .toUtf8()
            + '\n';
    // Files that could not be opened come first, then the problems found inside those that could.
    for (const QString& problem : unread + result.problems)
        errors += "larkwave-cli: " + printable(problem).toUtf8() + '\n';
    writeWhole(err, errors);
    const bool written = writeWhole(out, text);
    const ExitStatus status = exitStatus(result.summary);
    // Only a success is lowered. If every row converted but one path could not be opened, the
    // status is 1 instead of 0, while 130 for a stopped run stays as it is.
    if (status == kExitSuccess && (!written || !unread.isEmpty() || !result.problems.isEmpty()))
        return kExitSomeFailed;
    return status;
}

} // namespace cli
