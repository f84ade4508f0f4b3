#pragma once
// Persistent per-user settings (an INI file in the user's config folder).

#include <QString>
#include <QVariant>

class QSettings;

class JxSettings {
public:
    static JxSettings* instance();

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
