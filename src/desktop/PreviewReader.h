// The tags a preview of one row's output path needs, read away from the window's thread: a source
// on a stalled network share must never hold the window.
#pragma once

#include "encoding/naming/OutputLayout.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace desktop {

class PreviewReader : public QObject {
    Q_OBJECT
public:
    // One row's output under a layout: its source, and the rows near it that tell whether its
    // album has another disc.
    struct Question {
        encoding::RowPlace row;
        QStringList neighbours;
        encoding::OutputLayout layout;
        QString outputDir;
        bool besideSource = false;
    };
    // target is empty when the tags did not come within the time allowed.
    struct Answer {
        Question question;
        std::optional<encoding::RowTarget> target;
    };

    // Each question is given up on after timeout (none when zero).
    explicit PreviewReader(std::chrono::milliseconds timeout, QObject* parent = nullptr);
    // Waits for nothing: a read still under way is left to end by itself and answers no one.
    ~PreviewReader() override;

    // A question still waiting is replaced: only the latest is worth an answer. answered() comes
    // on this object's thread, in the order asked, for the latest question at the time each read
    // ended; one asked while a read hangs is taken up once that read is given up on.
    void ask(Question question);

    // What the reader shares with its thread, which may outlive it.
    struct Shared;

signals:
    void answered(const desktop::PreviewReader::Answer& answer);

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace desktop
