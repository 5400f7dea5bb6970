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
    // The line that best tells what went wrong in a run that still ended well, however long ago it
    // came; empty when no line reported a problem. Damage the decoder reported comes before any
    // other problem, and the muxer's and encoder's complaints about time stamps, which only follow
    // from damage, come last; among equals the first one wins.
    const QString& mostTellingProblem() const;
    // The first line that says the output could not be written. ffmpeg may still exit 0 after
    // one (a full disk while it writes the trailer), leaving a file that is cut short.
    const QString& firstWriteError() const { return firstWriteError_; }

private:
    std::deque<QString> lines_;
    // The first problem of each kind, the most telling kind first.
    QString problems_[3];
    QString firstWriteError_;
};

// Whether a message line says that writing the output failed.
bool reportsWriteError(const QString& line);

// A message line without ffmpeg's "[component @ 0x55d…] " context.
QString withoutContext(const QString& line);
// Whether a message line reports a problem (an error, invalid or missing data and the like).
bool reportsProblem(const QString& line);

// Whether a message line reports damage in the source that the decoder ran into ("invalid
// residual", "Header missing", "decode_frame() failed").
bool reportsDamage(const QString& line);

// A warning line as a sentence for people: damage in the source that the decoder passed over
// ("Header missing", "Packet corrupt (stream = 0, dts = 1234)") reads "The source has damaged
// frames; the MP3 may have a gap.", time stamps that go backwards (frames the demuxer dropped)
// say that the timing jumps. Any other line is given back as it is. The raw line stays in the
// encoder's output for those who want it.
QString warningSentence(const QString& warning);
// Each part of a row's warnings as a sentence of its own: worded as warningSentence words it,
// with a capital and a full stop ("The source ended at 0:23 of 0:30.").
QStringList warningSentences(const QStringList& warnings);

// The one line that best says why the encoder failed: a system error ("No space left on
// device") or an error of ffmpeg's own ("Invalid data found when processing input") named at the
// end of a line is taken alone; else the last line that reports a problem, without its context.
// Empty when nothing in lines says anything.
QString failureReason(const QStringList& lines);

// A failure's reason as a sentence for people, for the common ones: "Decoder (codec none) not
// found for input stream #0:0" reads "The file's audio is in a format ffmpeg cannot decode.", a
// full disk, a file gone, a source with no audio say so. Any other reason is given back as it is.
QString reasonSentence(const QString& reason);

} // namespace encoding
