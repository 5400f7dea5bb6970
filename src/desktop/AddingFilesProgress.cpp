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
    }
    //: %1 is the name of the file being read
    dialog_->setLabelText(QObject::tr("Adding files…\n%1").arg(QFileInfo(path).fileName()));
    // A modal progress dialog lets events through here, so Cancel can be pressed between probes.
    dialog_->setValue(static_cast<int>(done));
    return dialog_ && !dialog_->wasCanceled();
}

} // namespace desktop
