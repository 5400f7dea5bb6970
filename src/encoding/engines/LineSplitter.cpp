// Cutting a child's output into lines.
#include "encoding/engines/LineSplitter.h"

namespace encoding {

void LineSplitter::feed(const QByteArray& chunk, const LineHandler& handler)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        const char c = chunk.at(i);
        if (c != '\n' && c != '\r')
            continue;
        if (pending_.size() < kMaxLineBytes)
            pending_ += chunk.mid(start, std::min(i - start, kMaxLineBytes - pending_.size()));
        // Decoded only now that the line is whole: a character cut at a chunk's edge is joined first.
        const QString line = QString::fromUtf8(pending_);
        pending_.clear();
        start = i + 1;
        handler(line);
    }
    if (pending_.size() < kMaxLineBytes)
        pending_ += chunk.mid(start, std::min(chunk.size() - start, kMaxLineBytes - pending_.size()));
}

void LineSplitter::finish(const LineHandler& handler)
{
    if (pending_.isEmpty())
        return;
    const QString line = QString::fromUtf8(pending_);
    pending_.clear();
    handler(line);
}

} // namespace encoding
