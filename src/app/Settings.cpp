// Reading the settings store into values, and writing the changed ones back.
#include "app/Settings.h"

#include "encoding/covers/Covers.h"
#include "encoding/run/ConversionLanes.h"
#include "intake/DurationProbe.h"
#include "platform/UserDefaults.h"

namespace app {

namespace {

// Folds an absent key into empty text, for settings where both lead to the same default. Settings
// that must tell the two apart call stringForKey themselves and keep the optional.
QString storedText(const platform::UserDefaults& store, const QString& key)
{
    return store.stringForKey(key).value_or(QString());
}

// A template that templateProblem objects to is dropped whole for a default-built layout, so later
// code never gets a pattern it would have to check again. The store itself is not touched here.
encoding::OutputLayout usableLayout(const QString& stored)
{
    const encoding::OutputLayout layout = encoding::OutputLayout::fromText(stored);
    if (layout.kind == encoding::OutputLayout::Kind::Template && !encoding::templateProblem(layout.pattern).isEmpty())
        return {};
    return layout;
}

} // namespace

// The other members take their defaults in the class; this one comes from intake, so the header
// need not include the probe's.
Settings::Settings() : probeTimeout(intake::kDefaultProbeTimeout) {}

Settings Settings::read(const platform::UserDefaults& store)
{
    Settings settings;
    settings.outputDir = store.stringForKey(kOutputDirKey);
    settings.promptOpenOutput = store.boolForKey(kPromptOpenOutputKey);
    settings.supportPage = storedText(store, kSupportPageKey);
    settings.simultaneousConversions = encoding::conversionsWanted(store.stringForKey(kSimultaneousConversionsKey));
    // Spaces around the number are forgiven, but the match is on text: " 3 " gives 3, while "3.0"
    // or "2" gives 4.
    settings.id3v2Version = storedText(store, kID3v2VersionKey).trimmed() == QLatin1String("3") ? 3 : 4;
    settings.replayGain = encoding::replayGainModeFromText(storedText(store, kReplayGainKey)).value_or(encoding::ReplayGainMode::Keep);
    settings.coverMaxSize = encoding::coverSizeFromText(storedText(store, kCoverMaxSizeKey)).value_or(0);
    settings.lastSourceFolder = store.stringForKey(kLastSourceFolderKey);
    settings.engine = encoding::storedEngine(store.stringForKey(kEncoderKey));
    settings.outputLayout = usableLayout(storedText(store, kOutputLayoutKey));
    settings.existingOutput =
        encoding::existingOutputFromText(storedText(store, kExistingOutputKey)).value_or(encoding::ExistingOutput::Number);
    // Only the word true, in any case and with spaces around it, switches this on; "1" or "yes"
    // reads as false.
    settings.outputBesideSource =
        storedText(store, kOutputBesideSourceKey).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    settings.probeTimeout = intake::probeTimeoutFromSetting(store.stringForKey(kProbeTimeoutKey));
    // The test is turned round because this setting is on by default: only the word false switches
    // it off, so an absent key, "0" or "no" leaves it on.
    settings.writeProvenance =
        storedText(store, kWriteProvenanceKey).trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    settings.pruneOrphans =
        storedText(store, kPruneOrphansKey).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return settings;
}

void Settings::write(platform::UserDefaults& store, const std::optional<Settings>& before) const
{
    // Takes a pointer to a member, so one test serves fields of every type. With no before, the ||
    // stops ahead of the dereference and each field counts as changed.
    const auto changed = [this, &before](auto Settings::*member) { return !before || (*before).*member != this->*member; };
    // An absent value stays absent: there is nothing to write that would read back as it.
    if (changed(&Settings::outputDir) && outputDir)
        store.setValue(*outputDir, kOutputDirKey);
    if (changed(&Settings::promptOpenOutput))
        store.setBool(promptOpenOutput, kPromptOpenOutputKey);
    if (changed(&Settings::supportPage))
        store.setValue(supportPage, kSupportPageKey);
    // The second test asks whether a number is present, not whether it is non-zero: a wish of 0 is
    // stored as "0".
    if (changed(&Settings::simultaneousConversions) && simultaneousConversions)
        store.setValue(QString::number(*simultaneousConversions), kSimultaneousConversionsKey);
    if (changed(&Settings::id3v2Version))
        store.setValue(id3v2Version == 3 ? QStringLiteral("3") : QStringLiteral("4"), kID3v2VersionKey);
    if (changed(&Settings::replayGain))
        store.setValue(encoding::replayGainModeText(replayGain), kReplayGainKey);
    if (changed(&Settings::coverMaxSize))
        store.setValue(QString::number(coverMaxSize), kCoverMaxSizeKey);
    if (changed(&Settings::lastSourceFolder) && lastSourceFolder)
        store.setValue(*lastSourceFolder, kLastSourceFolderKey);
    if (changed(&Settings::engine))
        store.setValue(encoding::engineName(engine), kEncoderKey);
    if (changed(&Settings::outputLayout))
        store.setValue(outputLayout.text(), kOutputLayoutKey);
    if (changed(&Settings::existingOutput))
        store.setValue(encoding::existingOutputText(existingOutput), kExistingOutputKey);
    // Stored as a word, not with setBool, because read() compares this key's text.
    if (changed(&Settings::outputBesideSource))
        store.setValue(outputBesideSource ? QStringLiteral("true") : QStringLiteral("false"), kOutputBesideSourceKey);
    if (changed(&Settings::writeProvenance))
        store.setValue(writeProvenance ? QStringLiteral("true") : QStringLiteral("false"), kWriteProvenanceKey);
    if (changed(&Settings::pruneOrphans))
        store.setValue(pruneOrphans ? QStringLiteral("true") : QStringLiteral("false"), kPruneOrphansKey);
    // The store holds seconds and the field milliseconds; three decimals keep each millisecond, so
    // 1500 ms is written as "1.500".
    if (changed(&Settings::probeTimeout))
        store.setValue(QString::number(static_cast<double>(probeTimeout.count()) / 1000.0, 'f', 3), kProbeTimeoutKey);
    store.synchronize();
}

} // namespace app
