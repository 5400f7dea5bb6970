// What larkwave-cli prints: the JSON events, the human lines, the exit status a run comes to.
#include "app/FileEntry.h"
#include "cli/HumanReport.h"
#include "cli/JsonEvents.h"
#include "cli/EventSummary.h"
#include "cli/ExitStatus.h"

#include "support/FakeRoles.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <utility>

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Folds the rows' statuses into totals with add(), starting from a default summary. Only what a
// row can tell is filled in: files that were not added and an interrupted run have no row here, so
// SummaryTest sets notAdded and stopped itself afterwards.
encoding::RunSummary counted(const QList<cli::RowResult>& rows)
{
    encoding::RunSummary summary;
    for (const cli::RowResult& row : rows)
        summary.add(row.status);
    return summary;
}

// Compares whole lines as text, because parsing them first would hide a changed key order. A
// reordered, renamed or extra key fails here even though the JSON stays valid.
TEST(JsonEventsTest, KeysComeInTheDocumentedOrder)
{
    EXPECT_EQ(cli::addedEvent(0, "/in/a.wav", "a.wav", 225),
              R"({"event":"added","row":0,"fileName":"/in/a.wav","fileTitle":"a.wav","duration":225})");
    EXPECT_EQ(cli::notAddedEvent("/in/x.txt", "noDuration"),
              R"({"event":"notAdded","fileName":"/in/x.txt","reason":"noDuration"})");
    EXPECT_EQ(cli::skippedEvent("/in/Album", 3), R"({"event":"skipped","folder":"/in/Album","count":3})");
    EXPECT_EQ(cli::statusEvent(3, "/in/a.wav", RowStatus::converting(41)),
              R"({"event":"status","row":3,"fileName":"/in/a.wav","status":"41%"})");
    // failed({}) has an empty reason, so the second row must come out with no "reason" key at all
    // rather than an empty one.
    const QList<cli::RowResult> ended{{"/in/a.wav", RowStatus::successful()}, {"/in/b.wav", RowStatus::failed({})}};
    EXPECT_EQ(cli::finishedEvent("/out", counted(ended), ended),
              R"({"event":"finished","outputDir":"/out","successful":1,"failed":1,"skipped":0,"tagsUpdated":0,"moved":0,"removed":0,"rows":[)"
              R"({"fileName":"/in/a.wav","status":"Successful"},{"fileName":"/in/b.wav","status":"Failed"}]})");
    // Filled by hand and passed with no rows, which shows that finishedEvent takes its totals from
    // the summary and does not recount the list: skipped stays 2 while "rows" is [].
    encoding::RunSummary mirrored;
    mirrored.skipped = 2;
    mirrored.tagsUpdated = 3;
    mirrored.moved = 1;
    mirrored.removed = 4;
    EXPECT_EQ(cli::finishedEvent("/out", mirrored, {}),
              R"({"event":"finished","outputDir":"/out","successful":0,"failed":0,"skipped":2,"tagsUpdated":3,"moved":1,"removed":4,"rows":[]})");
    EXPECT_EQ(cli::removedEvent("/out/Gone/01.mp3"), R"({"event":"removed","path":"/out/Gone/01.mp3"})");
    EXPECT_EQ(cli::statusEvent(2, "/in/a.flac", RowStatus::tagsUpdated()),
              R"({"event":"status","row":2,"fileName":"/in/a.flac","status":"Tags updated"})");
    EXPECT_EQ(cli::statusEvent(2, "/in/a.flac", RowStatus::moved()),
              R"({"event":"status","row":2,"fileName":"/in/a.flac","status":"Moved"})");
}

TEST(JsonEventsTest, AnEndedRowCarriesItsReasonOrWarningOnlyWhenItHasOne)
{
    // The text given to the status lands under a key that depends on the outcome: "reason" for a
    // failed row, "warning" for a successful one.
    EXPECT_EQ(cli::statusEvent(1, "/in/x.wav", RowStatus::failed("No space left on device")),
              R"({"event":"status","row":1,"fileName":"/in/x.wav","status":"Failed","reason":"No space left on device"})");
    EXPECT_EQ(cli::statusEvent(1, "/in/x.mp3", RowStatus::successful("Header missing")),
              R"({"event":"status","row":1,"fileName":"/in/x.mp3","status":"Successful","warning":"Header missing"})");
    // A stopped row is Failed with the reason "stopped" as it always was, and "failed" counts it.
    const QList<cli::RowResult> ended{{"/in/a.wav", RowStatus::successful()}, {"/in/b.wav", RowStatus::stoppedMidway()}};
    EXPECT_EQ(cli::finishedEvent("/out", counted(ended), ended),
              R"({"event":"finished","outputDir":"/out","successful":1,"failed":1,"skipped":0,"tagsUpdated":0,"moved":0,"removed":0,"rows":[)"
              R"({"fileName":"/in/a.wav","status":"Successful"},{"fileName":"/in/b.wav","status":"Failed","reason":"stopped"}]})");
    // The status is padded to a 12-column field so that file names line up: "Failed" takes 6
    // spaces, "Successful" takes 2. The colon and reason follow only when there is a reason.
    EXPECT_EQ(cli::rowLine("Failed", "/in/x.wav", "No space left on device"),
              "Failed      /in/x.wav: No space left on device");
    EXPECT_EQ(cli::rowLine("Successful", "/in/a.wav"), "Successful  /in/a.wav");
    // Only the escape character turns into "?"; the "[2J" after it is plain text and stays,
    // harmless without its lead-in.
    EXPECT_EQ(cli::rowLine("Failed", "/in/x.wav", "bad\x1b[2J"), "Failed      /in/x.wav: bad?[2J") << "made printable";
}

TEST(JsonEventsTest, AnyFileNameSurvivesAJsonReader)
{
    // One name per kind of trouble: quotes and backslashes that JSON must escape, control
    // characters, letters outside ASCII, and an emoji that takes two UTF-16 units in a QString.
    const QString names[] = {
        QStringLiteral("/in/\"quoted\" and \\back\\slashed.wav"),
        QStringLiteral("/in/line\nbreak\ttab\r\x01\x1b[2J.wav"),
        QStringLiteral("/in/Grieg – Åse’s Tod 死.flac"),
        QStringLiteral("/in/emoji 🎵.ogg"),
    };
    for (const QString& name : names) {
        const QByteArray line = cli::statusEvent(0, name, RowStatus::failed({}));
        // A reader takes one event per line, so a raw newline from a file name would cut the event
        // in two. The event itself carries no line ending either.
        EXPECT_FALSE(line.contains('\n'));
        EXPECT_FALSE(line.contains('\x1b'));
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // Has to stop the test, since after a parse error the document is empty and the comparison
        // below would only report a misleading empty name.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_EQ(document.object().value(QLatin1String("fileName")).toString(), name);
    }
}

struct SummaryCase {
    const char* name;
    QList<cli::RowResult> rows;
    int notAdded;
    // Copied into RunSummary::stopped. It is separate from the rows because a run can be
    // interrupted after its last row ended well.
    bool interrupted;
    cli::ExitStatus status;
    const char* line;
};

// A default RowStatus{} stands for a row the run never got to, counted as "not converted". A row
// stopped midway gets its own "stopped" count in this line and leaves Failed at 0, unlike in the
// JSON event, where it adds to "failed".
const SummaryCase kSummaryCases[] = {
    {"AllSuccessful", {{"/a", RowStatus::successful()}, {"/b", RowStatus::successful()}}, 0, false, cli::kExitSuccess,
     "Finished: 2 Successful, 0 Failed; output folder: /out"},
    {"OneFailed", {{"/a", RowStatus::successful()}, {"/b", RowStatus::failed({})}}, 0, false, cli::kExitSomeFailed,
     "Finished: 1 Successful, 1 Failed; output folder: /out"},
    {"OneNotAdded", {{"/a", RowStatus::successful()}}, 1, false, cli::kExitSomeFailed,
     "Finished: 1 Successful, 0 Failed, 1 not added; output folder: /out"},
    {"NothingAdded", {}, 2, false, cli::kExitSomeFailed, "Finished: 0 Successful, 0 Failed, 2 not added; output folder: /out"},
    {"Interrupted", {{"/a", RowStatus::successful()}, {"/b", RowStatus::failed({})}, {"/c", RowStatus{}}, {"/d", RowStatus{}}}, 0, true, cli::kExitInterrupted,
     "Interrupted: 1 Successful, 1 Failed, 2 not converted; output folder: /out"},
    {"InterruptedMidRow", {{"/a", RowStatus::successful()}, {"/b", RowStatus::stoppedMidway()}, {"/c", RowStatus{}}}, 0, true,
     cli::kExitInterrupted, "Interrupted: 1 Successful, 0 Failed, 1 stopped, 1 not converted; output folder: /out"},
    {"InterruptedAfterEveryRowSucceeded", {{"/a", RowStatus::successful()}}, 0, true, cli::kExitInterrupted,
     "Interrupted: 1 Successful, 0 Failed; output folder: /out"},
};

// Has to sit in the same namespace as SummaryCase, where googletest finds it by argument-dependent
// lookup; otherwise a failure would show the parameter as raw bytes.
void PrintTo(const SummaryCase& c, std::ostream* os)
{
    *os << c.line;
}

class SummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryTest, GivesTheExitStatusAndTheLastLine)
{
    const SummaryCase& c = GetParam();
    encoding::RunSummary summary = counted(c.rows);
    summary.notAdded = c.notAdded;
    summary.stopped = c.interrupted;
    // Interruption outranks the other outcomes: the Interrupted case has a failed row and still
    // expects kExitInterrupted, and so does the one whose only row succeeded.
    EXPECT_EQ(cli::exitStatus(summary), c.status);
    // Successful and Failed are printed even at zero, while the not added, stopped and not
    // converted parts appear only when they count something.
    EXPECT_EQ(cli::summaryLine(summary, QStringLiteral("/out")), QString::fromUtf8(c.line));
}

// The names become part of the test names, so they must be unique within the table and made of
// letters and digits without spaces.
INSTANTIATE_TEST_SUITE_P(Runs, SummaryTest, ::testing::ValuesIn(kSummaryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HumanTextTest, FileNamesCannotSteerTheTerminal)
{
    EXPECT_EQ(cli::printable(QStringLiteral("a\x1b[2Jb\nc\rd\x7f\u009be")), QStringLiteral("a?[2Jb?c?d??e"));
    EXPECT_EQ(cli::rowLine(QStringLiteral("Failed"), QStringLiteral("/in/x\ny.wav")),
              QStringLiteral("Failed      /in/x?y.wav"));
    EXPECT_EQ(cli::rowLine(QStringLiteral("Successful"), QStringLiteral("/in/a.wav")),
              QStringLiteral("Successful  /in/a.wav"));
}

TEST(HumanTextTest, ElidingKeepsBothEndsWithinTheColumns)
{
    EXPECT_EQ(cli::elideMiddle(QStringLiteral("short.wav"), 20), QStringLiteral("short.wav"));
    // Of 9 columns the ellipsis takes one and the other 8 are shared evenly: "abcd" from the front
    // and ".wav" from the back, so the extension survives.
    EXPECT_EQ(cli::elideMiddle(QStringLiteral("abcdefghijklmnop.wav"), 9), QStringLiteral("abcd….wav"));
    EXPECT_EQ(cli::displayWidth(cli::elideMiddle(QStringLiteral("abcdefghijklmnop.wav"), 9)), 9);
    // With no columns there is no room even for the ellipsis, so the result is empty.
    EXPECT_EQ(cli::elideMiddle(QStringLiteral("abc"), 0), QString());
}

TEST(HumanTextTest, TheLiveLineFitsTheTerminal)
{
    cli::LiveState state;
    state.rows = 5;
    state.successful = 1;
    state.failed = 1;
    // Counted from zero, while the line counts from one: row 2 of 5 shows as "3/5".
    state.currentRow = 2;
    state.currentTitle = QStringLiteral("a rather long title of a track.flac");
    state.percent = QStringLiteral("41%");
    EXPECT_EQ(cli::liveLine(state, 200), QStringLiteral("3/5  41%  a rather long title of a track.flac  (1 Successful, 1 Failed)"));
    // The full line is 71 columns wide: 10 for position and percent, 35 for the title, 2 spaces
    // and 24 for the counts. It fits in 79, and at 50 the title has to shrink to keep the counts
    // whole. Below 50 only the width limit is checked.
    for (int columns : {79, 50, 40, 20, 5}) {
        const QString line = cli::liveLine(state, columns);
        EXPECT_LE(cli::displayWidth(line), columns) << line.toStdString();
        if (columns >= 50) {
            EXPECT_TRUE(line.endsWith(QLatin1String("(1 Successful, 1 Failed)"))) << line.toStdString();
        }
    }
    // -1 means no row is converting. The leading number is then the count of ended rows, 1 + 1 =
    // 2, and the title and percent still held in the state are left out.
    state.currentRow = -1;
    EXPECT_EQ(cli::liveLine(state, 80), QStringLiteral("2/5  (1 Successful, 1 Failed)"));
    state.stopping = true;
    EXPECT_EQ(cli::liveLine(state, 80), QStringLiteral("Stopping…  (1 Successful, 1 Failed)"));
    // Adding files takes precedence over everything else: stopping is still true from the step
    // before, yet neither it nor the counts show. These steps build on one another, so their order
    // matters.
    state.addingDone = 12;
    state.addingTotal = 500;
    EXPECT_EQ(cli::liveLine(state, 80), QStringLiteral("Adding files: 12/500"));
}

TEST(HumanTextTest, WithSeveralRowsAtOnceTheLiveLineKeepsToTheFirstAndCountsTheOthers)
{
    cli::LiveState state;
    state.rows = 5;
    state.currentRow = 1;
    state.currentTitle = QStringLiteral("b.wav");
    state.percent = QStringLiteral("41%");
    // Includes the row being shown, so 3 converting rows give "+2" after the percent.
    state.converting = 3;
    EXPECT_EQ(cli::liveLine(state, 200), QStringLiteral("2/5  41% +2  b.wav  (0 Successful, 0 Failed)"));

    char* buffer = nullptr;
    size_t size = 0;
    // The stream updates buffer and size only on a flush or close, and may move the buffer as it
    // grows. Hence the fflush before each look and the fresh use of both variables each time.
    std::FILE* out = ::open_memstream(&buffer, &size);
    {
        // The inner scope ends the report's life before fclose, so it cannot outlive the stream it
        // writes to.
        cli::HumanReport report(out, out, true);
        FileEntry a(QStringLiteral("/in/a.wav"), nullptr);
        FileEntry b(QStringLiteral("/in/b.wav"), nullptr);
        report.runStarted(2, QStringLiteral("/out"));
        report.statusChanged(0, a, RowStatus::converting(10));
        report.statusChanged(1, b, RowStatus::converting(20));
        // Not visible yet because row 0 holds the line, but it has to be remembered: once row 0
        // ends, the line shows row 1 at this 30% without another report from it.
        report.statusChanged(1, b, RowStatus::converting(30));
        std::fflush(out);
        // Earlier redraws remain in the stream, so only the end of the text tells what the live
        // line currently says.
        EXPECT_TRUE(QByteArray(buffer, static_cast<qsizetype>(size)).endsWith("1/2  10% +1  a.wav  (0 Successful, 0 Failed)"))
            << "the first row stays on the line while the second reports";
        // Ending the shown row leaves a permanent line with a newline, then hands the live line to
        // row 1. With one row left converting, the "+1" disappears.
        report.statusChanged(0, a, RowStatus::successful());
        std::fflush(out);
        const QByteArray text(buffer, static_cast<qsizetype>(size));
        EXPECT_TRUE(text.contains("Successful  /in/a.wav\n"));
        EXPECT_TRUE(text.endsWith("2/2  30%  b.wav  (1 Successful, 0 Failed)")) << text.toStdString();
    }
    // Closing comes first because it may still update buffer; the memory then belongs to the
    // caller and is released with free.
    std::fclose(out);
    std::free(buffer);
}

TEST(HumanTextTest, AFirstSignalIsNamedWithWhatWouldEndTheRunAtOnce)
{
    // The way out offered depends on what is still there: after SIGHUP the terminal is gone, so
    // Ctrl-C is not suggested.
    const std::pair<int, const char*> cases[] = {
        {SIGINT, "larkwave-cli: stopping the run (Ctrl-C); a second Ctrl-C ends at once"},
        {SIGTERM, "larkwave-cli: stopping the run (SIGTERM); a second SIGTERM or Ctrl-C ends at once"},
        {SIGHUP, "larkwave-cli: stopping the run (SIGHUP: the terminal went away); SIGTERM ends at once"},
        {SIGPIPE, "larkwave-cli: stopping the run (SIGPIPE: the reader of the output went away); SIGTERM or Ctrl-C "
                  "ends at once"},
    };
    for (const auto& [signal, line] : cases)
        EXPECT_EQ(cli::stoppingLine(signal), QString::fromUtf8(line)) << sigabbrev_np(signal);
}

// Event files as records and shards leave them, each a few lines of --json.
struct EventSummaryCase {
    const char* name;
    // The contents of each file, not its path; the test hands out the names.
    QList<QByteArray> files;
    const char* counts; // successful failed skipped notConverted notAdded
    cli::ExitStatus exit;
    // Null leaves the rows unchecked.
    const char* firstRow = nullptr; // "fileName|status|reason or warning"
    int problems = 0;
};

void PrintTo(const EventSummaryCase& c, std::ostream* os)
{
    *os << c.name;
}

// Objects in one source file are initialised in order of definition, so these pieces must stay
// above the table that joins them. The "\n" is a separate literal because inside a raw string it
// would be a backslash and an n.
const QByteArray kAdded = R"({"event":"added","row":0,"fileName":"/in/a.wav","fileTitle":"a.wav","duration":2})" "\n";
const QByteArray kEnded = R"({"event":"status","row":0,"fileName":"/in/a.wav","status":"Successful","warning":"the source ended at 0:01 of 0:02"})" "\n"
                          R"({"event":"finished","outputDir":"/out/A","successful":1,"failed":0,"skipped":0,"rows":[{"fileName":"/in/a.wav","status":"Successful","warning":"the source ended at 0:01 of 0:02"}]})" "\n";
// Same source as kAdded but another output folder, so the retry cases show that ends are matched
// by fileName.
const QByteArray kFailed = R"({"event":"added","row":0,"fileName":"/in/a.wav","fileTitle":"a.wav","duration":2})" "\n"
                           R"({"event":"finished","outputDir":"/out/B","successful":0,"failed":1,"skipped":0,"rows":[{"fileName":"/in/a.wav","status":"Failed","reason":"No space left on device"}]})" "\n";
const QByteArray kOther = R"({"event":"notAdded","fileName":"/in/x.wav","reason":"cannotOpen","error":"Permission denied"})" "\n"
                          R"({"event":"finished","outputDir":"/out","successful":0,"failed":0,"skipped":0,"rows":[]})" "\n";

// A success beats a failure of the same source in either file order. A run cut off in the middle
// of its last line is no problem but leaves its row unconverted. For the stopped run, the event's
// own "failed":1 is not taken over: the stopped row appears in none of the five counts, and only
// /in/b.wav is not converted.
const EventSummaryCase kEventSummaryCases[] = {
    {"AWarningGoesWithItsSuccess", {kAdded + kEnded}, "1 0 0 0 0", cli::kExitSuccess,
     "/in/a.wav|Successful|the source ended at 0:01 of 0:02"},
    {"AFailureFailsTheWhole", {kFailed}, "0 1 0 0 0", cli::kExitSomeFailed, "/in/a.wav|Failed|No space left on device"},
    {"ARetryThatSucceededCountsWhateverTheOrder", {kAdded + kEnded, kFailed}, "1 0 0 0 0", cli::kExitSuccess},
    {"AndTheOtherWayRound", {kFailed, kAdded + kEnded}, "1 0 0 0 0", cli::kExitSuccess},
    {"AFileNotAddedOnceHoweverManySharesSayIt", {kOther, kOther, kAdded + kEnded}, "1 0 0 0 1", cli::kExitSomeFailed},
    {"ARunKilledBeforeItsEndLeavesItsRowUnconverted",
     {kAdded + R"({"event":"status","row":0,"fileName":"/in/a.wav","status":"41%"})" "\n" R"({"event":"sta)"}, "0 0 0 1 0",
     cli::kExitSomeFailed, "/in/a.wav|41%|its events in one end before it did"},
    {"AStoppedRunIsAnInterruptedOne",
     {R"({"event":"finished","outputDir":"/out","successful":0,"failed":1,"skipped":0,"rows":[{"fileName":"/in/a.wav","status":"Failed","reason":"stopped"},{"fileName":"/in/b.wav","status":""}]})" "\n"},
     "0 0 0 1 0", cli::kExitInterrupted},
    {"AFileThatIsNoEventFile", {"not an event\n" + kAdded + kEnded}, "1 0 0 0 0", cli::kExitSomeFailed, nullptr, 1},
    {"AnEmptyFile", {""}, "0 0 0 0 0", cli::kExitSomeFailed, nullptr, 1},
};

class EventSummaryTest : public ::testing::TestWithParam<EventSummaryCase> {};

TEST_P(EventSummaryTest, CountsEachSourceOnceByItsBestEnd)
{
    const EventSummaryCase& c = GetParam();
    QList<cli::EventFile> files;
    // A case can hold at most three files, one per name here. The names reach the messages: "its
    // events in one end before it did" refers to the first.
    const char* names[] = {"one", "two", "three"};
    for (qsizetype i = 0; i < c.files.size(); ++i)
        files.append({QLatin1String(names[i]), c.files.at(i)});
    const cli::EventSummary result = cli::summarizeEventFiles(files);
    const encoding::RunSummary& s = result.summary;
    EXPECT_EQ(QStringLiteral("%1 %2 %3 %4 %5").arg(s.successful).arg(s.failed).arg(s.skipped).arg(s.notConverted()).arg(s.notAdded),
              QLatin1String(c.counts));
    // exitStatus sees only the summary, not the problems, so a would-be success with problems is
    // raised to kExitSomeFailed. An interrupted or failed result keeps its own status.
    EXPECT_EQ(cli::exitStatus(s) == cli::kExitSuccess && !result.problems.isEmpty() ? cli::kExitSomeFailed
                                                                                     : cli::exitStatus(s),
              c.exit);
    EXPECT_EQ(result.problems.size(), c.problems) << result.problems.join(" | ").toStdString();
    if (c.firstRow) {
        // first() must not be called on an empty list, so the test ends here if there are no rows.
        ASSERT_FALSE(result.rows.isEmpty());
        const cli::RowResult& row = result.rows.first();
        // The third part comes from warning() for a successful row and from reason for any other,
        // which includes the unfinished row at 41%.
        EXPECT_EQ(row.fileName + "|" + row.status.text() + "|"
                      + (row.status.state == RowStatus::State::Successful ? row.status.warning() : row.status.reason),
                  QLatin1String(c.firstRow));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, EventSummaryTest, ::testing::ValuesIn(kEventSummaryCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
