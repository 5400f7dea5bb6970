// The open-dialog role on QFileDialog: files or folders, one or several, as the caller sets it up.
#include "desktop/FileDialogOpenPanel.h"

#include <QFileDialog>

namespace desktop {

FileDialogOpenPanel::FileDialogOpenPanel(QWidget* parent)
    : dialog_(new QFileDialog(parent))
{
    dialog_->setObjectName(QStringLiteral("openPanel"));
    dialog_->setAcceptMode(QFileDialog::AcceptOpen);
    applyMode();
}

FileDialogOpenPanel::~FileDialogOpenPanel()
{
    delete dialog_;
}

void FileDialogOpenPanel::setCanChooseFiles(bool can)
{
    canChooseFiles_ = can;
    applyMode();
}

void FileDialogOpenPanel::setCanChooseDirectories(bool can)
{
    canChooseDirectories_ = can;
    applyMode();
}

void FileDialogOpenPanel::setAllowsMultipleSelection(bool allows)
{
    allowsMultipleSelection_ = allows;
    applyMode();
}

void FileDialogOpenPanel::applyMode()
{
    // QFileDialog picks either files or folders; a chooser for folders only also hides the files.
    if (canChooseDirectories_ && !canChooseFiles_) {
        dialog_->setFileMode(QFileDialog::Directory);
        dialog_->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog_->setFileMode(allowsMultipleSelection_ ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        dialog_->setOption(QFileDialog::ShowDirsOnly, false);
    }
}

void FileDialogOpenPanel::setTitle(const QString& title)
{
    dialog_->setWindowTitle(title);
}

void FileDialogOpenPanel::setPrompt(const QString& prompt)
{
    dialog_->setLabelText(QFileDialog::Accept, prompt);
}

void FileDialogOpenPanel::setDirectoryURL(const QString& folder)
{
    dialog_->setDirectory(folder);
}

int FileDialogOpenPanel::runModal()
{
    chosen_.clear();
    if (!dialog_ || dialog_->exec() != QDialog::Accepted || !dialog_)
        return platform::OpenPanel::kCancel;
    chosen_ = dialog_->selectedFiles();
    return platform::OpenPanel::kOK;
}

QStringList FileDialogOpenPanel::filenames() const
{
    return chosen_;
}

} // namespace desktop
