// The check box role: state 1 is on, 0 is off.
#pragma once

namespace platform {

class CheckBox {
public:
    virtual ~CheckBox() = default;

    virtual int state() const = 0;
    virtual void setState(int state) = 0;
};

} // namespace platform
