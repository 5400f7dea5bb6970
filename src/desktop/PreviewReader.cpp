// The preview's reads, on a thread of their own.
#include "desktop/PreviewReader.h"

#include "encoding/tags/SourceTags.h"
#include "platform/LibraryReader.h"

#include <QMetaObject>
#include <QSet>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace desktop {

struct PreviewReader::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Question> waiting;
    // Cleared when the reader goes: an answer then has no one to go to.
    PreviewReader* receiver = nullptr;
    std::atomic<bool> quit{false};
    // Sources whose read was given up on and has not ended yet: not asked again meanwhile, or each
    // question would leave one more read hanging on the same file.
    QSet<QString> hanging;
};

namespace {

using Shared = std::shared_ptr<PreviewReader::Shared>;

// A source's tags, or nothing when they did not come in time or a newer question came.
std::optional<encoding::TagMap> readTags(const Shared& shared, platform::LibraryReader& reader, const QString& path,
                                         std::chrono::milliseconds timeout)
{
    {
        std::lock_guard lock(shared->mutex);
        if (shared->hanging.contains(path) || shared->waiting)
            return std::nullopt;
        // Until the read ends, whether or not it is waited for.
        shared->hanging.insert(path);
    }
    // Written by the read, which may outlive this call.
    const auto tags = std::make_shared<encoding::TagMap>();
    const auto read = [shared, tags, path](const std::atomic<bool>&) {
        *tags = encoding::readSourceTags(path).properties;
        std::lock_guard lock(shared->mutex);
        shared->hanging.remove(path);
    };
    switch (reader.run(read, timeout, &shared->quit)) {
    case platform::LibraryReader::Outcome::Done:
        return *tags;
    case platform::LibraryReader::Outcome::TimedOut:
    case platform::LibraryReader::Outcome::Stopped:
        break;
    }
    return std::nullopt;
}

std::optional<encoding::RowTarget> targetOf(const Shared& shared, platform::LibraryReader& reader,
                                            const PreviewReader::Question& question, std::chrono::milliseconds timeout)
{
    if (question.layout.kind != encoding::OutputLayout::Kind::Template)
        return encoding::rowTarget(question.row, question.layout, question.outputDir, question.besideSource, {});
    const std::optional<encoding::TagMap> tags = readTags(shared, reader, question.row.sourcePath, timeout);
    if (!tags)
        return std::nullopt;
    bool otherDiscs = false;
    if (encoding::templateNames(question.layout.pattern, QStringLiteral("disc"))) {
        // A neighbour that does not answer is taken as one without tags: it is the row's own
        // name that is asked for.
        QList<encoding::TagMap> rows{*tags};
        for (const QString& path : question.neighbours) {
            if (path != question.row.sourcePath)
                rows << readTags(shared, reader, path, timeout).value_or(encoding::TagMap());
        }
        otherDiscs = encoding::otherDiscs(rows).value(0);
    }
    return encoding::rowTarget(question.row, question.layout, question.outputDir, question.besideSource, *tags, otherDiscs);
}

} // namespace

PreviewReader::PreviewReader(std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>())
{
    shared_->receiver = this;
    std::thread([shared = shared_, timeout] {
        platform::LibraryReader reader;
        for (;;) {
            Question question;
            {
                std::unique_lock lock(shared->mutex);
                shared->changed.wait(lock, [&] { return shared->waiting || shared->quit; });
                if (shared->quit)
                    return;
                question = std::move(*shared->waiting);
                shared->waiting.reset();
            }
            Answer answer{question, targetOf(shared, reader, question, timeout)};
            std::lock_guard lock(shared->mutex);
            // A newer question makes this answer stale: it is the newer one's turn.
            if (shared->quit || shared->waiting)
                continue;
            QMetaObject::invokeMethod(
                shared->receiver, [receiver = shared->receiver, answer = std::move(answer)] { emit receiver->answered(answer); },
                Qt::QueuedConnection);
        }
    }).detach();
}

PreviewReader::~PreviewReader()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->receiver = nullptr;
        shared_->quit = true;
    }
    shared_->changed.notify_all();
}

void PreviewReader::ask(Question question)
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->waiting = std::move(question);
    }
    shared_->changed.notify_all();
}

} // namespace desktop
