// The alert role on a terminal: nobody to ask, and larkwave-cli puts no question.
#pragma once

#include "platform/Alert.h"

namespace cli {

// Answers No: an alert that reached a terminal would have nobody to answer it.
class TerminalAlert : public platform::Alert {
public:
    int runModal() override { return kAlternateReturn; }
};

} // namespace cli
