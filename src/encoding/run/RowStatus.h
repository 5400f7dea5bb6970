// A row's status as a value: where its conversion stands, with the reason or warning that goes with it.
#pragma once

#include <QString>
#include <QStringList>

struct RowStatus {
    enum class State { Waiting, Converting, Successful, Failed, Skipped, TagsUpdated, Moved };
    // The texts the status column shows for the finished states.
    static inline const QString kSuccessful = QStringLiteral("Successful");
    static inline const QString kFailed = QStringLiteral("Failed");
    static inline const QString kSkipped = QStringLiteral("Skipped");
    static inline const QString kTagsUpdated = QStringLiteral("Tags updated");
    static inline const QString kMoved = QStringLiteral("Moved");

    State state = State::Waiting;
    int percent = 0;  // meaningful while Converting; not clamped, a report past the duration gives more than 100
    QString reason;   // Failed: one line saying why (e.g. "No space left on device", "stopped"); Skipped: "already converted" or "another run is converting it"
    // Successful: what is worth a word, each part on its own (the source ended short, the damage
    // the encoder passed over, a tag step's note), so that a front end can word each for people.
    QStringList warnings;
    // Failed only because a stop ended it before it was through: nothing went wrong with the file.
    bool stopped = false;
    // Exactly what the status column shows: "", "41%", "Successful", "Failed", "Skipped", "Tags
    // updated" or "Moved".
    QString text() const;
    // The warnings as one line, "; " between them; empty when there are none.
    QString warning() const { return warnings.join(QStringLiteral("; ")); }
    // Adds a part; an empty one is nothing to say.
    void warn(const QString& part)
    {
        if (!part.isEmpty())
            warnings << part;
    }

    bool isFinished() const { return state != State::Waiting && state != State::Converting; }
    // A row that ended as it should: converted, found already converted, or its MP3 brought up
    // to date without an encoder.
    bool isSuccess() const { return isFinished() && state != State::Failed; }

    static RowStatus converting(int percent) { return {State::Converting, percent, {}, {}}; }
    static RowStatus successful(const QString& warning = {})
    {
        RowStatus status{State::Successful, 0, {}, {}};
        status.warn(warning);
        return status;
    }
    static RowStatus failed(QString reason) { return {State::Failed, 0, std::move(reason), {}}; }
    // Ended by a stop while it was under way; its status text stays "Failed", its reason "stopped".
    static RowStatus stoppedMidway() { return {State::Failed, 0, QStringLiteral("stopped"), {}, true}; }
    // Its output is there and not older than its source: no encoder was started.
    static RowStatus skipped() { return {State::Skipped, 0, QStringLiteral("already converted"), {}}; }
    // Its MP3 was up to date but for its tag, which was written again: no encoder was started.
    static RowStatus tagsUpdated() { return {State::TagsUpdated, 0, {}, {}}; }
    // Its MP3, made under an old name or from its source under an old path, was moved to its
    // name (and its tag written again): no encoder was started.
    static RowStatus moved() { return {State::Moved, 0, {}, {}}; }
    // Under skip, another run was writing its output: that run converts it.
    static RowStatus skippedAsBusy() { return {State::Skipped, 0, QStringLiteral("another run is converting it"), {}}; }

    friend bool operator==(const RowStatus&, const RowStatus&) = default;
};
