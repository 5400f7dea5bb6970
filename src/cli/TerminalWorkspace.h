// The desktop services role on a terminal: xdg-open, for the session's desktop if it has one.
#pragma once

#include "platform/Workspace.h"

#include <cstdio>

namespace cli {

class TerminalWorkspace : public platform::Workspace {
public:
    explicit TerminalWorkspace(std::FILE* err) : err_(err) {}

    bool openFile(const QString& path) override;
    bool openURL(const QUrl& url) override;

private:
    bool start(const QString& target, const QString& shown);

    std::FILE* err_;
};

} // namespace cli
