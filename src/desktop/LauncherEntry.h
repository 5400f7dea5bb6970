// The overall progress on the desktop's launcher or dock, through the
// com.canonical.Unity.LauncherEntry signal that docks of KDE Plasma and GNOME show.
#pragma once

#include <QString>

namespace desktop {

class LauncherEntry {
public:
    // appUri names the application as the desktop knows it: "application://larkwave.desktop".
    explicit LauncherEntry(QString appUri);

    // Whether a session bus is there to carry the signal. Only one that exists is used: a bare
    // session without one would otherwise start a bus daemon of its own on first use.
    static bool hasSessionBus();
    // The session bus address that says there is none: libdbus fails to connect to it rather
    // than starting a bus of its own.
    static constexpr const char* kNoSessionBus = "disabled:";

    // Shows progress (0 to 1) on the launcher, or hides it; repeats of the same state send nothing.
    void update(double progress, bool visible);

private:
    QString appUri_;
    int sentPercent_ = -1;
    bool sentVisible_ = false;
};

} // namespace desktop
