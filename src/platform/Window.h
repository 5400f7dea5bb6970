// The window role: the controller only tells its windows apart and hands them to the modal loop.
#pragma once

namespace platform {

class Window {
public:
    virtual ~Window() = default;
};

} // namespace platform
