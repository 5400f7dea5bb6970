// The engine's two settings in the preferences window.
#include "desktop/PreferencesForm.h"

#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>

#include <algorithm>

namespace desktop {

int simultaneousChoice(const std::optional<QString>& stored, int processors)
{
    if (!stored)
        return 1;
    bool ok = false;
    const qint64 value = stored->trimmed().toLongLong(&ok);
    if (!ok || value < 0)
        return 1;
    return static_cast<int>(std::min<qint64>(value, std::max(processors, 1)));
}

PreferencesForm::PreferencesForm(QComboBox& simultaneous, QCheckBox& id3v23, platform::UserDefaults& defaults,
                                 int processors, QObject* parent)
    : QObject(parent), defaults_(defaults)
{
    simultaneous.clear();
    for (int count = 1; count <= std::max(processors, 1); ++count)
        simultaneous.addItem(QString::number(count), count);
    simultaneous.addItem(tr("One per processor"), 0);
    const int choice = simultaneousChoice(defaults_.stringForKey(kSimultaneousConversionsKey), processors);
    simultaneous.setCurrentIndex(simultaneous.findData(choice));
    connect(&simultaneous, &QComboBox::activated, this, [this, &simultaneous](int index) {
        defaults_.setValue(QString::number(simultaneous.itemData(index).toInt()), kSimultaneousConversionsKey);
        defaults_.synchronize();
    });

    // Only 3 chooses the older version; anything else stored means 4.
    id3v23.setChecked(defaults_.stringForKey(kID3v2VersionKey).value_or(QString()).trimmed() == QLatin1String("3"));
    connect(&id3v23, &QCheckBox::clicked, this, [this](bool checked) {
        defaults_.setValue(checked ? QStringLiteral("3") : QStringLiteral("4"), kID3v2VersionKey);
        defaults_.synchronize();
    });
}

} // namespace desktop
