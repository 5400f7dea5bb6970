// A row's status as a value: where its conversion stands, with the reason or warning that goes with it.
#pragma once

#include <QString>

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
    QString warning;  // Successful: one line when the encoder reported problems, else empty
    // Failed only because a stop ended it before it was through: nothing went wrong with the file.
    bool stopped = false;
    // Exactly what the status column shows: "", "41%", "Successful", "Failed", "Skipped", "Tags
    // updated" or "Moved".
    QString text() const;

    bool isFinished() const { return state != State::Waiting && state != State::Converting; }
    // A row that ended as it should: converted, found already converted, or its MP3 brought up
    // to date without an encoder.
    bool isSuccess() const { return isFinished() && state != State::Failed; }

    static RowStatus converting(int percent) { return {State::Converting, percent, {}, {}}; }
    static RowStatus successful(QString warning = {}) { return {State::Successful, 0, {}, std::move(warning)}; }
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
