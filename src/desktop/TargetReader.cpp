// Rows' outputs worked out on a thread of their own.
#include "desktop/TargetReader.h"

#include "encoding/tags/SourceTags.h"
#include "platform/LibraryReader.h"

#include <QMetaObject>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace desktop {

struct TargetReader::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<quint64, Question>> waiting;
    quint64 lastTicket = 0;
    bool latestOnly = false;
    // Cleared when the reader goes: an answer then has no one to go to.
    TargetReader* receiver = nullptr;
    std::atomic<bool> quit{false};
    // Sources whose read has not ended, whether waited for or given up on: not asked again
    // meanwhile, or each question would leave one more read hanging on the same file.
    QSet<QString> reading;

    // Whether the question taken is no longer the one wanted.
    bool overtaken()
    {
        std::lock_guard lock(mutex);
        return quit || (latestOnly && !waiting.empty());
    }

    void post(Answer answer)
    {
        std::lock_guard lock(mutex);
        if (!receiver || quit)
            return;
        QMetaObject::invokeMethod(
            receiver, [receiver = receiver, answer = std::move(answer)] { emit receiver->answered(answer); },
            Qt::QueuedConnection);
    }
};

namespace {

using SharedPtr = std::shared_ptr<TargetReader::Shared>;

// A source's tags, or nothing when they did not come in time.
std::optional<encoding::TagMap> readTags(const SharedPtr& shared, platform::LibraryReader& reader, const QString& path,
                                         std::chrono::milliseconds timeout)
{
    {
        std::lock_guard lock(shared->mutex);
        if (shared->reading.contains(path))
            return std::nullopt;
        shared->reading.insert(path);
    }
    // Written by the read, which may outlive this call.
    const auto tags = std::make_shared<encoding::TagMap>();
    const auto read = [shared, tags, path](const std::atomic<bool>&) {
        *tags = encoding::readSourceTags(path).properties;
        std::lock_guard lock(shared->mutex);
        shared->reading.remove(path);
    };
    if (reader.run(read, timeout, &shared->quit) == platform::LibraryReader::Outcome::Done)
        return *tags;
    return std::nullopt;
}

void answer(const SharedPtr& shared, platform::LibraryReader& reader, quint64 ticket,
            const TargetReader::Question& question, std::chrono::milliseconds timeout)
{
    const auto targetOf = [&](qsizetype row, const encoding::TagMap& tags, bool otherDiscs) {
        return encoding::rowTarget(question.rows.at(row), question.layout, question.outputDir, question.besideSource,
                                   tags, otherDiscs);
    };
    const qsizetype wanted = std::min(question.wanted, question.rows.size());
    if (question.layout.kind != encoding::OutputLayout::Kind::Template) {
        for (qsizetype row = 0; row < wanted; ++row)
            shared->post({ticket, row, targetOf(row, {}, false)});
        return;
    }
    if (!encoding::templateNames(question.layout.pattern, QStringLiteral("disc"))) {
        for (qsizetype row = 0; row < wanted && !shared->overtaken(); ++row) {
            const std::optional<encoding::TagMap> tags = readTags(shared, reader, question.rows.at(row).sourcePath, timeout);
            shared->post({ticket, row, tags ? std::optional(targetOf(row, *tags, false)) : std::nullopt});
        }
        return;
    }
    // Every row's disc counts for each: all are read first. A neighbour that does not answer is
    // taken as one without tags.
    QList<std::optional<encoding::TagMap>> tags;
    for (const encoding::RowPlace& row : question.rows) {
        if (shared->overtaken())
            return;
        tags << readTags(shared, reader, row.sourcePath, timeout);
    }
    QList<encoding::TagMap> known;
    for (const std::optional<encoding::TagMap>& each : tags)
        known << each.value_or(encoding::TagMap());
    const QList<bool> others = encoding::otherDiscs(known);
    for (qsizetype row = 0; row < wanted; ++row)
        shared->post({ticket, row, tags.at(row) ? std::optional(targetOf(row, known.at(row), others.value(row))) : std::nullopt});
}

} // namespace

TargetReader::TargetReader(std::chrono::milliseconds timeout, bool latestOnly, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>())
{
    shared_->receiver = this;
    shared_->latestOnly = latestOnly;
    std::thread([shared = shared_, timeout] {
        platform::LibraryReader reader;
        for (;;) {
            std::pair<quint64, Question> next;
            {
                std::unique_lock lock(shared->mutex);
                shared->changed.wait(lock, [&] { return !shared->waiting.empty() || shared->quit; });
                if (shared->quit)
                    return;
                next = std::move(shared->waiting.front());
                shared->waiting.pop_front();
            }
            answer(shared, reader, next.first, next.second, timeout);
        }
    }).detach();
}

TargetReader::~TargetReader()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->receiver = nullptr;
        shared_->quit = true;
    }
    shared_->changed.notify_all();
}

quint64 TargetReader::ask(Question question)
{
    quint64 ticket = 0;
    {
        std::lock_guard lock(shared_->mutex);
        ticket = ++shared_->lastTicket;
        if (shared_->latestOnly)
            shared_->waiting.clear();
        shared_->waiting.emplace_back(ticket, std::move(question));
    }
    shared_->changed.notify_all();
    return ticket;
}

} // namespace desktop
