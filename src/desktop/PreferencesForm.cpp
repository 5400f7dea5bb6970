// The engine's settings in the preferences window.
#include "desktop/PreferencesForm.h"

#include "app/LarkwaveAppDelegate.h"
#include "encoding/run/ConversionLanes.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>

#include <algorithm>

namespace desktop {

int simultaneousChoice(const std::optional<QString>& stored, int processors)
{
    // As the run reads it, except that 0 stays "One per processor" rather than a count.
    const std::optional<int> wanted = encoding::conversionsWanted(stored);
    if (wanted == 0)
        return 0;
    return encoding::conversionsAtOnce(wanted, processors);
}

PreferencesForm::PreferencesForm(QComboBox& simultaneous, QCheckBox& id3v23, platform::UserDefaults& defaults,
                                 int processors, QObject* parent)
    : QObject(parent), defaults_(defaults)
{
    simultaneous.clear();
    for (int count = 1; count <= std::max(processors, 1); ++count)
        simultaneous.addItem(QString::number(count), count);
    simultaneous.addItem(tr("One per processor"), 0);
    const int choice = simultaneousChoice(defaults_.stringForKey(LarkwaveAppDelegate::kSimultaneousConversionsKey), processors);
    simultaneous.setCurrentIndex(simultaneous.findData(choice));
    connect(&simultaneous, &QComboBox::activated, this, [this, &simultaneous](int index) {
        defaults_.setValue(QString::number(simultaneous.itemData(index).toInt()), LarkwaveAppDelegate::kSimultaneousConversionsKey);
        defaults_.synchronize();
    });

    // Only 3 chooses the older version; anything else stored means 4.
    id3v23.setChecked(defaults_.stringForKey(LarkwaveAppDelegate::kID3v2VersionKey).value_or(QString()).trimmed() == QLatin1String("3"));
    connect(&id3v23, &QCheckBox::clicked, this, [this](bool checked) {
        defaults_.setValue(checked ? QStringLiteral("3") : QStringLiteral("4"), LarkwaveAppDelegate::kID3v2VersionKey);
        defaults_.synchronize();
    });
}

void bindEncoderChoice(QComboBox& encoder, platform::UserDefaults& defaults, QObject& context)
{
    encoder.clear();
    encoder.addItem(QObject::tr("ffmpeg program"), encoding::kProgramEngineName);
    encoder.addItem(QObject::tr("built in (faster for many short files)"), encoding::kBuiltinEngineName);
    const encoding::EngineChoice stored = encoding::storedEngine(defaults.stringForKey(LarkwaveAppDelegate::kEncoderKey));
    encoder.setCurrentIndex(encoder.findData(encoding::engineName(stored)));
    QObject::connect(&encoder, &QComboBox::activated, &context, [&defaults, &encoder](int index) {
        defaults.setValue(encoder.itemData(index).toString(), LarkwaveAppDelegate::kEncoderKey);
        defaults.synchronize();
    });
}

} // namespace desktop
