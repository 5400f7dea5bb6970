// Writing to standard output and remembering when that failed.
#include "cli/RunReport.h"

#include <cerrno>
#include <unistd.h>

namespace cli {

bool writeWhole(std::FILE* stream, const QByteArray& bytes)
{
    errno = 0;
    const size_t written = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    const bool flushed = std::fflush(stream) == 0;
    if (written == static_cast<size_t>(bytes.size()) && flushed && !std::ferror(stream))
        return true;
    if (errno == 0)
        errno = EIO;
    // A later write gets its own chance: a full disk may have room again.
    std::clearerr(stream);
    return false;
}

void RunReport::noteOutputError(int error)
{
    int none = 0;
    outputError_.compare_exchange_strong(none, error != 0 ? error : EIO);
}

void RunReport::writeOut(std::FILE* stream, const QByteArray& bytes)
{
    if (!writeWhole(stream, bytes) && (::fileno(stream) == STDOUT_FILENO || stream == notedStream_))
        noteOutputError(errno);
}

} // namespace cli
