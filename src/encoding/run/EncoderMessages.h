// What the encoder said on standard error, kept for the person who asks why a row failed.
#pragma once

#include <QString>
#include <QStringList>

#include <deque>

namespace encoding {

// ffmpeg's running report ("size= … time=00:00:41.20 bitrate= … speed= …"), which says nothing
// about what went wrong.
bool isProgressLine(QStringView line);

// The end of an encoder's messages, line by line without its progress reports: at most kMaxLines
// lines of at most kMaxLineLength characters each, so a chatty encoder costs a bounded amount.
class EncoderMessages {
public:
    static constexpr int kMaxLines = 40;
    static constexpr qsizetype kMaxLineLength = 512;

    // One line as the encoder's line splitter gave it; blank lines and progress reports are left out.
    void addLine(const QString& line);
    QStringList lines() const;
    // The first line that reports a problem, however long ago it came; empty when none did.
    const QString& firstProblem() const { return firstProblem_; }
    // The first line that says the output could not be written. ffmpeg may still exit 0 after
    // one (a full disk while it writes the trailer), leaving a file that is cut short.
    const QString& firstWriteError() const { return firstWriteError_; }

private:
    std::deque<QString> lines_;
    QString firstProblem_;
    QString firstWriteError_;
};

// Whether a message line says that writing the output failed.
bool reportsWriteError(const QString& line);

// A message line without ffmpeg's "[component @ 0x55d…] " context.
QString withoutContext(const QString& line);
// Whether a message line reports a problem (an error, invalid or missing data and the like).
bool reportsProblem(const QString& line);

// A warning line as a sentence for people: damage in the source that the decoder passed over
// ("Header missing", "Packet corrupt (stream = 0, dts = 1234)") reads "The source has damaged
// frames; the MP3 may have a gap." Any other line is given back as it is. The raw line stays in
// the encoder's output for those who want it.
QString warningSentence(const QString& warning);

// The one line that best says why the encoder failed: a system error ("No space left on
// device") or an error of ffmpeg's own ("Invalid data found when processing input") named at the
// end of a line is taken alone; else the last line that reports a problem, without its context.
// Empty when nothing in lines says anything.
QString failureReason(const QStringList& lines);

} // namespace encoding
