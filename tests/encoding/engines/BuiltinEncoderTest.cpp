// The built-in engine against the ffmpeg program: the same MPEG frames, and a row's endings.
#include "encoding/engines/BuiltinEncoder.h"
#include "encoding/engines/FFmpegArguments.h"
#include "encoding/naming/OutputReservation.h"
#include "encoding/run/EncoderMessages.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstring>

// Failures that show the text, not the bytes.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using encoding::BuiltinEnding;
using Outcome = encoding::BuiltinEnding::Outcome;

// The exit code is -1 unless the program ended by itself, so a crash never passes for the success
// code 0.
struct ToolResult {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs one of the real tools to its end and collects both of its output streams. It blocks for up
// to two minutes, and a longer run is recorded as a test failure.
ToolResult runTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(test::realToolPath(tool), arguments);
    // The tool sees the end of its standard input at once, so it can't sit waiting for a key.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000)) << tool.toStdString();
    // QProcess gives a meaningful exit code only after a normal exit, so the status is looked at
    // first.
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

// Builds the lavfi input: one sine per channel, joined by "|", at 330 Hz plus 110 Hz for each
// further channel. Stereo gets 330 and 440 Hz, and the sixth channel of 5.1 gets 880 Hz. At 44100
// Hz the 2.3 s are 101430 samples, about 88.05 MP3 frames of 1152, so the encoder also has to
// finish a partly filled frame.
QStringList tones(int channels, int rate, const char* layout)
{
    QStringList expressions;
    for (int c = 0; c < channels; ++c)
        expressions << QStringLiteral("0.4*sin(%1*2*PI*t)").arg(330 + 110 * c);
    return {"-f", "lavfi", "-i",
            QStringLiteral("aevalsrc=%1:c=%2:s=%3:d=2.3").arg(expressions.join('|'), QLatin1String(layout)).arg(rate)};
}

// The extension in file decides the container ffmpeg writes. Some kinds share a file name, such as
// wav16 and wav8kMono, so two of those made in one folder would overwrite each other.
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

// An unknown name fails the test but still returns the first kind, because the caller needs a
// valid reference.
const SourceKind& sourceKind(const QString& name)
{
    for (const SourceKind& kind : kSources) {
        if (name == QLatin1String(kind.name))
            return kind;
    }
    ADD_FAILURE() << "no source " << name.toStdString();
    return kSources[0];
}

// Writes the named source into folder and returns its path. A file already there under that name
// is replaced because of -y.
QString makeSource(const QString& folder, const QString& kindName)
{
    const SourceKind& kind = sourceKind(kindName);
    const QString path = folder + "/" + kind.file;
    const ToolResult made = runTool("ffmpeg", QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"}
                                                 + kind.arguments + QStringList{path});
    EXPECT_EQ(made.exitCode, 0) << made.errors.toStdString();
    return path;
}

// Turns a label from the case table into settings. Each branch changes only what its label names,
// and the rest stays at the defaults, so "-ac 1" is otherwise a default encode.
EncoderSettings settingsNamed(const QString& name)
{
    EncoderSettings settings;
    if (name == "VBR Highest") {
        settings.curQuality = EncoderSettings::Quality::Highest;
    } else if (name == "VBR Low") {
        settings.curQuality = EncoderSettings::Quality::Low;
    } else if (name.startsWith("CBR ")) {
        settings.isVBR = false;
        // Skips the four characters of "CBR ", so "CBR 128000" gives 128000.
        settings.curBitrate = name.mid(4).toInt();
    } else if (name == "-ar 22050") {
        settings.curSampleRate = 22050;
    } else if (name == "-ac 1") {
        settings.curChannel = 1;
    } else if (name == "-ar 22050 -ac 1") {
        settings.curSampleRate = 22050;
        settings.curChannel = 1;
    } else {
        ADD_FAILURE() << "no settings " << name.toStdString();
    }
    return settings;
}

// The file without its ID3 tags: an ID3v2 tag at the start (with its footer, if any) and an
// ID3v1 tag at the end. What is left is the MPEG audio frames, the Xing/LAME frame first.
QByteArray mpegFrames(QByteArray bytes)
{
    // An ID3v2 header is ten bytes long; a shorter file can't hold one, and reading its size bytes
    // would run past the end.
    if (bytes.size() >= 10 && bytes.startsWith("ID3")) {
        // char may be signed, so the detour through unsigned char keeps a byte of 0x80 or more
        // from becoming a huge quint32.
        const auto b = [&](int i) { return static_cast<quint32>(static_cast<unsigned char>(bytes.at(i))); };
        // The tag's size is stored with seven bits in each byte. Bytes 0, 0, 2, 1 mean 2 * 128 + 1
        // = 257, not 513.
        quint32 size = (b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9);
        // The stored size leaves out the ten-byte header, and also the ten-byte footer that flag
        // 0x10 announces.
        size += 10;
        if (b(5) & 0x10)
            size += 10;
        bytes.remove(0, size);
    }
    // An ID3v1 tag is exactly the last 128 bytes and begins with "TAG".
    if (bytes.size() >= 128 && bytes.mid(bytes.size() - 128, 3) == "TAG")
        bytes.chop(128);
    return bytes;
}

// A file that can't be opened reads as empty, so a caller comparing two files should first know
// that one of them has content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The program as the program engine starts it, on a partial file of the same name; before the
// source, what inputOptions adds.
ToolResult programEncode(const QString& source, const EncoderSettings& settings, const QString& output,
                         const QStringList& inputOptions = {})
{
    const QString partial = encoding::partialPath(output);
    encoding::EngineJob job;
    job.sourcePath = source;
    job.targetPath = partial;
    job.settings = settings;
    // The command comes from the same function the program engine uses, so a change to its
    // arguments changes what the built-in engine is measured against.
    const encoding::EncoderCommand command = encoding::encoderCommand(QStringLiteral("ffmpeg"), job);
    // ffmpeg applies an option to the next file named after it, so inputOptions must come before
    // the -i that opens command.arguments.
    const ToolResult result = runTool("ffmpeg", QStringList{"-nostdin"} + inputOptions + command.arguments);
    // QFile::rename refuses to replace an existing file, so an earlier output has to go first.
    QFile::remove(output);
    QFile::rename(partial, output);
    return result;
}

// What one encode reported through its callbacks. The callbacks keep a plain pointer to it, so it
// must outlive the encode.
struct Heard {
    QStringList messages;
    QList<double> progress;
};

BuiltinEnding builtinEncode(const QString& source, const EncoderSettings& settings, const QString& output,
                            Heard* heard = nullptr, std::function<bool()> stop = {})
{
    encoding::BuiltinJob job;
    job.sourcePath = source;
    job.partialPath = output;
    job.settings = settings;
    // Without a Heard both callbacks stay unset, and the engine has to manage without them.
    if (heard) {
        job.message = [heard](const QString& line) { heard->messages.append(line); };
        job.progress = [heard](double seconds) { heard->progress.append(seconds); };
    }
    job.stopRequested = std::move(stop);
    // The engine is given a partial file that already exists, so an empty one is made here. An
    // existing output is left alone, which lets a test put a link in its place beforehand.
    if (!QFile::exists(output)) {
        QFile reserved(output);
        EXPECT_TRUE(reserved.open(QIODevice::WriteOnly));
    }
    return encoding::encodeBuiltin(job);
}

// Where two byte strings first differ, for a message.
qsizetype firstDifference(const QByteArray& a, const QByteArray& b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a.at(i) != b.at(i))
            return i;
    }
    // No difference in the common part: the result is the shorter length, which is where the
    // longer string goes on, or the full length if both are equal.
    return common;
}

// A time as the program's report writes it: hours, minutes, seconds and hundredths, cut short.
QString timeText(double seconds)
{
    // The cast cuts and does not round: 83.457 s becomes 8345 hundredths and then 00:01:23.45.
    const qint64 hundredths = static_cast<qint64>(seconds * 100);
    return QString::asprintf("%02lld:%02lld:%02lld.%02lld", hundredths / 360000, hundredths / 6000 % 60,
                             hundredths / 100 % 60, hundredths % 100);
}

// Takes the last report because ffmpeg writes many during a run. The value starts five characters
// after the "t" of "time=" and is eleven long, as in 00:01:23.45. Without any report the result is
// a null string, which no timeText equals.
QString lastReportedTime(const QByteArray& errors)
{
    const qsizetype at = errors.lastIndexOf("time=");
    return at < 0 ? QString() : QString::fromLatin1(errors.mid(at + 5, 11));
}

// Both members are labels, looked up by sourceKind and settingsNamed when the test runs; a
// misspelt one fails there.
struct IdentityCase {
    const char* source;
    const char* settings;
};

// GoogleTest prints a parameter with this operator; without it a failure would show the bytes of
// two pointers.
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

// Each case gets its own environment, so the fixed file names inside it don't collide.
class BuiltinIdentityTest : public ::testing::TestWithParam<IdentityCase> {
protected:
    test::TestEnvironment env;
};

// Encodes one source with the program and with the built-in engine, then compares the frames, the
// messages and the final time. Tags are stripped first, so only the audio has to match.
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
    // The check goes one way only: the program's error output also holds its progress reports,
    // which the engine passes on as numbers instead.
    for (const QString& line : heard.messages)
        EXPECT_TRUE(programSaid.contains(encoding::withoutContext(line))) << line.toStdString();

    const QByteArray expected = mpegFrames(readAll(env.root() + "/program.mp3"));
    const QByteArray actual = mpegFrames(readAll(env.root() + "/builtin.mp3"));
    // Two unreadable files would both be empty and so equal; this makes sure there is real audio
    // to compare.
    ASSERT_GT(expected.size(), 1000);
    // Comparing inside EXPECT_TRUE keeps GoogleTest from printing both files in full, and the
    // message gives the place where they part.
    EXPECT_TRUE(actual == expected) << "sizes " << actual.size() << " and " << expected.size()
                                    << ", first difference at byte " << firstDifference(actual, expected);
    EXPECT_FALSE(readAll(env.root() + "/builtin.mp3").startsWith("ID3")) << "the run writes the tag";

    // The percentages follow the program's: its last report and the engine's last time agree.
    ASSERT_FALSE(heard.progress.isEmpty());
    // Compared as text because the program's time is already cut to hundredths, so the engine's
    // double has to be cut the same way.
    EXPECT_EQ(timeText(heard.progress.last()), lastReportedTime(program.errors));
    // Time never runs backwards, though the same value may be reported twice.
    EXPECT_TRUE(std::is_sorted(heard.progress.begin(), heard.progress.end()));
}

INSTANTIATE_TEST_SUITE_P(Sources, BuiltinIdentityTest, ::testing::ValuesIn(kIdentityCases),
                         [](const ::testing::TestParamInfo<IdentityCase>& info) {
                             QString name = QString("%1_%2").arg(info.param.source, info.param.settings);
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique. "wav16_-ar 22050" becomes
                             // "wav16__ar_22050".
                             for (QChar& ch : name) {
                                 if (!ch.isLetterOrNumber())
                                     ch = '_';
                             }
                             return name.toStdString();
                         });

// A copy of path with bytes from..to overwritten by a pattern that is no part of any format.
QString damaged(const QString& path, double from, double to, const QString& name)
{
    QByteArray bytes = readAll(path);
    // from and to are fractions of the file's size: 0.4 and 0.45 on 1000 bytes overwrite bytes 400
    // to 449. The pattern depends only on the position, so each run damages a file in the same
    // way.
    for (qsizetype i = static_cast<qsizetype>(bytes.size() * from); i < static_cast<qsizetype>(bytes.size() * to); ++i)
        bytes[i] = static_cast<char>((i * 7) & 0xff);
    // The copy lies beside the original, which stays intact for other uses.
    const QString copy = QFileInfo(path).path() + "/" + name;
    QFile file(copy);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return copy;
}

class BuiltinEncoderTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    // Only the path; builtinEncode creates the file.
    QString output() const { return env.root() + "/out.mp3"; }
};

// The program decodes FLAC on several threads, which conceal damage in their own way (and report
// none of it); the engine decodes a lane's row on the lane's thread, as the program does with
// "-threads 1", and hears each error.
TEST_F(BuiltinEncoderTest, ADamagedSourceIsEncodedAsTheProgramOnOneThreadEncodesItAndSaysWhatWasWrong)
{
    // The damage starts well behind the header, so the file still opens and the errors come up
    // during decoding.
    const QString source = damaged(makeSource(env.root(), "flac51"), 0.4, 0.45, "damaged.flac");
    const ToolResult program = programEncode(source, EncoderSettings{}, env.root() + "/program.mp3", {"-threads", "1"});
    ASSERT_EQ(program.exitCode, 0);
    Heard heard;
    const BuiltinEnding ending = builtinEncode(source, EncoderSettings{}, output(), &heard);

    EXPECT_EQ(ending.outcome, Outcome::Succeeded);
    EXPECT_TRUE(mpegFrames(readAll(output())) == mpegFrames(readAll(env.root() + "/program.mp3")));
    encoding::EncoderMessages messages;
    for (const QString& line : heard.messages)
        messages.addLine(line);
    EXPECT_FALSE(messages.mostTellingProblem().isEmpty()) << "the row succeeds with a warning";
    // value(0) gives an empty string when nothing was heard, where an index would be out of range.
    EXPECT_TRUE(QString::fromUtf8(program.errors).contains(encoding::withoutContext(heard.messages.value(0))))
        << heard.messages.join('\n').toStdString();
}

// The source is a function because the table is built before any test has a folder; the file is
// made once the case runs. The reason must match in full and is empty for a success.
struct EndingCase {
    const char* name;
    std::function<QString(const QString& folder)> source;
    Outcome outcome;
    const char* reason;
};

std::ostream& operator<<(std::ostream& os, const EndingCase& c) { return os << c.name; }

const EndingCase kEndingCases[] = {
    {"a missing source", [](const QString& folder) { return folder + "/gone.wav"; }, Outcome::Failed,
     "No such file or directory"},
    {"a file that is no media",
     [](const QString& folder) {
         QFile file(folder + "/notes.wav");
         EXPECT_TRUE(file.open(QIODevice::WriteOnly));
         file.write("just some words, not a sound\n");
         // The QFile is destroyed on return, which flushes and closes it, so the text is on disk
         // before the encoder opens the path.
         return file.fileName();
     },
     Outcome::Failed, "Invalid data found when processing input"},
    {"a film without sound",
     [](const QString& folder) {
         // testsrc gives pictures only, so the file is valid media that has no stream to encode.
         const QString path = folder + "/silent.mkv";
         EXPECT_EQ(runTool("ffmpeg", {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=d=1:s=64x48",
                                      "-y", path}).exitCode, 0);
         return path;
     },
     Outcome::Failed, "the source has no audio stream"},
    // The program writes an MP3 without audio, and says so, rather than fail: so does the engine.
    {"a source whose audio is all damaged",
     [](const QString& folder) { return damaged(makeSource(folder, "wav16"), 0.0005, 1.0, "noise.wav"); },
     Outcome::Succeeded, ""},
};

class BuiltinEndingTest : public ::testing::TestWithParam<EndingCase> {
protected:
    test::TestEnvironment env;
};

TEST_P(BuiltinEndingTest, EndsAsTheRowShows)
{
    const EndingCase& c = GetParam();
    const QString source = c.source(env.root());
    Heard heard;
    const BuiltinEnding ending = builtinEncode(source, EncoderSettings{}, env.root() + "/out.mp3", &heard);
    EXPECT_EQ(ending.outcome, c.outcome) << heard.messages.join('\n').toStdString();
    // A null QString equals an empty one, so a success may leave its reason unset.
    EXPECT_EQ(ending.reason, QString::fromUtf8(c.reason));
    // The missing audio stream is left out of this comparison. For the other failures,
    // failureReason must find in the message lines the same words the ending carries.
    if (c.outcome == Outcome::Failed && ending.reason != "the source has no audio stream") {
        // The lines say it as the program's do, for the row's message window.
        EXPECT_EQ(encoding::failureReason(heard.messages), ending.reason) << heard.messages.join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, BuiltinEndingTest, ::testing::ValuesIn(kEndingCases),
                         [](const ::testing::TestParamInfo<EndingCase>& info) {
                             QString name = QString::fromUtf8(info.param.name);
                             for (QChar& ch : name) {
                                 if (!ch.isLetterOrNumber())
                                     ch = '_';
                             }
                             return name.toStdString();
                         });

TEST_F(BuiltinEncoderTest, AFullDiskFailsTheRowWithTheSystemsWords)
{
    const QString source = makeSource(env.root(), "wav16");
    // Every write to /dev/full fails with ENOSPC, as on a full disk; it seeks as a file does.
    ASSERT_TRUE(QFile::link("/dev/full", output()));
    Heard heard;
    // builtinEncode sees that the link's target exists and makes no file of its own, so the engine
    // writes through the link to the device.
    const BuiltinEnding ending = builtinEncode(source, EncoderSettings{}, output(), &heard);
    EXPECT_EQ(ending.outcome, Outcome::Failed);
    EXPECT_EQ(ending.reason, "No space left on device");
    encoding::EncoderMessages messages;
    for (const QString& line : heard.messages)
        messages.addLine(line);
    // The system's text is 23 characters long; whatever the line says before it is not compared.
    EXPECT_EQ(messages.firstWriteError().right(23), "No space left on device") << heard.messages.join('\n').toStdString();
}

// Stops a long encode from its own progress callback, then starts the same job again with the stop
// already set.
TEST_F(BuiltinEncoderTest, StopEndsTheEncodeBetweenFrames)
{
    const QString source = env.root() + "/long.wav";
    ASSERT_EQ(runTool("ffmpeg", {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=d=600", "-y", source})
                  .exitCode,
              0);
    Heard heard;
    std::atomic<bool> stop{false};
    // The job is filled in by hand because its progress callback must also raise the stop, which
    // builtinEncode has no way to do.
    encoding::BuiltinJob job;
    job.sourcePath = source;
    job.partialPath = output();
    job.progress = [&](double seconds) {
        heard.progress.append(seconds);
        if (seconds >= 2)
            stop = true;
    };
    job.stopRequested = [&] { return stop.load(); };
    // Creates the empty partial file; the temporary QFile closes it again at the end of the
    // statement.
    QFile(output()).open(QIODevice::WriteOnly);

    const BuiltinEnding ending = encoding::encodeBuiltin(job);
    EXPECT_EQ(ending.outcome, Outcome::Stopped);
    EXPECT_TRUE(ending.reason.isEmpty());
    ASSERT_FALSE(heard.progress.isEmpty());
    // The stop is raised at the first report of 2 s or more, so the limit of 4 leaves some room
    // for audio already under way.
    EXPECT_LT(heard.progress.last(), 4) << "ten minutes of audio, stopped after two seconds of it";

    stop = true;
    // Clears the first run's reports, so that any entry found below must come from the second.
    heard.progress.clear();
    EXPECT_EQ(encoding::encodeBuiltin(job).outcome, Outcome::Stopped) << "a stop before the start";
    EXPECT_TRUE(heard.progress.isEmpty());
}

// One damaged and five intact sources are encoded at the same time. A message that reached the
// wrong thread would show up in a list that has to stay empty.
TEST_F(BuiltinEncoderTest, EncodesOnSeveralThreadsAtOnceEachHearingItsOwnMessages)
{
    const QString clean = makeSource(env.root(), "wav16");
    const QString broken = damaged(makeSource(env.root(), "flac51"), 0.4, 0.45, "damaged.flac");
    const QString expected = env.root() + "/expected.mp3";
    // The reference comes from the same engine running alone, so whole files can be compared
    // below, not just their frames.
    ASSERT_EQ(builtinEncode(clean, EncoderSettings{}, expected).outcome, Outcome::Succeeded);

    constexpr int kThreads = 6;
    // Both vectors get their full size before any thread starts. Each thread then writes only its
    // own element, and nothing is reallocated under it.
    std::vector<Heard> heard(kThreads);
    std::vector<BuiltinEnding> endings(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value because the loop goes on changing it; what is captured by
        // reference outlives the joins.
        threads.emplace_back([&, i] {
            endings[i] = builtinEncode(i == 0 ? broken : clean, EncoderSettings{},
                                       env.root() + QString("/out%1.mp3").arg(i), &heard[i]);
        });
    }
    // The results may be read only after the joins.
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_FALSE(heard[0].messages.isEmpty());
    // Starts at 1, since thread 0 had the damaged source and is expected to have messages.
    for (int i = 1; i < kThreads; ++i) {
        EXPECT_EQ(endings[i].outcome, Outcome::Succeeded);
        EXPECT_THAT(heard[i].messages, ::testing::IsEmpty()) << "thread " << i;
        EXPECT_TRUE(readAll(env.root() + QString("/out%1.mp3").arg(i)) == readAll(expected)) << "thread " << i;
    }
}

} // namespace
