// Adding files with the real mediainfo, on audio the real ffmpeg generates for the test.
#include "intake/DurationProbe.h"
#include "intake/LibraryProbe.h"
#include "platform/Task.h"
#include "support/FakeRoles.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

// Takes generated audio through the whole path of adding files, from an open panel, a drop or a
// direct call to the rows and lengths in the list, with mediainfo and ffprobe really run. The
// fixture pairs those tools with a controller wired to a fake application and table, so a test
// makes its files, queues the panel's answer or fills in a drop, and then reads back names and
// lengths. The last test leaves the controller aside and compares the two ways of probing, by
// separate programs and by the library inside the process, on one set of files.
class IntakeEndToEndTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    std::unique_ptr<test::WiredController> c;

    void SetUp() override
    {
        env.useRealTool(QStringLiteral("mediainfo"));
        env.useRealTool(QStringLiteral("ffprobe"));
        c = std::make_unique<test::WiredController>();
    }

    // A sine tone of the given length; low sample rates keep the hour-long file small.
    QString generate(const QString& name, const QString& seconds, int sampleRate, const QString& codec)
    {
        const QString path = env.root() + QStringLiteral("/media/") + name;
        // ffmpeg makes no folders, so an empty file is written first to have the folder there. The
        // -y below lets ffmpeg replace it without asking.
        env.writeFile(path);
        QProcess ffmpeg;
        // ffmpeg reports errors on standard error. Merging the streams puts that text into the
        // failure message below.
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        // The arguments go as a list with no shell between, so names with quotes, blanks or a
        // dollar sign reach ffmpeg unchanged.
        ffmpeg.start(test::realToolPath(QStringLiteral("ffmpeg")),
                     {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      QStringLiteral("sine=frequency=440:duration=%1:sample_rate=%2").arg(seconds).arg(sampleRate),
                      "-c:a", codec, path});
        // The checks here are EXPECT and not ASSERT because a fatal assertion can be used only in
        // a function that returns nothing. After a failure the path is still returned and the test
        // goes on.
        EXPECT_TRUE(ffmpeg.waitForFinished(120000)) << "ffmpeg hung";
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAll().toStdString();
        return path;
    }

    // The lengths come in the order of the controller's list, so they line up with fileNames()
    // entry by entry.
    QList<qint64> lengths() const
    {
        QList<qint64> seconds;
        for (const FileEntryPtr& entry : (*c)->arrayData)
            seconds.append(entry->item()->nLength());
        return seconds;
    }
};

TEST_F(IntakeEndToEndTest, TheDialogAddsWhatMediainfoCanMeasure)
{
    // One byte a sample at 1000 samples a second keeps 3725 seconds to about 3.7 MB.
    const QString hour = generate(QStringLiteral("long.wav"), QStringLiteral("3725"), 1000, QStringLiteral("pcm_u8"));
    const QString odd = generate(QStringLiteral("a b 'c' \"d\" $e; `f` (1).wav"), QStringLiteral("45.12"), 8000,
                                 QStringLiteral("pcm_s16le"));
    const QString flac = generate(QStringLiteral("three.flac"), QStringLiteral("225"), 8000, QStringLiteral("flac"));
    const QString brief = generate(QStringLiteral("brief.wav"), QStringLiteral("0.5"), 8000, QStringLiteral("pcm_s16le"));
    const QString text = env.writeFile(env.root() + QStringLiteral("/media/notes.txt"), "not audio\n");

    // The text file stands second, so the three files after it show that the dialog passes over
    // what it cannot measure and carries on. The answer is queued first because LoadFiles asks the
    // panel for it.
    c->application.openPanelAnswers.push_back({platform::OpenPanel::kOK, {hour, text, odd, flac, brief}});
    (*c)->LoadFiles();

    EXPECT_EQ(c->fileNames(), QStringList({hour, odd, flac, brief}));
    EXPECT_EQ(lengths(), QList<qint64>({3725, 45, 225, 1})) << "an hour keeps its seconds; half a second rounds up";
    EXPECT_EQ(c->tableView.rows, 4);

    // Left for a person to look at: the duration lines of whichever probe ended last, whole (none
    // for the text file).
    QFile scratch(env.dataHome() + QStringLiteral("/Larkwave/tmp/mediainfo"));
    ASSERT_TRUE(scratch.open(QIODevice::ReadOnly));
    const QByteArray lines = scratch.readAll();
    EXPECT_TRUE(lines.isEmpty() || (lines.startsWith("Duration/String") && lines.endsWith("\n"))) << lines.toStdString();
}

TEST_F(IntakeEndToEndTest, ADropStopsAtTheFirstFileMediainfoCannotMeasure)
{
    const QString first = generate(QStringLiteral("A.wav"), QStringLiteral("45.12"), 8000, QStringLiteral("pcm_s16le"));
    const QString text = env.writeFile(env.root() + QStringLiteral("/media/b.txt"), "not audio\n");
    const QString third = generate(QStringLiteral("c.flac"), QStringLiteral("225"), 8000, QStringLiteral("flac"));

    // Counted beforehand because setting up may already have reloaded the table. Only the
    // difference matters.
    const int reloads = c->tableView.reloads;
    test::FakeDraggingInfo info;
    // c.flac is named first in the drop and yet is not added: A.wav is taken first, b.txt ends the
    // run, and c.flac is never added.
    info.filenames = QStringList{third, text, first};
    // The drop counts as accepted even though it stopped partway, since A.wav did go in.
    EXPECT_TRUE((*c)->acceptDrop(c->tableView, info, 0, platform::DropOperation::Above));

    EXPECT_EQ(c->fileNames(), QStringList{first});
    EXPECT_EQ(lengths(), QList<qint64>{45});
    // One reload for the whole drop, not one for each file.
    EXPECT_EQ(c->tableView.reloads, reloads + 1);
}

TEST_F(IntakeEndToEndTest, AFolderOfMp3sWithoutAFrameTableIsTimedByTheirPackets)
{
    // VBR MP3s written without a Xing header: mediainfo gives no duration for a steady tone and a
    // guess minutes off for one that starts quiet; ffprobe's packets give both right.
    const QString album = env.root() + QStringLiteral("/media/Album");
    const QString tone = album + QStringLiteral("/CD1/01 tone.mp3");
    const QString noise = album + QStringLiteral("/02 noise.mp3");
    // Writing these empty files first makes the album folder and CD1 inside it, which ffmpeg would
    // not do.
    env.writeFile(tone);
    env.writeFile(noise);
    // Both files last 120 seconds. The second is silenced for its first 5 seconds, which makes the
    // start of the file a poor sample for guessing the length of the rest.
    const QStringList encodings[] = {
        {"-f", "lavfi", "-i", "sine=frequency=440:duration=120:sample_rate=8000", "-c:a", "libmp3lame", "-q:a", "4",
         "-write_xing", "0", tone},
        {"-f", "lavfi", "-i", "anoisesrc=duration=120:amplitude=0.5:sample_rate=8000", "-af",
         "volume=enable='lt(t,5)':volume=0", "-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0", noise},
    };
    for (const QStringList& arguments : encodings) {
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        ffmpeg.start(test::realToolPath(QStringLiteral("ffmpeg")), QStringList{"-nostdin", "-loglevel", "error", "-y"} + arguments);
        // These checks are fatal: without both files the names and lengths expected below would
        // mean nothing.
        ASSERT_TRUE(ffmpeg.waitForFinished(120000));
        ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAll().toStdString();
    }
    env.writeFile(album + QStringLiteral("/cover.txt"), "not audio\n");
    // The leading dot hides this file from the folder walk. With the text file above it makes up
    // the two counts of one that the result gives for the album.
    env.writeFile(album + QStringLiteral("/.03 hidden.mp3"), "not probed\n");

    // Results are gathered in a list, not a single variable, so that a second call of the handler
    // would be noticed.
    QList<intake::AddingResult> finished;
    (*c)->setAddingFinished([&](const intake::AddingResult& result) { finished.append(result); });
    c->application.openPanelAnswers.push_back({platform::OpenPanel::kOK, {album}});
    (*c)->LoadFiles();

    EXPECT_EQ(c->fileNames(), QStringList({noise, tone})) << "path order: \"02 noise\" before \"CD1/\"";
    EXPECT_EQ(lengths(), QList<qint64>({120, 120}));
    // Fatal, because front() on an empty list is undefined.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.front().skipped, QList<intake::SkippedInFolder>({{album, 1, 1}}));
}

TEST_F(IntakeEndToEndTest, ANameThatIsNotUtf8IsReportedAsSuch)
{
    // The file is made under a plain name and renamed afterwards, because generate() takes a
    // QString, which cannot hold the lone byte of the final name.
    const QString wav = generate(QStringLiteral("plain.wav"), QStringLiteral("2"), 8000, QStringLiteral("pcm_s16le"));
    const QByteArray latin1 = QFile::encodeName(env.root()) + "/media/caf\xe9.wav";
    // Renaming by raw bytes puts the odd name on disk without decoding it on the way.
    ASSERT_EQ(::rename(QFile::encodeName(wav).constData(), latin1.constData()), 0);

    // As a file manager's drop or a folder walk hands it over: decoded, the byte lost.
    const intake::AddingResult result = (*c)->AddSourceFiles({QFile::decodeName(latin1)}, false);
    // The file is refused with a reason of its own, so the user learns that the name is at fault
    // and not the audio.
    ASSERT_EQ(result.notAdded.size(), 1);
    EXPECT_EQ(result.notAdded.front().reason, intake::NotAddedReason::NameNotUtf8);
    EXPECT_EQ(intake::reasonText(result.notAdded.front().reason), "its name is not valid UTF-8; rename it to convert it");
}

TEST_F(IntakeEndToEndTest, MediaInfoLibInTheProcessTimesEveryFileAsTheProgramsDo)
{
    // Each kind of file the two ways meet: the report alone, a report minutes off or silent that
    // the packets mend, and files with no duration at all.
    const QString sine = QStringLiteral("sine=frequency=440:duration=%1:sample_rate=%2");
    // Lengths are filled in by two arg() calls, the first for %1 and the second for %2. The
    // seconds expected in the table are rounded to the nearest: 12.7 gives 13, 33.3 gives 33 and
    // 14.5 gives 15.
    const struct {
        const char* name;
        std::optional<qint64> seconds; // what both ways give
        QStringList arguments; // to ffmpeg, before the output; empty for a file written as text
        QByteArray contents = {};
    } corpus[] = {
        {"pcm.wav", 45, {"-f", "lavfi", "-i", sine.arg(45.12).arg(8000), "-c:a", "pcm_s16le"}},
        {"hour.wav", 3725, {"-f", "lavfi", "-i", sine.arg(3725).arg(1000), "-c:a", "pcm_u8"}},
        {"half a second.wav", 1, {"-f", "lavfi", "-i", sine.arg(0.5).arg(8000)}},
        {"three.flac", 225, {"-f", "lavfi", "-i", sine.arg(225).arg(8000)}},
        {"cbr.mp3", 61, {"-f", "lavfi", "-i", sine.arg(61).arg(8000), "-b:a", "32k"}},
        {"vbr.mp3", 61, {"-f", "lavfi", "-i", sine.arg(61).arg(8000), "-q:a", "4"}},
        {"vbr no table.mp3", 120, {"-f", "lavfi", "-i", sine.arg(120).arg(8000), "-q:a", "4", "-write_xing", "0"}},
        {"quiet start.mp3", 120,
         {"-f", "lavfi", "-i", "anoisesrc=duration=120:amplitude=0.5:sample_rate=8000", "-af",
          "volume=enable='lt(t,5)':volume=0", "-q:a", "2", "-write_xing", "0"}},
        {"vorbis.ogg", 33, {"-f", "lavfi", "-i", sine.arg(33.3).arg(8000), "-c:a", "libvorbis"}},
        {"opus.opus", 13, {"-f", "lavfi", "-i", sine.arg(12.7).arg(48000), "-c:a", "libopus", "-b:a", "16k"}},
        {"aac.m4a", 19, {"-f", "lavfi", "-i", sine.arg(19.4).arg(8000), "-c:a", "aac"}},
        {"alac.m4a", 8, {"-f", "lavfi", "-i", sine.arg(7.6).arg(8000), "-c:a", "alac"}},
        {"wma.wma", 15, {"-f", "lavfi", "-i", sine.arg(14.5).arg(22050), "-c:a", "wmav2"}},
        {"aiff.aiff", 8, {"-f", "lavfi", "-i", sine.arg(8.2).arg(8000)}},
        {"matroska.mka", 10, {"-f", "lavfi", "-i", sine.arg(9.9).arg(8000), "-c:a", "flac"}},
        {"ac3.ac3", 6, {"-f", "lavfi", "-i", sine.arg(5.5).arg(48000)}},
        {"mp2.mp2", 7, {"-f", "lavfi", "-i", sine.arg(6.6).arg(32000)}},
        {"wavpack.wv", 4, {"-f", "lavfi", "-i", sine.arg(4.4).arg(8000)}},
        {"tta.tta", 3, {"-f", "lavfi", "-i", sine.arg(3.3).arg(8000)}},
        {"film.mp4", 4,
         {"-f", "lavfi", "-i", "testsrc=duration=4:size=64x48:rate=5", "-f", "lavfi", "-i", sine.arg(4).arg(8000),
          "-c:v", "mpeg4", "-c:a", "aac", "-shortest"}},
        {"notes.txt", std::nullopt, {}, "not audio\n"},
        {"empty.wav", std::nullopt, {}, ""},
        {"cut.flac", std::nullopt, {}, "fLaC\0\0\0\x22"},
    };
    intake::ProbeTools programs;
    programs.mediainfo = test::realToolPath(QStringLiteral("mediainfo"));
    programs.ffprobe = test::realToolPath(QStringLiteral("ffprobe"));
    // A copy with the same tool paths, so inProcess is the one thing that differs between the two
    // ways.
    intake::ProbeTools library = programs;
    library.inProcess = true;
    for (const auto& file : corpus) {
        SCOPED_TRACE(file.name);
        const QString path = env.root() + QStringLiteral("/media/") + QString::fromUtf8(file.name);
        // For the text cases this is the file under test. For the others it is an empty file that
        // makes the folder and is then replaced by ffmpeg.
        env.writeFile(path, file.contents);
        if (!file.arguments.isEmpty()) {
            QProcess ffmpeg;
            ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
            ffmpeg.start(test::realToolPath(QStringLiteral("ffmpeg")),
                         QStringList{"-nostdin", "-loglevel", "error", "-y"} + file.arguments + QStringList{path});
            ASSERT_TRUE(ffmpeg.waitForFinished(120000));
            ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAll().toStdString();
        }
        // These options ask for the full report with raw field names, the form in which the label
        // "Duration/String" appears.
        const QByteArray printed
            = platform::runToEnd(programs.mediainfo, {QStringLiteral("--Full"), QStringLiteral("--Language=raw"), path}).output;
        const QByteArray read = intake::libraryReport(path);
        // The reports are compared by what the probe reads from them and not byte by byte, so
        // other fields may differ without failing the test.
        EXPECT_EQ(intake::reportSeconds(read), intake::reportSeconds(printed));
        EXPECT_EQ(intake::durationLines(read), intake::durationLines(printed));
        EXPECT_EQ(intake::reportHasMediaStream(read), intake::reportHasMediaStream(printed));

        const intake::ProbeOutcome byPrograms = intake::probeFile(programs, path);
        const intake::ProbeOutcome inProcess = intake::probeFile(library, path);
        // The programs are held to the table and the library to the programs, so a failure tells
        // which side moved.
        EXPECT_EQ(byPrograms.seconds, file.seconds);
        EXPECT_EQ(inProcess.seconds, byPrograms.seconds);
        EXPECT_EQ(inProcess.mediaSeen, byPrograms.mediaSeen);
        // Two empty results would compare equal even if one came from a time limit or a stop. For
        // files with no duration this shows that the library really finished.
        EXPECT_FALSE(inProcess.timedOut || inProcess.stopped);
    }
}

} // namespace
