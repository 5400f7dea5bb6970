// The per-user settings store: an INI file at $XDG_CONFIG_HOME/Larkwave/Larkwave.conf.
#pragma once

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

namespace platform {

class UserDefaults {
public:
    // Opens the store at the path the environment gives now, so a changed XDG_CONFIG_HOME is honoured.
    UserDefaults();
    ~UserDefaults();

    static QString storePath();

    std::optional<QString> stringForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;

    void setValue(const QString& value, const QString& key);
    void setBool(bool value, const QString& key);
    bool synchronize();

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace platform
