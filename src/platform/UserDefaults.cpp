// QSettings in INI form behind the two-key store of the controller.
#include "platform/UserDefaults.h"

#include "platform/Folders.h"

namespace platform {

// Keeps string and boolean settings in one INI file: the setters change the values QSettings holds
// in memory, and synchronize() writes them out and tells whether that worked.
UserDefaults::UserDefaults()
    : settings_(std::make_unique<QSettings>(storePath(), QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::storePath()
{
    return configFolder() + QStringLiteral("/Larkwave/Larkwave.conf");
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const
{
    const QVariant value = settings_->value(key);
    // An invalid variant means the key is absent. A key stored with empty text still yields a
    // value, so callers can tell the two apart.
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

bool UserDefaults::boolForKey(const QString& key) const
{
    return settings_->value(key, false).toBool();
}

void UserDefaults::setValue(const QString& value, const QString& key)
{
    settings_->setValue(key, value);
}

void UserDefaults::setBool(bool value, const QString& key)
{
    settings_->setValue(key, value);
}

bool UserDefaults::synchronize()
{
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

} // namespace platform
