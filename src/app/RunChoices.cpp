// The settings as the controller keeps them: read once, changed in one place, and the choices a
// run takes from them.
#include "app/LarkwaveAppDelegate.h"

#include "encoding/run/ConversionLanes.h"
#include "platform/Processors.h"

void LarkwaveAppDelegate::changeSettings(const std::function<void(app::Settings&)>& change)
{
    const app::Settings before = settings();
    app::Settings after = before;
    change(after);
    if (after == before)
        return;
    after.write(defaults_, before);
    settings_.set(std::move(after));
}

void LarkwaveAppDelegate::changeSettingsForThisProcess(const std::function<void(app::Settings&)>& change)
{
    app::Settings settings = this->settings();
    change(settings);
    settings_.set(std::move(settings));
}

int LarkwaveAppDelegate::simultaneousConversions() const
{
    return encoding::conversionsAtOnce(settings().simultaneousConversions, platform::processorCount());
}
