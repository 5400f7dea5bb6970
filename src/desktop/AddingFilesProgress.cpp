// The "Adding files…" dialog shown while a longer batch of files is probed.
#include "desktop/AddingFilesProgress.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QProgressDialog>

namespace desktop {

AddingFilesProgress::~AddingFilesProgress()
{
    delete dialog_;
}

bool AddingFilesProgress::update(qsizetype done, qsizetype total, const QString& path)
{
    if (path.isNull()) {
        delete dialog_;
        return true;
    }
    if (total <= kQuietBatch)
        return true;

    if (!dialog_) {
        dialog_ = new QProgressDialog(parent_);
        dialog_->setObjectName(QStringLiteral("addingFiles"));
        dialog_->setWindowTitle(QGuiApplication::applicationDisplayName());
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setCancelButtonText(QObject::tr("Cancel"));
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumDuration(0);
        dialog_->setRange(0, static_cast<int>(total));
        QObject::connect(dialog_, &QProgressDialog::canceled, dialog_, [this, total] {
            cancelledOf_ = total;
            if (onCancel)
                onCancel();
        });
    }
    //: %1 is the name of the file being read
    dialog_->setLabelText(QObject::tr("Adding files…\n%1").arg(QFileInfo(path).fileName()));
    // The probes run on threads of their own while the controller's loop keeps this dialog
    // drawn, movable and its Cancel live.
    dialog_->setValue(static_cast<int>(done));
    return dialog_ && !dialog_->wasCanceled();
}

} // namespace desktop
