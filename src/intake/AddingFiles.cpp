// Adding source files: the open dialog, drops onto the list view, the command line, one batch at a time.
#include "intake/AddingFiles.h"

#include "app/LarkwaveAppDelegate.h"
#include "intake/DurationProbe.h"
#include "platform/Application.h"
#include "platform/Descriptors.h"
#include "platform/ListView.h"
#include "platform/OpenPanel.h"
#include "platform/Processors.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <iterator>
#include <mutex>
#include <vector>

namespace intake {

QStringList commandLinePaths(const QStringList& arguments, const QString& workingDirectory)
{
    const QString folder = workingDirectory.endsWith(QLatin1Char('/')) ? workingDirectory
                                                                        : workingDirectory + QLatin1Char('/');
    QStringList paths;
    paths.reserve(arguments.size());
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        paths.append(argument.startsWith(QLatin1Char('/')) ? argument : folder + argument);
    }
    return paths;
}

bool isCompanion(const QString& path)
{
    static const QSet<QString> extensions{
        // pictures: covers, booklets, scans
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
        QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("tif"), QStringLiteral("tiff"),
        QStringLiteral("pdf"),
        // what rippers and players leave beside the tracks
        QStringLiteral("cue"), QStringLiteral("log"), QStringLiteral("txt"), QStringLiteral("nfo"),
        QStringLiteral("md"), QStringLiteral("accurip"), QStringLiteral("md5"), QStringLiteral("sfv"),
        QStringLiteral("ffp"), QStringLiteral("sha1"), QStringLiteral("sha256"), QStringLiteral("m3u"),
        QStringLiteral("m3u8"), QStringLiteral("pls"), QStringLiteral("ini"), QStringLiteral("db")};
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot > slash + 1 && extensions.contains(path.mid(dot + 1).toLower()))
        return true;
    return isPlaylist(path);
}

QStringList sourceNameFilters()
{
    static const char* const extensions[] = {
        // sound
        "mp3", "mp2", "flac", "wav", "wave", "ogg", "oga", "opus", "spx", "m4a", "m4b", "aac", "ac3", "dts", "aif",
        "aiff", "aifc", "caf", "au", "snd", "wma", "ape", "wv", "mpc", "tta", "amr", "mka", "weba",
        // pictures with sound
        "mp4", "m4v", "mkv", "webm", "avi", "mov", "wmv", "flv", "mpg", "mpeg", "vob", "ts", "m2ts", "3gp", "ogv"};
    QStringList patterns;
    for (const char* extension : extensions)
        patterns.append(QStringLiteral("*.") + QLatin1String(extension));
    return {QStringLiteral("Audio and video files (%1)").arg(patterns.join(QLatin1Char(' '))),
            QStringLiteral("All files (*)")};
}

QString sourceFolderToOpen(const std::optional<QString>& stored)
{
    if (stored && QFileInfo(*stored).isAbsolute() && QFileInfo(*stored).isDir())
        return *stored;
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir())
        return music;
    return QDir::homePath();
}

void sortPaths(QStringList& paths)
{
    // Stable, so paths that differ only in letter case keep the order they came in.
    std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
}

namespace {

// 0 when the folder can be listed, else why not: QDir lists an unreadable folder as empty.
int folderError(const QString& folder)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return errno != 0 ? errno : EIO;
    ::closedir(dir);
    return 0;
}

// What a walk leaves out, in the canonical paths it compares.
struct LeftOut {
    QString outputFolder; // a folder inside the one walked, left out whole
    bool mp3s = false;    // the MP3s of every folder walked
};

bool isMp3(const QFileInfo& entry)
{
    return entry.suffix().compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0;
}

void collectFiles(const QString& folder, QSet<QString>& walked, QStringList& files, QList<NotAddedFile>* unreadable,
                  const LeftOut& leftOut)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || walked.contains(canonical) || canonical == leftOut.outputFolder)
        return;
    walked.insert(canonical);
    if (const int error = folderError(folder)) {
        if (unreadable)
            unreadable->append({folder, NotAddedReason::CannotOpen, errorText(error)});
        return;
    }
    // Without QDir::Hidden and QDir::System: no dot-names, no pipes or devices (a probe of a pipe
    // would wait for a writer forever), no dangling links. One entry at a time: a folder of a
    // hundred thousand files would otherwise hold a description of each at once.
    QDirIterator entries(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo entry = entries.fileInfo();
        if (entry.isDir())
            collectFiles(entry.filePath(), walked, files, unreadable, leftOut);
        else if (!(leftOut.mp3s && isMp3(entry)))
            files.append(entry.filePath());
    }
}

// What one probe holds open at its busiest: the tool's three pipes while it starts, its eventfd
// and pidfd, the source's check and the scratch copy, with a little to spare.
constexpr int kDescriptorsPerProbe = 10;

// How many probes may run at once: one per processor, as far as the limit on open descriptors
// leaves room (a process started under a low limit adds its files more slowly rather than
// failing them), and never none.
qsizetype probesAtOnce(qsizetype files)
{
    qsizetype count = std::min<qsizetype>(platform::processorCount(), files);
    if (const std::optional<int> left = platform::descriptorsLeft())
        count = std::min<qsizetype>(count, *left / kDescriptorsPerProbe);
    return std::max<qsizetype>(count, std::min<qsizetype>(files, 1));
}

// Probes a batch's files on threads of their own, up to probesAtOnce, in the batch's order as
// far as the threads allow; results are picked up by index on the UI thread.
class ProbePool {
public:
    ProbePool(ProbeTools tools, QStringList paths, std::function<void()> wake)
        : shared_(std::make_shared<Shared>())
    {
        shared_->tools = std::move(tools);
        shared_->tools.stop = &shared_->stopped;
        shared_->paths = std::move(paths);
        shared_->results.resize(static_cast<size_t>(shared_->paths.size()));
        const qsizetype count = probesAtOnce(shared_->paths.size());
        for (qsizetype i = 0; i < count; ++i) {
            threads_.emplace_back(QThread::create([shared = shared_, wake] {
                for (;;) {
                    const qsizetype index = shared->next++;
                    if (index >= shared->paths.size() || shared->stopped)
                        return;
                    ProbeOutcome outcome = probeFile(shared->tools, shared->paths.at(index));
                    {
                        std::lock_guard lock(shared->mutex);
                        shared->results[static_cast<size_t>(index)] = std::move(outcome);
                    }
                    wake();
                }
            }));
            threads_.back()->start();
        }
    }

    // Kills the probes under way and starts no more: a file that blocks must not hold the batch.
    ~ProbePool()
    {
        shared_->stopped = true;
        for (const std::unique_ptr<QThread>& thread : threads_)
            thread->wait();
    }

    std::optional<ProbeOutcome> result(qsizetype index) const
    {
        std::lock_guard lock(shared_->mutex);
        return shared_->results[static_cast<size_t>(index)];
    }

private:
    struct Shared {
        ProbeTools tools;
        QStringList paths;
        std::mutex mutex;
        std::vector<std::optional<ProbeOutcome>> results;
        std::atomic<qsizetype> next{0};
        std::atomic<bool> stopped{false};
    };
    std::shared_ptr<Shared> shared_;
    std::vector<std::unique_ptr<QThread>> threads_;
};

// One file of a batch, a folder already opened into its files.
struct BatchFile {
    QString path;
    // The folder of the batch it was found in, as an index into the result's skipped list; -1
    // for a path given itself.
    int folder = -1;
    // Its place among the probed files; -1 for a path that came earlier in the batch, kUnprobed
    // for one added without a probe.
    qsizetype probe = -1;
    // Known not to be added before any probe (a folder that cannot be read): its place in the
    // batch's list of those; -1 for a file.
    qsizetype refused = -1;
};

// Why a probe's outcome keeps a file off the list; nullopt for one that is added, or only counted.
std::optional<NotAddedReason> refusal(const ProbeOutcome& outcome, bool inFolder)
{
    if (outcome.seconds)
        return std::nullopt;
    if (outcome.nameNotUtf8)
        return NotAddedReason::NameNotUtf8;
    if (outcome.notRegularFile)
        return NotAddedReason::NotRegularFile;
    if (outcome.timedOut)
        return NotAddedReason::TimedOut;
    // A folder's cover, cue sheet and notes: counted, not named one by one. What says it is
    // sound or film and cannot be read or timed is damaged music, and is named.
    if (inFolder && !outcome.mediaSeen)
        return std::nullopt;
    return outcome.openError != 0 ? NotAddedReason::CannotOpen : NotAddedReason::NoDuration;
}

constexpr qsizetype kUnprobed = -2;

// What the batch's event loop returns when a probe has ended or Cancel was pressed; anything else
// means the application is ending all its loops.
constexpr int kWoken = 1;

QString count(int n, const char* one, const char* many)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

} // namespace

QStringList folderFiles(const QString& folder, QList<NotAddedFile>* unreadable, const WrittenFolders& written)
{
    LeftOut leftOut;
    const QString top = QFileInfo(folder).canonicalFilePath();
    const QString output = written.outputFolder.isEmpty() ? QString() : QFileInfo(written.outputFolder).canonicalFilePath();
    if (!top.isEmpty() && !output.isEmpty()) {
        if (output == top)
            leftOut.mp3s = true;
        else if (output.startsWith(top.endsWith(QLatin1Char('/')) ? top : top + QLatin1Char('/')))
            leftOut.outputFolder = output;
    }
    leftOut.mp3s = leftOut.mp3s || written.besideSource;
    QSet<QString> walked;
    QStringList files;
    collectFiles(folder, walked, files, unreadable, leftOut);
    sortPaths(files);
    return files;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

int AddingResult::skippedCount() const
{
    int total = 0;
    for (const SkippedInFolder& folder : skipped)
        total += folder.count;
    return total;
}

int AddingResult::companionCount() const
{
    int total = 0;
    for (const SkippedInFolder& folder : skipped)
        total += folder.companions;
    return total;
}

namespace {

// Each reason's name in larkwave-cli's JSON and its words for people, in the enum's order.
struct ReasonWords {
    NotAddedReason reason;
    const char* key;
    const char* text;
};
constexpr ReasonWords kReasonWords[] = {
    {NotAddedReason::NoDuration, "noDuration", "its duration could not be read"},
    {NotAddedReason::NameNotUtf8, "nameNotUtf8", "its name is not valid UTF-8; rename it to convert it"},
    {NotAddedReason::NotRegularFile, "notRegularFile", "not a regular file"},
    {NotAddedReason::CannotOpen, "cannotOpen", "it cannot be opened"},
    {NotAddedReason::TimedOut, "timedOut", "timed out reading it"},
    {NotAddedReason::AlreadyListed, "alreadyListed", "it is already in the list"},
    {NotAddedReason::AfterUnreadable, "afterUnreadable", "it came after an unreadable file in the drop"},
};
constexpr bool inTheEnumsOrder()
{
    for (size_t i = 0; i < std::size(kReasonWords); ++i) {
        if (static_cast<size_t>(kReasonWords[i].reason) != i)
            return false;
    }
    return std::size(kReasonWords) == static_cast<size_t>(NotAddedReason::AfterUnreadable) + 1;
}
static_assert(inTheEnumsOrder(), "every reason has its words, in the enum's order");

const ReasonWords& wordsFor(NotAddedReason reason)
{
    return kReasonWords[static_cast<size_t>(reason)];
}

} // namespace

QString reasonText(NotAddedReason reason, const QString& detail)
{
    const QString text = QLatin1String(wordsFor(reason).text);
    // The system's words, where there are any, say why it cannot be opened.
    if (reason == NotAddedReason::CannotOpen && !detail.isEmpty())
        return QStringLiteral("%1 (%2)").arg(text, detail);
    return text;
}

QString reasonKey(NotAddedReason reason)
{
    return QLatin1String(wordsFor(reason).key);
}

QString notAddedSummary(const AddingResult& result)
{
    const int total = result.notAddedCount();
    if (total == 0)
        return {};
    const auto counted = [&](NotAddedReason reason) {
        return static_cast<int>(std::count_if(result.notAdded.begin(), result.notAdded.end(),
                                              [reason](const NotAddedFile& file) { return file.reason == reason; }));
    };
    QStringList parts;
    if (const int n = counted(NotAddedReason::NoDuration))
        parts << count(n, "has no readable duration", "have no readable duration");
    if (const int n = counted(NotAddedReason::NameNotUtf8))
        parts << count(n, "has a name that is not valid UTF-8", "have names that are not valid UTF-8");
    if (const int n = counted(NotAddedReason::NotRegularFile))
        parts << count(n, "is not a regular file", "are not regular files");
    if (const int n = counted(NotAddedReason::CannotOpen))
        parts << count(n, "cannot be opened", "cannot be opened");
    if (const int n = counted(NotAddedReason::TimedOut))
        parts << count(n, "timed out", "timed out");
    if (const int n = counted(NotAddedReason::AlreadyListed))
        parts << count(n, "is already in the list", "are already in the list");
    if (const int n = counted(NotAddedReason::AfterUnreadable))
        parts << count(n, "came after an unreadable file in the drop", "came after an unreadable file in the drop");
    if (const int n = result.skippedCount() - result.companionCount())
        parts << count(n, "is not an audio or video file", "are not audio or video files");
    return count(total, "file was not added: ", "files were not added: ") + parts.join(QStringLiteral(", "));
}

QStringList notAddedDetails(const AddingResult& result)
{
    QStringList lines;
    for (const NotAddedFile& file : result.notAdded)
        lines << file.path + QStringLiteral(": ") + reasonText(file.reason, file.detail);
    for (const SkippedInFolder& folder : result.skipped) {
        if (const int others = folder.count - folder.companions; others > 0)
            lines << folder.folder + QStringLiteral(": ")
                         + count(others, "file that is not audio or video", "files that are not audio or video");
    }
    return lines;
}

QString companionsSummary(const AddingResult& result)
{
    const int n = result.companionCount();
    if (n == 0)
        return {};
    return count(n, "companion file (covers, cue sheets, logs, playlists) was left out.",
                 "companion files (covers, cue sheets, logs, playlists) were left out.");
}

} // namespace intake

void LarkwaveAppDelegate::LoadFiles()
{
    if (adding_)
        return;
    const std::unique_ptr<platform::OpenPanel> panel = application->openPanel();
    panel->setCanChooseFiles(true);
    // Albums come as folders; a chosen folder adds what it holds.
    panel->setCanChooseDirectories(true);
    panel->setAllowsMultipleSelection(true);
    // Named as the command that opens it.
    panel->setTitle(QStringLiteral("Add Files"));
    panel->setPrompt(QStringLiteral("Add"));
    panel->setNameFilters(intake::sourceNameFilters());
    // Sources and MP3s usually live apart: the dialog keeps a folder of its own, not the output's.
    panel->setDirectoryURL(intake::sourceFolderToOpen(settings().lastSourceFolder));
    if (panel->runModal() != platform::OpenPanel::kOK)
        return;
    const QStringList chosen = panel->filenames();
    if (!chosen.isEmpty()) {
        // What is chosen lies in the folder the dialog shows, a chosen folder included.
        const QString folder = QFileInfo(chosen.first()).absolutePath();
        changeSettings([&folder](app::Settings& settings) { settings.lastSourceFolder = folder; });
    }
    AddSourceFiles(chosen, false);
}

void LarkwaveAppDelegate::cancelAdding()
{
    if (!adding_)
        return;
    addingCancelled_ = true;
    if (addingLoop_)
        addingLoop_->exit(intake::kWoken);
}

intake::WrittenFolders LarkwaveAppDelegate::writtenFolders() const
{
    const bool beside = outputBesideSource();
    return {beside ? QString() : outputDir(), beside};
}

intake::AddingResult LarkwaveAppDelegate::AddSourceFiles(const QStringList& paths, bool bStopOnFailure,
                                                         const QStringList& foundIn)
{
    intake::AddingResult result;
    // Reached again from the batch's own event loop: the list is the first batch's until it ends.
    if (adding_)
        return result;
    adding_ = true;
    addingCancelled_ = false;

    std::vector<intake::BatchFile> batch;
    QList<intake::NotAddedFile> unreadable;
    QStringList toProbe;
    QSet<QString> seen;
    const auto folderOf = [&](int folder) { return folder < 0 ? QString() : result.skipped.at(folder).folder; };
    const auto enqueue = [&](const QString& path, int folder) {
        intake::BatchFile file{path, folder, -1};
        if (!seen.contains(path) && !isFileinList(path)) {
            seen.insert(path);
            if (addWithoutProbe_ && addWithoutProbe_(path, folderOf(folder))) {
                file.probe = intake::kUnprobed;
            } else {
                file.probe = toProbe.size();
                toProbe.append(path);
            }
        }
        batch.push_back(std::move(file));
    };
    QHash<QString, int> folders; // those of foundIn, by their place in result.skipped
    for (qsizetype at = 0; at < paths.size(); ++at) {
        const QString& path = paths.at(at);
        const QString found = foundIn.value(at);
        if (!found.isEmpty()) {
            if (!folders.contains(found)) {
                folders.insert(found, static_cast<int>(result.skipped.size()));
                result.skipped.append({found, 0});
            }
            enqueue(path, folders.value(found));
        } else if (QFileInfo(path).isDir()) {
            result.skipped.append({path, 0});
            const int folder = static_cast<int>(result.skipped.size() - 1);
            const qsizetype known = unreadable.size();
            for (const QString& file : intake::folderFiles(path, &unreadable, writtenFolders())) {
                // Not even probed: a cover or a log is no track, and the tools would follow a
                // playlist to the tracks beside it, and add them twice.
                if (intake::isCompanion(file)) {
                    ++result.skipped[folder].count;
                    ++result.skipped[folder].companions;
                } else {
                    enqueue(file, folder);
                }
            }
            for (qsizetype i = known; i < unreadable.size(); ++i)
                batch.push_back({unreadable.at(i).path, folder, -1, i});
        } else {
            enqueue(path, -1);
        }
    }

    QEventLoop loop;
    addingLoop_ = &loop;
    {
        // Declared after the loop, so its threads have ended before the loop goes.
        const intake::ProbePool pool(probeTools(), toProbe, [&loop] {
            QMetaObject::invokeMethod(&loop, [&loop] { loop.exit(intake::kWoken); }, Qt::QueuedConnection);
        });

        const qsizetype total = static_cast<qsizetype>(batch.size());
        for (qsizetype done = 0; done < total; ++done) {
            const intake::BatchFile& file = batch.at(static_cast<size_t>(done));
            if ((addingProgress_ && !addingProgress_(done, total, file.path)) || addingCancelled_) {
                result.ended = true;
                break;
            }
            if (file.refused >= 0) {
                const intake::NotAddedFile& refused = unreadable.at(file.refused);
                result.notAdded.append(refused);
                if (fileNotAdded_)
                    fileNotAdded_(refused);
                continue;
            }
            if (file.probe == intake::kUnprobed) {
                auto item = std::make_shared<ItemFile>();
                arrayData.append(std::make_shared<FileEntry>(file.path, std::move(item), folderOf(file.folder)));
                ++result.added;
                continue;
            }
            if (file.probe < 0) {
                // A repeat of a path that failed earlier in the batch was counted then.
                if (isFileinList(file.path)) {
                    const intake::NotAddedFile notAdded{file.path, intake::NotAddedReason::AlreadyListed};
                    result.notAdded.append(notAdded);
                    if (fileNotAdded_)
                        fileNotAdded_(notAdded);
                }
                continue;
            }

            std::optional<intake::ProbeOutcome> outcome;
            while (!(outcome = pool.result(file.probe)) && !addingCancelled_) {
                // A window closed, or a signal ended the program: its loops are told to stop, and
                // would no longer wait.
                if (loop.exec() != intake::kWoken)
                    addingCancelled_ = true;
            }
            if (!outcome || outcome->stopped) {
                result.ended = true;
                break;
            }
            if (outcome->seconds) {
                auto item = std::make_shared<ItemFile>();
                item->setNLength(*outcome->seconds);
                arrayData.append(std::make_shared<FileEntry>(file.path, std::move(item), folderOf(file.folder)));
                ++result.added;
                continue;
            }
            const std::optional<intake::NotAddedReason> reason = intake::refusal(*outcome, file.folder >= 0);
            if (!reason) {
                ++result.skipped[file.folder].count;
                continue;
            }
            const intake::NotAddedFile notAdded{
                file.path, *reason,
                *reason == intake::NotAddedReason::CannotOpen ? intake::errorText(outcome->openError) : QString()};
            result.notAdded.append(notAdded);
            if (fileNotAdded_)
                fileNotAdded_(notAdded);
            if (bStopOnFailure && file.folder < 0) {
                result.ended = true;
                for (size_t later = static_cast<size_t>(done) + 1; later < batch.size(); ++later) {
                    const intake::NotAddedFile after{batch[later].path, intake::NotAddedReason::AfterUnreadable};
                    result.notAdded.append(after);
                }
                break;
            }
        }
        if (addingProgress_ && total > 0)
            addingProgress_(total, total, QString());
    }
    addingLoop_ = nullptr;
    result.skipped.removeIf([](const intake::SkippedInFolder& folder) { return folder.count == 0; });
    adding_ = false;

    if (tableView)
        tableView->reloadData();
    if (addingFinished_ && !paths.isEmpty())
        addingFinished_(result);
    return result;
}

platform::DragOperation LarkwaveAppDelegate::validateDrop(platform::ListView&, const platform::DraggingInfo&, int,
                                                          platform::DropOperation operation)
{
    // New rows always go to the end, so only a drop between rows is offered; a run in progress is
    // refused later, on release.
    return operation == platform::DropOperation::Above ? platform::DragOperation::Move
                                                       : platform::DragOperation::None;
}

bool LarkwaveAppDelegate::acceptDrop(platform::ListView&, const platform::DraggingInfo& info, int,
                                     platform::DropOperation)
{
    // A run's rows stand for the list's by their places until the run has ended, so the list keeps
    // still meanwhile; a batch being added owns the list until it ends.
    if (isConverting() || adding_)
        return false;

    const QString filenamesType = QLatin1String(platform::kFilenamesPboardType);
    const QString fileListItemType = QLatin1String(platform::kFileListItemType);
    if (info.availableTypeFromArray({filenamesType, fileListItemType}).isNull())
        return true;
    // Rows dragged within the list itself: nothing to add.
    if (!info.stringForType(fileListItemType).isNull())
        return true;
    std::optional<QStringList> paths = info.propertyListForType(filenamesType);
    if (!paths)
        return true;

    intake::sortPaths(*paths);
    AddSourceFiles(*paths, true);
    return true;
}
