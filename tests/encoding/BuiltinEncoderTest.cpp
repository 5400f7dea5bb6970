// The built-in engine against the ffmpeg program: the same MPEG frames, and a row's endings.
#include "encoding/BuiltinEncoder.h"
#include "encoding/EncoderMessages.h"
#include "encoding/FFmpegArguments.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace {

using encoding::BuiltinEnding;
using Outcome = encoding::BuiltinEnding::Outcome;

// An exit code of -1 stands for a run that did not end normally, so a check against 0 fails for a
// crash as well as for an error code.
struct ToolResult {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs the tool to its end and collects both output streams. A failed wait is recorded without
// stopping the test, so callers still check the exit code.
ToolResult runTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(test::realToolPath(tool), arguments);
    // Closing the tool's standard input gives it an end of file, so a tool that reads from it
    // cannot sit waiting for input.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000)) << tool.toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// Sources made by the real ffmpeg: a few seconds of tones, a different one in each channel where
// there are several, so that a mix-down shows.
struct SourceKind {
    const char* name;
    const char* file;
    QStringList arguments; // the input and encoding arguments before the output path
};

// Builds the input arguments for ffmpeg's aevalsrc, with one sine expression per channel joined by
// '|'. Channel c gets 330 + 110 * c Hz, so stereo has 330 and 440 and six channels run from 330 to
// 880. The layout has to have as many channels as the count asks for.
QStringList tones(int channels, int rate, const char* layout)
{
    QStringList expressions;
    for (int c = 0; c < channels; ++c)
        expressions << QStringLiteral("0.4*sin(%1*2*PI*t)").arg(330 + 110 * c);
    return {"-f", "lavfi", "-i",
            QStringLiteral("aevalsrc=%1:c=%2:s=%3:d=2.3").arg(expressions.join('|'), QLatin1String(layout)).arg(rate)};
}

// The name is the key that the identity cases use, and it also becomes part of the test's name.
// Two kinds may share a file name, since a test makes just one source in its folder.
const SourceKind kSources[] = {
    {"wav16", "a.wav", tones(2, 44100, "stereo") + QStringList{"-c:a", "pcm_s16le"}},
    {"flac24at96k", "a.flac", tones(2, 96000, "stereo") + QStringList{"-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24"}},
    {"vorbis", "a.ogg", tones(2, 44100, "stereo") + QStringList{"-c:a", "libvorbis"}},
    {"opus", "a.opus", tones(2, 48000, "stereo") + QStringList{"-c:a", "libopus"}},
    {"aac", "a.m4a", tones(2, 44100, "stereo") + QStringList{"-c:a", "aac"}},
    {"mp3", "a.mp3", tones(2, 44100, "stereo") + QStringList{"-c:a", "libmp3lame", "-q:a", "4"}},
    {"flac51", "a.flac", tones(6, 48000, "5.1") + QStringList{"-c:a", "flac"}},
    {"wav8kMono", "a.wav", tones(1, 8000, "mono") + QStringList{"-c:a", "pcm_s16le"}},
};

// An unknown name records a failure and yields the first entry, so the caller gets a valid
// reference while the test still fails.
const SourceKind& sourceKind(const QString& name)
{
    for (const SourceKind& kind : kSources) {
        if (name == QLatin1String(kind.name))
            return kind;
    }
    ADD_FAILURE() << "no source " << name.toStdString();
    return kSources[0];
}

QString makeSource(const QString& folder, const QString& kindName)
{
    const SourceKind& kind = sourceKind(kindName);
    const QString path = folder + "/" + kind.file;
    const ToolResult made = runTool("ffmpeg", QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"}
                                                 + kind.arguments + QStringList{path});
    EXPECT_EQ(made.exitCode, 0) << made.errors.toStdString();
    return path;
}

// Changes just the fields that the name speaks of and leaves the others at the defaults of
// EncoderSettings. The names are those in the identity cases, so a new one there needs a branch
// here.
EncoderSettings settingsNamed(const QString& name)
{
    EncoderSettings settings;
    if (name == "VBR Highest") {
        settings.curQuality = "Highest";
    } else if (name == "VBR Low") {
        settings.curQuality = "Low";
    } else if (name.startsWith("CBR ")) {
        settings.isVBR = false;
        // What follows the four characters "CBR " is the bitrate: "CBR 128000" gives "128000".
        settings.curBitrate = name.mid(4);
    } else if (name == "-ar 22050") {
        settings.curSampleRate = "22050";
    } else if (name == "-ac 1") {
        settings.curChannel = "1";
    } else if (name == "-ar 22050 -ac 1") {
        settings.curSampleRate = "22050";
        settings.curChannel = "1";
    } else {
        ADD_FAILURE() << "no settings " << name.toStdString();
    }
    return settings;
}

// The file without its ID3 tags: an ID3v2 tag at the start (with its footer, if any) and an
// ID3v1 tag at the end. What is left is the MPEG audio frames, the Xing/LAME frame first.
QByteArray mpegFrames(QByteArray bytes)
{
    if (bytes.size() >= 10 && bytes.startsWith("ID3")) {
        // The cast through unsigned char keeps bytes above 127 from turning into huge values by
        // sign extension.
        const auto b = [&](int i) { return static_cast<quint32>(static_cast<unsigned char>(bytes.at(i))); };
        // An ID3v2 size has seven bits in each of its four bytes and leaves out the ten-byte
        // header. Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so 267 bytes go when there is no
        // footer.
        quint32 size = (b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9);
        size += 10;
        if (b(5) & 0x10)
            size += 10;
        bytes.remove(0, size);
    }
    // An ID3v1 tag is a fixed block of 128 bytes that begins with "TAG", so it is looked for at
    // exactly that distance from the end.
    if (bytes.size() >= 128 && bytes.mid(bytes.size() - 128, 3) == "TAG")
        bytes.chop(128);
    return bytes;
}

// A file that cannot be opened reads as empty, which the test's size check catches for the
// program's output.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The program as the program engine starts it, on a partial file of the same name.
ToolResult programEncode(const QString& source, const EncoderSettings& settings, const QString& output)
{
    const encoding::EncoderCommand command = encoding::encoderCommand(source, settings, output);
    const ToolResult result = runTool("ffmpeg", QStringList{"-nostdin"} + command.arguments);
    // QFile::rename does not replace an existing file, so an earlier output has to go first.
    QFile::remove(output);
    QFile::rename(command.partialPath, output);
    return result;
}

// Filled by the callbacks that builtinEncode sets, so it has to outlive that call.
struct Heard {
    QStringList messages;
    QList<double> progress;
};

// Runs the engine directly on the output path, with no rename afterwards as in programEncode.
// Without a Heard the message and progress callbacks stay unset, and so does the stop callback by
// default.
BuiltinEnding builtinEncode(const QString& source, const EncoderSettings& settings, const QString& output,
                            Heard* heard = nullptr, std::function<bool()> stop = {})
{
    encoding::BuiltinJob job;
    job.sourcePath = source;
    job.partialPath = output;
    job.settings = settings;
    if (heard) {
        job.message = [heard](const QString& line) { heard->messages.append(line); };
        job.progress = [heard](double seconds) { heard->progress.append(seconds); };
    }
    job.stopRequested = std::move(stop);
    // The engine is given a partial file that already exists: an empty one is made here if there
    // is none, and closed before the run starts. An existing file keeps its content until then.
    if (!QFile::exists(output)) {
        QFile reserved(output);
        EXPECT_TRUE(reserved.open(QIODevice::WriteOnly));
    }
    return encoding::encodeBuiltin(job);
}

// Where two byte strings first differ, for a message.
qsizetype firstDifference(const QByteArray& a, const QByteArray& b)
{
    // When one string is the start of the other, the answer is the shorter length: "abc" and
    // "abcd" give 3.
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a.at(i) != b.at(i))
            return i;
    }
    return common;
}

// Both fields are lookup keys, the first for sourceKind and the second for settingsNamed.
struct IdentityCase {
    const char* source;
    const char* settings;
};

// GoogleTest uses this to print the parameter of a case in its messages.
std::ostream& operator<<(std::ostream& os, const IdentityCase& c) { return os << c.source << " with " << c.settings; }

// Every source with the defaults, every setting on the 16-bit WAV, and the settings that make the
// filters work (resampling, mixing down, both) on the sources where they do the most.
const IdentityCase kIdentityCases[] = {
    {"wav16", "VBR Highest"},
    {"wav16", "VBR Low"},
    {"wav16", "CBR 128000"},
    {"wav16", "CBR 320000"},
    {"wav16", "-ar 22050"},
    {"wav16", "-ac 1"},
    {"flac24at96k", "VBR Highest"},
    {"flac24at96k", "CBR 320000"},
    {"flac24at96k", "-ar 22050"},
    {"vorbis", "VBR Highest"},
    {"vorbis", "-ac 1"},
    {"opus", "VBR Highest"},
    {"opus", "CBR 128000"},
    {"aac", "VBR Low"},
    {"aac", "-ar 22050"},
    {"mp3", "VBR Highest"},
    {"mp3", "CBR 128000"},
    {"flac51", "VBR Highest"},
    {"flac51", "-ac 1"},
    {"flac51", "-ar 22050 -ac 1"},
    {"wav8kMono", "VBR Highest"},
    {"wav8kMono", "CBR 320000"},
    {"wav8kMono", "-ar 22050"},
};

// GoogleTest builds a new fixture for each case, so every case has its own environment.
class BuiltinIdentityTest : public ::testing::TestWithParam<IdentityCase> {
protected:
    test::TestEnvironment env;
};

// Both engines encode the same source file with the same settings, and the results are compared
// after mpegFrames has taken the tags off. The fatal checks come first, since a comparison means
// nothing if either run failed.
TEST_P(BuiltinIdentityTest, WritesTheProgramsMpegFramesByteForByte)
{
    const IdentityCase& c = GetParam();
    const QString source = makeSource(env.root(), c.source);
    const EncoderSettings settings = settingsNamed(c.settings);

    const ToolResult program = programEncode(source, settings, env.root() + "/program.mp3");
    ASSERT_EQ(program.exitCode, 0) << program.errors.toStdString();
    Heard heard;
    const BuiltinEnding ending = builtinEncode(source, settings, env.root() + "/builtin.mp3", &heard);
    ASSERT_EQ(ending.outcome, Outcome::Succeeded) << ending.reason.toStdString();
    // What the libraries said is what the program showed of them.
    const QString programSaid = QString::fromUtf8(program.errors);
    // Each line from the built-in run has to occur somewhere in the program's error output. The
    // program may say more, and the order is not compared.
    for (const QString& line : heard.messages)
        EXPECT_TRUE(programSaid.contains(encoding::withoutContext(line))) << line.toStdString();

    const QByteArray expected = mpegFrames(readAll(env.root() + "/program.mp3"));
    const QByteArray actual = mpegFrames(readAll(env.root() + "/builtin.mp3"));
    // Two unreadable files would both be empty and compare equal, so the expected frames must have
    // a real size first.
    ASSERT_GT(expected.size(), 1000);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both files whole; the sizes and
    // the first differing byte are shown instead.
    EXPECT_TRUE(actual == expected) << "sizes " << actual.size() << " and " << expected.size()
                                    << ", first difference at byte " << firstDifference(actual, expected);
    // This looks at the raw file, because mpegFrames would have removed a leading tag and hidden
    // it from the comparison.
    EXPECT_FALSE(readAll(env.root() + "/builtin.mp3").startsWith("ID3")) << "the run writes the tag";
}

INSTANTIATE_TEST_SUITE_P(Sources, BuiltinIdentityTest, ::testing::ValuesIn(kIdentityCases),
                         [](const ::testing::TestParamInfo<IdentityCase>& info) {
                             // GoogleTest takes only letters, digits and underscores in a test
                             // name, so other characters become underscores: "wav16" with "-ar
                             // 22050" gives "wav16__ar_22050". The names must also stay unique, so
                             // a source and settings pair may be listed once.
                             QString name = QString("%1_%2").arg(info.param.source, info.param.settings);
                             for (QChar& ch : name) {
                                 if (!ch.isLetterOrNumber())
                                     ch = '_';
                             }
                             return name.toStdString();
                         });

} // namespace
