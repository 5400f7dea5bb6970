// The alert role on a terminal: nobody to ask, so the answer was given on the command line.
#pragma once

#include "platform/Alert.h"

#include <functional>

namespace cli {

class TerminalAlert : public platform::Alert {
public:
    // answer is asked when the alert runs, so that the caller learns the question was put.
    explicit TerminalAlert(std::function<int()> answer) : answer_(std::move(answer)) {}

    int runModal() override { return answer_ ? answer_() : kAlternateReturn; }

private:
    std::function<int()> answer_;
};

} // namespace cli
