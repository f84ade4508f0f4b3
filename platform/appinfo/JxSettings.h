#pragma once
// Persistent per-user settings (an INI file in the user's config folder).

#include "SettingKeys.h"

#include <QString>
#include <QVariant>

class QSettings;

class JxSettings {
public:
    static JxSettings* instance();

    // A key of the table in SettingKeys.h, with its own default or the one
    // given (for the keys whose default is worked out at run time).
    template <typename T>
    T value(const SettingKey<T>& key) const { return value(key, key.defaultValue); }
    template <typename T>
    T value(const SettingKey<T>& key, const typename SettingKey<T>::Type& def) const
    {
        return settingvalue::from<T>(applicationParam(key.key()), def);
    }
    template <typename T>
    void setValue(const SettingKey<T>& key, const typename SettingKey<T>::Type& v) { setApplicationParam(key.key(), QVariant::fromValue(v)); }
    template <typename T>
    void remove(const SettingKey<T>& key) { removeApplicationParam(key.key()); }

    // The raw value under a name; new code names its key in SettingKeys.h.
    QVariant applicationParam(const QString& key, const QVariant& def = QVariant()) const;
    void setApplicationParam(const QString& key, const QVariant& value);
    void removeApplicationParam(const QString& key);

    QString currentLanguage(const QString& def) const;
    void setCurrentLanguage(const QString& lang);
    QString currentSkin(const QString& def) const;
    void setCurrentSkin(const QString& skin);
    bool appAutoUpdateEnabled() const;
    void setAppAutoUpdateEnabled(bool on);
    // The root under which output and backup folders go by default: the
    // user's documents folder.
    QString defaultOutputRootDir() const;

    QString fileName() const;
    // Test seam: use another file (empty: back to the default place).
    void setFileName(const QString& path);
    void sync();

private:
    JxSettings();
    QSettings* settings() const;
    mutable QSettings* m_settings = nullptr;
    QString m_path;
};
