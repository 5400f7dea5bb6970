// Adding files with the real mediainfo, on audio the real ffmpeg generates for the test.
#include "support/FakeRoles.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

class IntakeEndToEndTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    std::unique_ptr<test::WiredController> c;

    void SetUp() override
    {
        env.useRealTool(QStringLiteral("mediainfo"));
        c = std::make_unique<test::WiredController>();
    }

    // A sine tone of the given length; low sample rates keep the hour-long file small.
    QString generate(const QString& name, const QString& seconds, int sampleRate, const QString& codec)
    {
        const QString path = env.root() + QStringLiteral("/media/") + name;
        env.writeFile(path);
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        ffmpeg.start(test::realToolPath(QStringLiteral("ffmpeg")),
                     {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      QStringLiteral("sine=frequency=440:duration=%1:sample_rate=%2").arg(seconds).arg(sampleRate),
                      "-c:a", codec, path});
        EXPECT_TRUE(ffmpeg.waitForFinished(120000)) << "ffmpeg hung";
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAll().toStdString();
        return path;
    }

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
    const QString hour = generate(QStringLiteral("long.wav"), QStringLiteral("3725"), 1000, QStringLiteral("pcm_u8"));
    const QString odd = generate(QStringLiteral("a b 'c' \"d\" $e; `f` (1).wav"), QStringLiteral("45.12"), 8000,
                                 QStringLiteral("pcm_s16le"));
    const QString flac = generate(QStringLiteral("three.flac"), QStringLiteral("225"), 8000, QStringLiteral("flac"));
    const QString brief = generate(QStringLiteral("brief.wav"), QStringLiteral("0.5"), 8000, QStringLiteral("pcm_s16le"));
    const QString text = env.writeFile(env.root() + QStringLiteral("/media/notes.txt"), "not audio\n");

    c->application.openPanelAnswers.push_back({platform::OpenPanel::kOK, {hour, text, odd, flac, brief}});
    (*c)->LoadFiles();

    EXPECT_EQ(c->fileNames(), QStringList({hour, odd, flac, brief}));
    EXPECT_EQ(lengths(), QList<qint64>({3720, 45, 225, 0}));
    EXPECT_EQ(c->tableView.rows, 4);

    // mediainfo writes the duration once for the container and once for the stream.
    QFile scratch(env.dataHome() + QStringLiteral("/Larkwave/tmp/mediainfo"));
    ASSERT_TRUE(scratch.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = scratch.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.at(0).startsWith("Duration/String") && lines.at(0).endsWith(": 500ms")) << lines.at(0).toStdString();
    EXPECT_EQ(lines.at(1), lines.at(0));
    EXPECT_EQ(lines.at(2), "");
}

TEST_F(IntakeEndToEndTest, ADropStopsAtTheFirstFileMediainfoCannotMeasure)
{
    const QString first = generate(QStringLiteral("A.wav"), QStringLiteral("45.12"), 8000, QStringLiteral("pcm_s16le"));
    const QString text = env.writeFile(env.root() + QStringLiteral("/media/b.txt"), "not audio\n");
    const QString third = generate(QStringLiteral("c.flac"), QStringLiteral("225"), 8000, QStringLiteral("flac"));

    const int reloads = c->tableView.reloads;
    test::FakeDraggingInfo info;
    info.filenames = QStringList{third, text, first};
    EXPECT_TRUE((*c)->acceptDrop(c->tableView, info, 0, platform::DropOperation::Above));

    EXPECT_EQ(c->fileNames(), QStringList{first});
    EXPECT_EQ(lengths(), QList<qint64>{45});
    EXPECT_EQ(c->tableView.reloads, reloads + 1);
}

} // namespace
