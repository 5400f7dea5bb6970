// The "Adding files…" dialog shown while a longer batch of files is probed, with Cancel.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

#include <QProgressDialog>

namespace desktop {

class AddingFilesProgress {
public:
    // Batches of up to this many files are over before a dialog would be worth showing.
    static constexpr qsizetype kQuietBatch = 3;

    explicit AddingFilesProgress(QWidget* parent) : parent_(parent) {}
    ~AddingFilesProgress();
    AddingFilesProgress(const AddingFilesProgress&) = delete;
    AddingFilesProgress& operator=(const AddingFilesProgress&) = delete;

    // The controller's addingProgress: false once the user has cancelled.
    bool update(qsizetype done, qsizetype total, const QString& path);

    // Called when the user presses Cancel, at once, even while a probe runs.
    std::function<void()> onCancel;

    // The files of the batch that showed the dialog, when its Cancel was pressed; given once, at
    // the batch's end.
    std::optional<qsizetype> takeCancelledOf() { return std::exchange(cancelledOf_, std::nullopt); }

    // The dialog while a batch is shown, for those who drive it.
    QProgressDialog* dialog() const { return dialog_; }

private:
    QPointer<QWidget> parent_;
    QPointer<QProgressDialog> dialog_;
    std::optional<qsizetype> cancelledOf_;
};

} // namespace desktop
