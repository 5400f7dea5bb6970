// What the fuzz targets share: a check that names the broken rule and the input, then aborts.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

// libFuzzer saves the input that aborted; the message says which rule it broke.
#define FUZZ_CHECK(condition, what)                                                                 \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "%s:%d: %s\n  (%s)\n", __FILE__, __LINE__, what, #condition);      \
            std::abort();                                                                           \
        }                                                                                           \
    } while (false)

namespace fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

} // namespace fuzz
