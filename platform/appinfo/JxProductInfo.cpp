/*
 * Serves product values from two in-memory tables, one of plain keys and one of keys per language,
 * both filled from an INI file. The first read or override loads the file through ensureLoaded(),
 * so overrides land on top of the file's values instead of being wiped by a later load. The named
 * getters go through value(), which supplies a built-in default for a missing key. An explicit
 * load() discards earlier overrides, and reset() makes the next access read the file again.
 */
#include "JxProductInfo.h"

#include "ResourcePaths.h"

#include <QFile>
#include <QSettings>

JxProductInfo::JxProductInfo() = default;

JxProductInfo* JxProductInfo::instance()
{
    static JxProductInfo info;
    return &info;
}

bool JxProductInfo::load(const QString& iniPath)
{
    m_values.clear();
    m_extend.clear();
    // Set before the file check, so a missing file is not looked for on each access; the getters
    // then answer with their defaults.
    m_loaded = true;
    if (!QFile::exists(iniPath))
        return false;
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    for (const QString& group : ini.childGroups()) {
        ini.beginGroup(group);
        for (const QString& key : ini.childKeys()) {
            const QString v = ini.value(key).toString();
            // The general table is kept under the empty language; mid(7) drops "Extend.", so group
            // "Extend.de" fills language "de". Other groups are ignored.
            if (group == QLatin1String("Product"))
                m_values.insert(key, v);
            else if (group == QLatin1String("Extend"))
                m_extend[QString()].insert(key, v);
            else if (group.startsWith(QLatin1String("Extend.")))
                m_extend[group.mid(7)].insert(key, v);
        }
        ini.endGroup();
    }
    return true;
}

void JxProductInfo::ensureLoaded() const
{
    if (m_loaded)
        return;
    const_cast<JxProductInfo*>(this)->load(resourcepaths::resourcesPath() + QStringLiteral("/product.ini"));
}

QString JxProductInfo::value(const char* key, const char* def) const
{
    ensureLoaded();
    // The default covers only an absent key: one present with an empty value yields the empty
    // string.
    return m_values.value(QLatin1String(key), QString::fromUtf8(def));
}

void JxProductInfo::setValue(const QString& key, const QString& v)
{
    ensureLoaded();
    m_values.insert(key, v);
}

void JxProductInfo::setExtendParam(const QString& key, const QString& language, const QString& v)
{
    ensureLoaded();
    // "0" and "" share the general table, matching the lookup in extendParam().
    const QString lang = language == QLatin1String("0") ? QString() : language;
    // A null string removes the entry, so a language falls back to the general value; an empty but
    // non-null one is stored and hides it.
    if (v.isNull())
        m_extend[lang].remove(key);
    else
        m_extend[lang].insert(key, v);
}

void JxProductInfo::reset()
{
    m_loaded = false;
    m_values.clear();
    m_extend.clear();
}

QString JxProductInfo::productName() const { return value("name", "Velmor iOS Toolkit"); }
QString JxProductInfo::productNativeName() const { return value("nativeName", "VelmoriOSToolkit"); }
QString JxProductInfo::productVersion() const { return value("version", "1.0.0"); }
QString JxProductInfo::programVersion() const { return value("programVersion", "1.0.0.1"); }
QString JxProductInfo::companyFullName() const { return value("company", "Velmor Software"); }
QString JxProductInfo::foundToYear() const { return value("foundToYear", "2026"); }
QString JxProductInfo::GUID() const { return value("GUID", "{6b1f3c52-8a0e-4d7b-9c55-2f41e7d0a913}"); }
QString JxProductInfo::brand() const { return value("brand", "Velmor"); }
QString JxProductInfo::productID() const { return value("productID", "100"); }
QString JxProductInfo::getProductId(int module) const
{
    // Module 3 reads "productId3". The temporary byte array lives until the full expression ends,
    // so the pointer stays valid during the call.
    return value(QStringLiteral("productId%1").arg(module).toLatin1().constData());
}
QString JxProductInfo::defaultLanguage() const { return value("defaultLanguage", "en"); }
QString JxProductInfo::defaultSkin() const { return value("defaultSkin", "default"); }
QString JxProductInfo::facebookUrl() const { return value("facebookUrl"); }
QString JxProductInfo::pureAffiliateID() const { return value("affiliateID"); }
// Only text that parses as the number 1 turns a flag on; "true" parses as 0 and counts as off.
bool JxProductInfo::isAffiliate() const { return value("affiliate", "0").toInt() == 1; }
bool JxProductInfo::isFacebookEnabled() const { return value("facebookEnabled", "0").toInt() == 1; }
bool JxProductInfo::isUpdateEnabled() const { return value("updateEnabled", "0").toInt() == 1; }
bool JxProductInfo::isSupportAutoUpdate() const { return value("supportAutoUpdate", "0").toInt() == 1; }

QString JxProductInfo::extendParam(const QString& key, const QString& language) const
{
    ensureLoaded();
    if (!language.isEmpty() && language != QLatin1String("0")) {
        auto it = m_extend.constFind(language);
        if (it != m_extend.constEnd() && it->contains(key))
            return it->value(key);
    }
    return m_extend.value(QString()).value(key);
}
