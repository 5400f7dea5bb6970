// Cutting a child's output into lines: chunks come cut anywhere, lines and characters go out whole.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace encoding {

// Lines end at "\n" or "\r" (ffmpeg ends its running report with a bare "\r", so "\r\n" gives one
// empty line more, which readers skip). The unfinished end of a chunk waits for the next one, so a
// line, and a UTF-8 character in it, may be cut between chunks anywhere. Bytes that are not UTF-8
// become replacement characters. A line that never ends is kept as its first kMaxLineBytes bytes.
class LineSplitter {
public:
    static constexpr qsizetype kMaxLineBytes = 4096;
    using LineHandler = std::function<void(const QString& line)>;

    // Hands every line that chunk finishes to handler, in order.
    void feed(const QByteArray& chunk, const LineHandler& handler);
    // At the end of the stream: the unfinished last line, if any, as a line of its own.
    void finish(const LineHandler& handler);

private:
    QByteArray pending_;
};

} // namespace encoding
