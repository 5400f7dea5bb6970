// The engine a run uses, from larkwave-cli's choice or the stored setting.
#include "encoding/EngineChoice.h"

#include "app/LarkwaveAppDelegate.h"

encoding::EngineChoice LarkwaveAppDelegate::engine() const
{
    if (engineOverride)
        return *engineOverride;
    return encoding::storedEngine(defaults_.stringForKey(kEncoderKey));
}
