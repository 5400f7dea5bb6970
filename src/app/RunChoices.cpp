// The choices a run takes from the settings: each from this process's override when it has one, else
// from the stored setting.
#include "app/LarkwaveAppDelegate.h"

#include "encoding/engines/EngineChoice.h"
#include "encoding/engines/SourceStreams.h"
#include "encoding/naming/OutputLayout.h"
#include "encoding/naming/OutputReservation.h"
#include "encoding/run/ConversionLanes.h"
#include "platform/UserDefaults.h"

encoding::EngineChoice LarkwaveAppDelegate::engine() const
{
    if (engineOverride)
        return *engineOverride;
    return encoding::storedEngine(defaults_.stringForKey(kEncoderKey));
}

int LarkwaveAppDelegate::simultaneousConversions() const
{
    const std::optional<int> wanted = simultaneousConversionsOverride
        ? simultaneousConversionsOverride
        : encoding::conversionsWanted(defaults_.stringForKey(kSimultaneousConversionsKey));
    return encoding::conversionsAtOnce(wanted, encoding::processorCount());
}

int LarkwaveAppDelegate::id3v2Version() const
{
    if (id3v2VersionOverride)
        return *id3v2VersionOverride == 3 ? 3 : 4;
    // Read through a store of its own: this runs on the worker, while the UI thread may be
    // writing the preferences through the controller's.
    const platform::UserDefaults store;
    return encoding::id3v2VersionFromSetting(store.stringForKey(kID3v2VersionKey));
}

namespace {

// Read through a store of its own: this runs on a lane, while the UI thread may be writing the
// preferences through the controller's.
std::optional<QString> storedSetting(const QString& key)
{
    const platform::UserDefaults store;
    return store.stringForKey(key);
}

} // namespace

encoding::OutputLayout LarkwaveAppDelegate::outputLayout() const
{
    if (outputLayoutOverride)
        return *outputLayoutOverride;
    const encoding::OutputLayout stored = encoding::OutputLayout::fromText(storedSetting(kOutputLayoutKey).value_or(QString()));
    if (stored.kind == encoding::OutputLayout::Kind::Template && !encoding::templateProblem(stored.pattern).isEmpty())
        return {};
    return stored;
}

encoding::ExistingOutput LarkwaveAppDelegate::existingOutput() const
{
    if (existingOutputOverride)
        return *existingOutputOverride;
    return encoding::existingOutputFromText(storedSetting(kExistingOutputKey).value_or(QString()))
        .value_or(encoding::ExistingOutput::Number);
}

bool LarkwaveAppDelegate::outputBesideSource() const
{
    if (outputBesideSourceOverride)
        return *outputBesideSourceOverride;
    return storedSetting(kOutputBesideSourceKey).value_or(QString()).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}
