// Human output. The live line is redrawn with a carriage return and blanks only, so it works on
// any terminal, and it is kept narrower than the terminal so that it never wraps.
#include "cli/HumanReport.h"

#include "app/FileEntry.h"

#include <QStringList>

#include <algorithm>

#include <sys/ioctl.h>
#include <unistd.h>
#include <csignal>
#include <cwchar>

namespace cli {

namespace {

// Covers the codes below the space, DEL (0x7f) and the range 0x80 to 0x9f, which holds 0x9b, a
// one-character start of an escape sequence on some terminals. 0xa0, the no-break space, is the
// first one let through.
bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// Must agree with printable(): a control character takes the one column of its "?", where
// wcwidth() would give -1, or 0 for NUL.
int charWidth(char32_t c)
{
    if (isControl(c))
        return 1; // shown as "?"
    const int width = ::wcwidth(static_cast<wchar_t>(c));
    // Unknown to the locale (say, a C locale): assume one column, the common case.
    return width < 0 ? 1 : width;
}

// elideMiddle() sets aside exactly one column for this, so anything put in its place must be one
// column wide.
const QString kEllipsis = QStringLiteral("…");

// A code point above 0xffff becomes a surrogate pair here. Looping over code points and converting
// each this way never cuts such a pair in half.
QString fromCodePoint(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

} // namespace

QString printable(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const uint c : text.toUcs4())
        out.append(isControl(c) ? QStringLiteral("?") : fromCodePoint(c));
    return out;
}

int displayWidth(const QString& text)
{
    int width = 0;
    for (const uint c : text.toUcs4())
        width += charWidth(c);
    return width;
}

// Splits the room left beside the ellipsis between both ends, the head getting the odd column.
// "abcdefghijkl" in 8 columns: room 7, head 4, tail 3, so "abcd…jkl".
QString elideMiddle(const QString& text, int columns)
{
    if (displayWidth(text) <= columns)
        return text;
    // Reached on a terminal one column wide, since redrawLive() passes one less than the width.
    // Not even the ellipsis fits.
    if (columns <= 0)
        return {};
    const QList<uint> chars = text.toUcs4();
    const int room = columns - 1; // for the ellipsis
    const int headRoom = (room + 1) / 2;
    const int tailRoom = room - headRoom;

    QString head;
    int used = 0;
    qsizetype front = 0;
    // Stops at the first character that does not fit. A wide one that needs two columns when one
    // is left is dropped, so the result can be narrower than columns. Combining marks take no
    // column and stay with their letter.
    for (; front < chars.size() && used + charWidth(chars.at(front)) <= headRoom; ++front) {
        used += charWidth(chars.at(front));
        head.append(fromCodePoint(chars.at(front)));
    }
    QString tail;
    used = 0;
    // The bound at front keeps the tail from repeating characters the head already took.
    for (qsizetype back = chars.size() - 1; back >= front && used + charWidth(chars.at(back)) <= tailRoom; --back) {
        used += charWidth(chars.at(back));
        tail.prepend(fromCodePoint(chars.at(back)));
    }
    return head + kEllipsis + tail;
}

// The status is padded to 10 columns and two blanks follow, so "Failed" and "Successful" both put
// the name at the same column. A longer status is not cut; it moves the name to the right.
QString rowLine(const QString& status, const QString& fileName, const QString& note)
{
    const QString line = status.leftJustified(10) + QStringLiteral("  ") + printable(fileName);
    return note.isEmpty() ? line : line + QStringLiteral(": ") + printable(note);
}

// Successful and Failed are shown even at zero, the rest only when there are any: 3 converted and
// 1 skipped give "3 Successful, 0 Failed, 1 Skipped". Rows ended by a stop have a count of their
// own here, while the JSON event adds them to "failed".
QString summaryLine(const encoding::RunSummary& summary, const QString& outputDir)
{
    QStringList parts{QStringLiteral("%1 Successful").arg(summary.successful),
                      QStringLiteral("%1 Failed").arg(summary.failed)};
    if (summary.skipped > 0)
        parts << QStringLiteral("%1 Skipped").arg(summary.skipped);
    if (summary.stoppedRows > 0)
        parts << QStringLiteral("%1 stopped").arg(summary.stoppedRows);
    if (summary.tagsUpdated > 0)
        parts << QStringLiteral("%1 Tags updated").arg(summary.tagsUpdated);
    if (summary.moved > 0)
        parts << QStringLiteral("%1 Moved").arg(summary.moved);
    if (summary.removed > 0)
        parts << QStringLiteral("%1 Removed").arg(summary.removed);
    if (summary.notConverted() > 0)
        parts << QStringLiteral("%1 not converted").arg(summary.notConverted());
    if (summary.notAdded > 0)
        parts << QStringLiteral("%1 not added").arg(summary.notAdded);
    return (summary.stopped ? QStringLiteral("Interrupted: ") : QStringLiteral("Finished: "))
        + parts.join(QStringLiteral(", ")) + QStringLiteral("; output folder: ") + printable(outputDir);
}

QString liveLine(const LiveState& state, int columns)
{
    QString totals = QStringLiteral("(%1 Successful, %2 Failed").arg(state.successful).arg(state.failed);
    if (state.skipped > 0)
        totals += QStringLiteral(", %1 Skipped").arg(state.skipped);
    if (state.updated > 0)
        totals += QStringLiteral(", %1 Updated").arg(state.updated);
    totals += QLatin1Char(')');
    // While files are being added this line takes the place of the whole run display; addingDone
    // is -1 when none are.
    if (state.addingDone >= 0)
        return elideMiddle(QStringLiteral("Adding files: %1/%2").arg(state.addingDone).arg(state.addingTotal), columns);
    QString head;
    if (state.stopping)
        head = QStringLiteral("Stopping…");
    else if (state.currentRow >= 0)
        head = QStringLiteral("%1/%2 %3").arg(state.currentRow + 1).arg(state.rows).arg(state.percent, 4);
    else
        head = QStringLiteral("%1/%2").arg(state.successful + state.failed + state.skipped).arg(state.rows);
    // The others being converted at the same time.
    if (!state.stopping && state.currentRow >= 0 && state.converting > 1)
        head += QStringLiteral(" +%1").arg(state.converting - 1);

    QString line = head + QStringLiteral("  ");
    const QString title = printable(state.currentTitle);
    if (state.currentRow >= 0 && !title.isEmpty()) {
        // The title gets what the rest leaves, but never pushes the totals off the line.
        const int room = columns - displayWidth(line) - 2 - displayWidth(totals);
        // With fewer than 8 columns the title is left out altogether.
        if (room >= 8)
            line += elideMiddle(title, room) + QStringLiteral("  ");
    }
    line += totals;
    // The last resort on a terminal too narrow even for the head and the totals, so that the line
    // still cannot wrap.
    return elideMiddle(line, columns);
}

int terminalColumns(int fd)
{
    winsize size{};
    // The call fails when fd is no terminal, and some terminals report a width of 0; both cases
    // fall back to 80.
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// The streams are borrowed: nothing in this class closes them, so they must outlive it.
HumanReport::HumanReport(std::FILE* out, std::FILE* err, bool live)
    : out_(out)
    , err_(err)
    , live_(live)
{
}

void HumanReport::writeLine(std::FILE* stream, const QString& line)
{
    writeOut(stream, line.toUtf8() + '\n');
}

// Must come before any whole line on either stream, since both may go to the same terminal.
// Without a live line the width is 0 and nothing is written, so callers need not check live_.
void HumanReport::clearLive()
{
    // Reading and zeroing in one step makes a second call do nothing, and tells abandoned() that
    // no line is left to move off.
    const int width = liveWidth_.exchange(0);
    if (width == 0)
        return;
    writeOut(out_, '\r' + QByteArray(width, ' ') + '\r');
}

void HumanReport::redrawLive()
{
    if (!live_)
        return;
    // One column short of the edge: writing the last column makes some terminals wrap at once.
    const QString line = liveLine(state_, terminalColumns(::fileno(out_)) - 1);
    const int width = displayWidth(line);
    const int previous = liveWidth_.exchange(width);
    QByteArray bytes = '\r' + line.toUtf8();
    // A shorter line would leave the end of the old one standing. Going from 60 columns to 52 adds
    // 8 blanks over the leftover and 8 backspaces, which bring the cursor back to the end of the
    // text.
    if (previous > width)
        bytes += QByteArray(previous - width, ' ') + QByteArray(previous - width, '\b');
    writeOut(out_, bytes);
}

void HumanReport::adding(qsizetype done, qsizetype total)
{
    if (!live_)
        return;
    // The last call of the adding phase, and also what an empty one (0 of 0) comes to: -1 makes
    // liveLine() show the rows again.
    if (done >= total) {
        state_.addingDone = -1;
        clearLive();
        // The bytes that erase the line hold no newline, so a line-buffered stream would not pass
        // them on by itself.
        std::fflush(out_);
        return;
    }
    state_.addingDone = done;
    state_.addingTotal = total;
    redrawLive();
}

void HumanReport::notAdded(const intake::NotAddedFile& file)
{
    // The line is not drawn again here; it comes back with the next call that redraws it.
    clearLive();
    writeLine(err_, QStringLiteral("larkwave-cli: not added, ") + printable(intake::reasonText(file.reason, file.detail))
                        + QStringLiteral(": ") + printable(file.path));
}

void HumanReport::skipped(const QString& folder, int count)
{
    clearLive();
    // The folder is appended rather than passed to arg(), so a "%1" in its name stays as it is.
    writeLine(err_, QStringLiteral("larkwave-cli: skipped %1 %2 not audio or video in ")
                        .arg(count)
                        .arg(count == 1 ? QStringLiteral("file that is") : QStringLiteral("files that are"))
                        + printable(folder));
}

// Rows count from 0, so row 4 means at least 5 rows. Taking the larger value keeps a total that
// runStarted() has already set.
void HumanReport::added(int row, const FileEntry&)
{
    // A run that takes its rows as they are added counts them as they come.
    state_.rows = std::max(state_.rows, row + 1);
}

void HumanReport::runStarted(int rows, const QString& outputDir)
{
    // Zero means the number is not known yet: the count is then left to added().
    if (rows > 0)
        state_.rows = rows;
    if (!live_)
        return;
    // Over the adding line, which is drawn again below it while files are still being added.
    clearLive();
    // The last two values go in by one arg() call, which fills both places at once, so a "%"
    // followed by a digit in the folder's name is not taken for a place to fill.
    if (rows > 0)
        writeLine(out_, QStringLiteral("Converting %1 %2 to %3")
                            .arg(rows)
                            .arg(rows == 1 ? QStringLiteral("file") : QStringLiteral("files"), printable(outputDir)));
    else
        writeLine(out_, QStringLiteral("Converting the files to %1 as they are added").arg(printable(outputDir)));
    redrawLive();
}

void HumanReport::statusChanged(int row, const FileEntry& entry, const RowStatus& status)
{
    // With several rows at once the first of them is shown, so that the line does not jump
    // from one to another at every report.
    auto showFirstConverting = [&] {
        state_.converting = static_cast<int>(converting_.size());
        // The map is sorted by row, so its first key is the topmost row under way. When it is
        // empty the old title and percentage stay behind, but liveLine() ignores them while
        // currentRow is -1.
        state_.currentRow = converting_.isEmpty() ? -1 : converting_.firstKey();
        if (state_.currentRow >= 0) {
            state_.currentTitle = converting_.first().title;
            state_.percent = converting_.first().percent;
        }
    };
    if (status.isFinished()) {
        // The conditional picks the counter itself, not a copy, and the increment applies to it.
        // Ends other than the three named are counted as updated.
        ++(status.state == RowStatus::State::Successful ? state_.successful
           : status.state == RowStatus::State::Failed   ? state_.failed
           : status.state == RowStatus::State::Skipped  ? state_.skipped
                                                        : state_.updated);
        // Does nothing for a row that ended without ever being reported as converting, such as a
        // skipped one.
        converting_.remove(row);
        showFirstConverting();
        // The order matters: erase the live line, write the finished row in its place, then draw
        // the live line below with the new counts.
        clearLive();
        const bool successful = status.state == RowStatus::State::Successful;
        writeLine(out_, rowLine(status.text(), entry.fileName(), successful ? status.warning() : status.reason));
        redrawLive();
    } else if (status.state == RowStatus::State::Converting) {
        // Each report replaces the row's former entry, so the map holds just the latest
        // percentage.
        converting_.insert(row, {entry.fileTitle(), status.text()});
        showFirstConverting();
        redrawLive();
    }
}

QString stoppingLine(int signal)
{
    QString line = QStringLiteral("larkwave-cli: stopping the run");
    switch (signal) {
    case SIGINT:
        return line + QStringLiteral(" (Ctrl-C); a second Ctrl-C ends at once");
    case SIGTERM:
        return line + QStringLiteral(" (SIGTERM); a second SIGTERM or Ctrl-C ends at once");
    // After these a repeat of the same signal changes nothing: the terminal or the reader is gone.
    case SIGHUP:
        return line + QStringLiteral(" (SIGHUP: the terminal went away); SIGTERM ends at once");
    case SIGPIPE:
        return line + QStringLiteral(" (SIGPIPE: the reader of the output went away); SIGTERM or Ctrl-C ends at once");
    default:
        return line + QStringLiteral("; a second Ctrl-C ends at once");
    }
}

void HumanReport::stopping(int signal)
{
    // Set before the redraw so that the line already says "Stopping…". Nothing sets it back: a
    // stop is final.
    state_.stopping = true;
    clearLive();
    writeLine(err_, stoppingLine(signal));
    redrawLive();
}

void HumanReport::paused()
{
    // Not drawn again until resumed(), so the shell has the terminal to itself during the pause.
    // The width is 0 from here on, so the next drawing does not count on old text.
    clearLive();
    writeLine(err_, QStringLiteral("larkwave-cli: paused (Ctrl-Z), the encoders held where they are; fg or bg goes on"));
}

void HumanReport::resumed()
{
    writeLine(err_, QStringLiteral("larkwave-cli: going on"));
    redrawLive();
}

void HumanReport::finished(const encoding::RunSummary& summary, const QList<RowResult>&, const QString& outputDir)
{
    // The live line is not redrawn afterwards, so the summary stays below the rows, each of which
    // statusChanged() has already written.
    clearLive();
    writeLine(out_, summaryLine(summary, outputDir));
}

void HumanReport::removed(const QString& path)
{
    clearLive();
    writeLine(out_, rowLine(QStringLiteral("Removed"), path, QStringLiteral("its source is gone")));
    redrawLive();
}

void HumanReport::abandoned()
{
    // Straight to the descriptors: the UI thread may be inside stdio, holding its lock.
    if (liveWidth_.load() > 0) {
        // Moves off the live line instead of erasing it. Results of both writes are dropped, as
        // the run is ending anyway.
        [[maybe_unused]] const ssize_t newline = ::write(::fileno(out_), "\n", 1);
    }
    static const char message[] = "larkwave-cli: ended at once\n";
    // The size of the array counts its closing NUL, which must not be written.
    [[maybe_unused]] const ssize_t written = ::write(::fileno(err_), message, sizeof message - 1);
}

} // namespace cli
