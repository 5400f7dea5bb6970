// The terminal application: alerts answered No, dialogs cancelled.
#include "cli/TerminalApplication.h"

#include "cli/TerminalAlert.h"

#include <QCoreApplication>

namespace cli {

namespace {

// Requests for a file dialog or an alert get a fresh object, owned by the caller, that answers at
// once without blocking; this panel drops its settings and pairs kCancel with an empty file list.
class CancelledOpenPanel : public platform::OpenPanel {
public:
    void setCanChooseFiles(bool) override {}
    void setCanChooseDirectories(bool) override {}
    void setAllowsMultipleSelection(bool) override {}
    void setTitle(const QString&) override {}
    void setPrompt(const QString&) override {}
    int runModal() override { return kCancel; }
    QStringList filenames() const override { return {}; }
};

} // namespace

void TerminalApplication::exit(int status)
{
    // The qualifier matters: a bare exit here would name this method and recurse without end. Qt's
    // call returns to its caller, and the loop ends once control is back in it.
    QCoreApplication::exit(status);
}

std::unique_ptr<platform::OpenPanel> TerminalApplication::openPanel()
{
    return std::make_unique<CancelledOpenPanel>();
}

std::unique_ptr<platform::Alert> TerminalApplication::alertWithMessageText(const QString&, const QString&,
                                                                          const QString&, const QString&,
                                                                          const QString&)
{
    // The texts are dropped, so the answer is kAlternateReturn whatever the alternate button is
    // called.
    return std::make_unique<TerminalAlert>();
}

} // namespace cli
