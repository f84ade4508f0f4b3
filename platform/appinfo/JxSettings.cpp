/*
 * Keeps one QSettings object, opened on first use, and routes reads and writes of settings through
 * it. The typed accessors end in applicationParam() and its set and remove counterparts, which
 * sync after each change. Switching the file drops the object, and the next access opens the new
 * path.
 */
#include "JxSettings.h"

#include "JxProductInfo.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

JxSettings::JxSettings() = default;

JxSettings* JxSettings::instance()
{
    static JxSettings s;
    return &s;
}

QSettings* JxSettings::settings() const
{
    if (!m_settings) {
        QString path = m_path;
        if (path.isEmpty()) {
            const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
            // The config folder may not exist on a first run; a path given through setFileName()
            // gets no such preparation.
            QDir().mkpath(dir);
            path = dir + QStringLiteral("/settings.ini");
        }
        m_settings = new QSettings(path, QSettings::IniFormat);
        m_settings->setIniCodec("UTF-8");
    }
    return m_settings;
}

QString JxSettings::fileName() const
{
    return settings()->fileName();
}

void JxSettings::setFileName(const QString& path)
{
    // Destroying the QSettings writes out pending changes to the old file; the null pointer then
    // makes settings() reopen with the new path.
    delete m_settings;
    m_settings = nullptr;
    m_path = path;
}

void JxSettings::sync()
{
    settings()->sync();
}

QVariant JxSettings::applicationParam(const QString& key, const QVariant& def) const
{
    return settings()->value(key, def);
}

void JxSettings::setApplicationParam(const QString& key, const QVariant& value)
{
    settings()->setValue(key, value);
    // Written at once, so the change does not wait for the event loop or the object's destruction.
    settings()->sync();
}

void JxSettings::removeApplicationParam(const QString& key)
{
    settings()->remove(key);
    settings()->sync();
}

QString JxSettings::currentLanguage(const QString& def) const
{
    return value(SettingKeys::Language, def);
}

void JxSettings::setCurrentLanguage(const QString& lang)
{
    setValue(SettingKeys::Language, lang);
}

QString JxSettings::currentSkin(const QString& def) const
{
    return value(SettingKeys::Skin, def);
}

void JxSettings::setCurrentSkin(const QString& skin)
{
    setValue(SettingKeys::Skin, skin);
}

bool JxSettings::appAutoUpdateEnabled() const
{
    return value(SettingKeys::AutoUpdate);
}

void JxSettings::setAppAutoUpdateEnabled(bool on)
{
    setValue(SettingKeys::AutoUpdate, on);
}

QString JxSettings::defaultOutputRootDir() const
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::homePath();
    return QDir::toNativeSeparators(docs);
}
