// The open-dialog role on QFileDialog: files or folders, or both at once, one or several.
#include "desktop/FileDialogOpenPanel.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QPushButton>

#include <algorithm>

namespace desktop {

namespace {

// QFileDialog chooses files or a folder, never both: in its files mode the confirming button
// opens a selected folder instead. This one takes folders selected in the list as chosen, like
// files; a double click, or a folder typed into the name field, still goes into it.
class FilesAndFoldersDialog : public QFileDialog {
public:
    explicit FilesAndFoldersDialog(QWidget* parent) : QFileDialog(parent) {}

    bool choosesFolders = false;
    QString prompt;

    void keepPrompt()
    {
        // The dialog renames its button "Open" when a folder is selected; here it adds it.
        if (!choosesFolders || prompt.isEmpty())
            return;
        if (auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
            if (QPushButton* button = buttons->button(QDialogButtonBox::Open))
                button->setText(prompt);
        }
    }

    void accept() override
    {
        // A path to a folder typed into the name field is where the user wants to go, as in any
        // file dialog; folders selected in the list are what they choose.
        auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = name ? name->text().trimmed() : QString();
        if (typed.contains(QLatin1Char('/')) && QFileInfo(directory().absoluteFilePath(typed)).isDir()) {
            QFileDialog::accept();
            // Gone into; what was typed is done with.
            if (name && isVisible())
                name->clear();
            return;
        }
        if (choosesFolders) {
            const QStringList chosen = selectedFiles();
            const bool holdsFolder = std::any_of(chosen.begin(), chosen.end(),
                                                 [](const QString& path) { return QFileInfo(path).isDir(); });
            if (holdsFolder) {
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }
};

} // namespace

FileDialogOpenPanel::FileDialogOpenPanel(QWidget* parent)
    : dialog_(new FilesAndFoldersDialog(parent))
{
    auto* dialog = static_cast<FilesAndFoldersDialog*>(dialog_.data());
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    // Connected after the dialog's own handlers, so these run after it has renamed its button.
    const auto keepPrompt = [dialog] { dialog->keepPrompt(); };
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        QObject::connect(name, &QLineEdit::textChanged, dialog, keepPrompt);
    if (auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView")); list && list->selectionModel())
        QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, dialog, keepPrompt);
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
    auto* dialog = static_cast<FilesAndFoldersDialog*>(dialog_.data());
    dialog->choosesFolders = canChooseFiles_ && canChooseDirectories_;
    // Only the dialog drawn by Qt itself can be taught to take folders beside files.
    dialog_->setOption(QFileDialog::DontUseNativeDialog, dialog->choosesFolders);
    // A chooser for folders only also hides the files.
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
    static_cast<FilesAndFoldersDialog*>(dialog_.data())->prompt = prompt;
}

void FileDialogOpenPanel::setDirectoryURL(const QString& folder)
{
    dialog_->setDirectory(folder);
}

void FileDialogOpenPanel::setNameFilters(const QStringList& filters)
{
    dialog_->setNameFilters(filters);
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
