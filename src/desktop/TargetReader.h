// Where rows' outputs go under a template, worked out away from the window's thread: the tags it
// needs are read there, and a source on a stalled network share must never hold the window.
#pragma once

#include "encoding/naming/OutputLayout.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace desktop {

class TargetReader : public QObject {
    Q_OBJECT
public:
    // The outputs of the first `wanted` of rows under layout; the other rows are their neighbours,
    // read only when the template names {disc}, to tell whether an album has another disc.
    struct Question {
        QList<encoding::RowPlace> rows;
        qsizetype wanted = 1;
        encoding::OutputLayout layout;
        QString outputDir;
        bool besideSource = false;
    };
    // One wanted row's output; none when its tags did not come within the time allowed.
    struct Answer {
        quint64 ticket = 0;
        qsizetype row = 0;
        std::optional<encoding::RowTarget> target;
    };
    // latestOnly: a question still waiting is replaced by the next (a preview typed into); else
    // each is answered in turn (the list's rows as they are drawn).
    TargetReader(std::chrono::milliseconds timeout, bool latestOnly, QObject* parent = nullptr);
    // Waits for nothing: a read still under way is left to end by itself and answers no one.
    ~TargetReader() override;

    // The ticket its answers carry. answered() comes on this object's thread, once per wanted row
    // (all at once when they hang on each other's discs). Each read is given up on after the
    // timeout, and a source that did not answer is not read again until that read has ended.
    quint64 ask(Question question);

    // What the reader shares with its thread, which may outlive it.
    struct Shared;

signals:
    void answered(const desktop::TargetReader::Answer& answer);

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace desktop
