// Which engine encodes a run's rows: the ffmpeg program, or FFmpeg's libraries inside Larkwave.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace encoding {

enum class EngineChoice {
    // A process per row: the default, as a source that crashes a decoder takes only that
    // process with it.
    Program,
    // The libraries on the lane's thread: no process to start, so many short files go faster.
    Builtin,
};

// The names the setting "Encoder" and larkwave-cli's --engine use.
inline const QString kProgramEngineName = QStringLiteral("ffmpeg");
inline const QString kBuiltinEngineName = QStringLiteral("builtin");

inline QString engineName(EngineChoice engine)
{
    return engine == EngineChoice::Builtin ? kBuiltinEngineName : kProgramEngineName;
}

// The engine a name stands for, without regard to case or surrounding blanks; nullopt for any
// other text.
inline std::optional<EngineChoice> engineNamed(const QString& name)
{
    const QString text = name.trimmed();
    if (text.compare(kBuiltinEngineName, Qt::CaseInsensitive) == 0)
        return EngineChoice::Builtin;
    if (text.compare(kProgramEngineName, Qt::CaseInsensitive) == 0)
        return EngineChoice::Program;
    return std::nullopt;
}

// The stored "Encoder": the program unless it names the built-in engine.
inline EngineChoice storedEngine(const std::optional<QString>& stored)
{
    return stored ? engineNamed(*stored).value_or(EngineChoice::Program) : EngineChoice::Program;
}

} // namespace encoding
