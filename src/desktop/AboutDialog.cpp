// Help ▸ About Larkwave.
#include "desktop/AboutDialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace desktop {

namespace {

// A tool that has not answered by then is reported as not answering rather than left blank.
constexpr int kAnswerWaitMilliseconds = 10000;

} // namespace

// Goes through the output line by line and returns at the first one that opens with either tool's
// prefix, so anything printed earlier, such as a warning on the error channel that ask() merges
// in, is passed over.
QString toolVersion(const QByteArray& output)
{
    for (const QByteArray& raw : output.split('\n')) {
        // Trimming takes off a trailing carriage return and any indent, which would otherwise
        // defeat the prefix tests below.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1String("ffmpeg version "))) {
            const qsizetype copyright = line.indexOf(QLatin1String(" Copyright"));
            return copyright < 0 ? line : line.left(copyright);
        }
        if (line.startsWith(QLatin1String("MediaInfoLib"))) {
            // replace() edits in place, so it needs a copy of the const line: "MediaInfoLib -
            // v23.04" becomes "MediaInfoLib v23.04".
            QString version = line;
            return version.replace(QLatin1String(" - "), QLatin1String(" "));
        }
    }
    return {};
}

AboutDialog::AboutDialog(const QString& ffmpegPath, const QString& mediainfoPath, QWidget* parent)
    : QDialog(parent), ffmpeg_(new QLabel(this)), mediainfo_(new QLabel(this))
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(tr("About Larkwave"));

    auto* icon = new QLabel(this);
    icon->setPixmap(QGuiApplication::windowIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignHCenter);

    // The label shows rich text, so the version is escaped to keep a "<" or "&" in it from being
    // read as markup.
    auto* title = new QLabel(QStringLiteral("<h2>Larkwave %1</h2>").arg(QCoreApplication::applicationVersion().toHtmlEscaped()), this);
    title->setAlignment(Qt::AlignHCenter);
    auto* summary = new QLabel(tr("Converts audio files, and any media file ffmpeg can read, to MP3 in batches."), this);
    summary->setWordWrap(true);
    summary->setAlignment(Qt::AlignHCenter);
    auto* licence = new QLabel(tr("Licence: %1").arg(QStringLiteral(LARKWAVE_LICENSE)), this);
    licence->setObjectName(QStringLiteral("aboutLicence"));
    licence->setAlignment(Qt::AlignHCenter);

    ffmpeg_->setObjectName(QStringLiteral("aboutFfmpeg"));
    mediainfo_->setObjectName(QStringLiteral("aboutMediainfo"));
    for (QLabel* label : {ffmpeg_, mediainfo_}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setAlignment(Qt::AlignHCenter);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(summary);
    layout->addWidget(licence);
    layout->addSpacing(8);
    layout->addWidget(new QLabel(tr("Uses:"), this), 0, Qt::AlignHCenter);
    layout->addWidget(ffmpeg_);
    layout->addWidget(mediainfo_);
    layout->addWidget(buttons);
    setMinimumWidth(420);

    // Neither call waits: both tools run side by side, and each label changes later from the event
    // loop, or at once when its file is not there.
    ask(ffmpeg_, QStringLiteral("ffmpeg"), ffmpegPath, QStringLiteral("-version"));
    ask(mediainfo_, QStringLiteral("mediainfo"), mediainfoPath, QStringLiteral("--Version"));
}

QString AboutDialog::ffmpegLine() const
{
    return ffmpeg_->text();
}

QString AboutDialog::mediainfoLine() const
{
    return mediainfo_->text();
}

// Each request ends in one of three ways: the process finishes, it fails to start, or the timer
// runs out. Whichever comes first writes the label and disposes of the process.
void AboutDialog::ask(QLabel* label, const QString& name, const QString& path, const QString& versionArgument)
{
    // Where the bundle's link leads: the program that actually runs.
    const QString program = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a missing file or a dangling link; the message then names
    // the path as it was given.
    if (program.isEmpty()) {
        label->setText(tr("%1: not found at %2").arg(name, path));
        return;
    }
    label->setText(tr("%1: asking…").arg(name));
    auto* process = new QProcess(this);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // A tool that tries to read input meets end of file at once instead of waiting for it.
    process->setStandardInputFile(QProcess::nullDevice());
    // The exit code is not looked at: a tool that prints its version and then exits with an error
    // still has the version shown.
    connect(process, &QProcess::finished, this, [label, name, program, process] {
        const QString version = toolVersion(process->readAll());
        label->setText(version.isEmpty() ? tr("%1 (%2): gives no version").arg(name, program)
                                         : QStringLiteral("%1 (%2)").arg(version, program));
        // Deletion is put off because this runs inside a signal of the process itself. Once the
        // process is gone, its pending timer is dropped too.
        process->deleteLater();
    });
    // A crash raises this signal as well, but finished() follows it. Only a failed start has no
    // finished(), so only that is handled here.
    connect(process, &QProcess::errorOccurred, this, [label, name, program, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            label->setText(tr("%1 (%2): cannot be started").arg(name, program));
            process->deleteLater();
        }
    });
    QTimer::singleShot(kAnswerWaitMilliseconds, process, [label, name, program, process] {
        // Must come before kill(): the killed process would otherwise report finished() and
        // replace this text with "gives no version".
        process->disconnect();
        label->setText(tr("%1 (%2): does not answer").arg(name, program));
        process->kill();
        process->deleteLater();
    });
    // Started only after the connections are made, so that an early failure finds its handler.
    process->start(program, {versionArgument});
}

} // namespace desktop
