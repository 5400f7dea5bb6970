// The open-dialog role on QFileDialog.
#pragma once

#include "platform/OpenPanel.h"

#include <QPointer>

// Setters pass their values to one dialog kept between runs; the three choice flags are stored,
// and applyMode works them into its mode together. runModal shows the dialog and fills chosen_,
// which filenames returns.
class QFileDialog;
class QWidget;

namespace desktop {

class FileDialogOpenPanel : public platform::OpenPanel {
public:
    explicit FileDialogOpenPanel(QWidget* parent);
    ~FileDialogOpenPanel() override;

    void setCanChooseFiles(bool can) override;
    void setCanChooseDirectories(bool can) override;
    void setAllowsMultipleSelection(bool allows) override;
    void setTitle(const QString& title) override;
    void setPrompt(const QString& prompt) override;
    void setDirectoryURL(const QString& folder) override;
    void setNameFilters(const QStringList& filters) override;
    int runModal() override;
    QStringList filenames() const override;

private:
    void applyMode();

    // Turns null if the dialog's parent deletes it first, even during runModal, which then answers
    // cancel.
    QPointer<QFileDialog> dialog_;
    bool canChooseFiles_ = true;
    bool canChooseDirectories_ = false;
    bool allowsMultipleSelection_ = false;
    QStringList chosen_;
};

} // namespace desktop
