// The alert role: a modal question with up to three buttons.
#pragma once

namespace platform {

class Alert {
public:
    virtual ~Alert() = default;

    // kDefaultReturn for the default button, kAlternateReturn or kOtherReturn for the others.
    virtual int runModal() = 0;

    static constexpr int kDefaultReturn = 1;
    static constexpr int kAlternateReturn = 0;
    static constexpr int kOtherReturn = -1;
};

} // namespace platform
