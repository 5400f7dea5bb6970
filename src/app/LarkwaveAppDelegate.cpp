// Start-up of the controller: where the tools are, where output goes, and the folders it needs.
#include "app/LarkwaveAppDelegate.h"

#include "app/OutputFolder.h"
#include "platform/Folders.h"
#include "platform/MainThread.h"

#include <QObject>

LarkwaveAppDelegate::LarkwaveAppDelegate(Folders folders)
    : settings_(app::Settings::read(defaults_)), uiContext_(std::make_unique<QObject>())
{
    const QString resources = platform::resourcePath();
    setFfmpegBin(resources + QStringLiteral("/binary.bundle/ffmpeg"));
    setMediainfoBin(resources + QStringLiteral("/binary.bundle/mediainfo"));
    setFfprobeBin(resources + QStringLiteral("/binary.bundle/ffprobe"));

    const QString home = platform::homeFolder();
    const std::optional<QString> stored = settings().outputDir;
    const QString storedFolder = stored ? app::expandOutputDir(*stored, home) : QString();
    if (stored && storedFolder.isEmpty())
        ignoredOutputDir_ = *stored;
    if (!storedFolder.isEmpty()) {
        setOutputDir(storedFolder);
    } else if (!home.isEmpty()) {
        setOutputDir(home + QStringLiteral("/Music/Larkwave"));
    } else {
        // No home folder at all (a service account, a stripped environment): keep the output
        // with Larkwave's own files rather than at a path relative to wherever we were started.
        setOutputDir(platform::supportFolder() + QStringLiteral("/Output"));
    }

    if (folders == Folders::Create) {
        platform::createFolder(platform::supportFolder() + QStringLiteral("/tmp"));
        platform::createFolder(outputDir());
    }
}

LarkwaveAppDelegate::~LarkwaveAppDelegate()
{
    // The worker uses the whole controller, and an encoder must not go on without it.
    AbortConversion();
    waitForWorker();
}

void LarkwaveAppDelegate::connectRoles(const Roles& roles)
{
    tableView = roles.tableView;
    labelQuality = roles.labelQuality;
    cbbCbrVbr = roles.cbbCbrVbr;
    cbbQuality = roles.cbbQuality;
    cbbChannel = roles.cbbChannel;
    cbbSampleRate = roles.cbbSampleRate;
    editOutput = roles.editOutput;
    chkOpenDirectory = roles.chkOpenDirectory;
    winPrefer = roles.winPrefer;
    application = roles.application;
    workspace = roles.workspace;
}

void LarkwaveAppDelegate::performOnMainThread(std::function<void()> fn) const
{
    platform::performOnMainThread(uiContext_.get(), std::move(fn));
}
