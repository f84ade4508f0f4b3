/*
 * Locates the program's resource files and switches its language and skin while it runs. Languages
 * and skins are found by listing folders under resourcesPath() on each call, so what is on disk
 * decides what is offered. Setting a language swaps the installed translators; setting a skin
 * joins its style files into one sheet for the whole application. Both remember the choice and
 * then emit a signal, and the image lookups follow the skin chosen last.
 */
#include "JxResourceMgr.h"

#include "JxPlaceholderHint.h"

#include "ResourcePaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>
#include <QFileInfo>
#include <QTranslator>

JxResourceMgr::JxResourceMgr() = default;

// Created on the first call and kept until the process ends.
JxResourceMgr* JxResourceMgr::instance()
{
    static JxResourceMgr* mgr = new JxResourceMgr();
    return mgr;
}

QString JxResourceMgr::resourcesPath()
{
    return resourcepaths::resourcesPath();
}

QString JxResourceMgr::applicationIconPath()
{
    return resourcesPath() + QStringLiteral("/images/app.png");
}

QString JxResourceMgr::applicationLargeIconPath()
{
    return resourcesPath() + QStringLiteral("/images/app_large.png");
}

double JxResourceMgr::getZoomDPI()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    if (!s)
        return 1.0;
    // 96 dots per inch counts as 1.0, so 144 gives 1.5. A lower density such as 72 would give 0.75
    // and is raised to 1.0.
    const double z = s->logicalDotsPerInch() / 96.0;
    return z < 1.0 ? 1.0 : z;
}

QString JxResourceMgr::productResourceRoot() const
{
    return resourcesPath();
}

QString JxResourceMgr::affiliateInfoSpecialContent() const
{
    // A few keys; anything this large is not the file an edition ships.
    const qint64 kMaxBytes = 1024 * 1024;
    QFile file(productResourceRoot() + QStringLiteral("/affiliate.xml"));
    // A missing file has size 0 and fails at open(), so it gives an empty string just as an
    // oversized one does.
    if (file.size() > kMaxBytes || !file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(kMaxBytes));
}

QString JxResourceMgr::testOutputDir() const
{
    // Setting an empty directory brings the default back. The folder is not created here.
    if (!m_testOutputDir.isEmpty())
        return m_testOutputDir;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/testoutput");
}

void JxResourceMgr::setTestOutputDir(const QString& dir)
{
    m_testOutputDir = dir;
}

QStringList JxResourceMgr::installLanguages() const
{
    // English comes first and is listed even without a translation file.
    QStringList langs{QStringLiteral("en")};
    const QDir dir(resourcesPath() + QStringLiteral("/translations"));
    for (const QString& f : dir.entryList({QStringLiteral("kalderon_*.qm")}, QDir::Files, QDir::Name)) {
        // Drops the 9 characters of "kalderon_" and the 3 of ".qm": "kalderon_de.qm" has 14,
        // leaving 2, "de". A file named just "kalderon_.qm" leaves nothing and is skipped.
        const QString code = f.mid(9, f.size() - 9 - 3);
        if (!code.isEmpty() && !langs.contains(code))
            langs << code;
    }
    return langs;
}

QStringList JxResourceMgr::installSkins() const
{
    QStringList skins;
    const QDir dir(resourcesPath() + QStringLiteral("/skins"));
    // Sorted by name, which makes the first entry a predictable fallback for setCurrentSkin(). A
    // folder counts only if it holds the style.qss that setCurrentSkin() opens.
    for (const QString& d : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (QFile::exists(dir.filePath(d + QStringLiteral("/style.qss"))))
            skins << d;
    }
    return skins;
}

QString JxResourceMgr::languageDisplayName(const QString& lang)
{
    const QLocale loc(lang);
    // A bare language code names the language, not one country's variant
    // ("English", not "American English").
    QString name = lang.contains(QLatin1Char('_')) ? loc.nativeLanguageName()
                                                   : QLocale(loc.language(), QLocale::AnyCountry).nativeLanguageName();
    if (loc.language() == QLocale::English && !lang.contains(QLatin1Char('_')))
        name = QStringLiteral("English");
    // Without a native name the code itself is shown; this check also protects the access to the
    // first character below.
    if (name.isEmpty())
        return lang;
    // Qt gives many native names in lower case, so "français" becomes "Français".
    name[0] = name[0].toUpper();
    return name;
}

QString JxResourceMgr::skinDisplayName(const QString& skin)
{
    // The skins the program ships have translated names; any other folder
    // reads as a word ("high_contrast" -> "High contrast").
    if (skin == QLatin1String("default"))
        return QCoreApplication::translate("JxResourceMgr", "Default", "skin name");
    if (skin == QLatin1String("dark"))
        return QCoreApplication::translate("JxResourceMgr", "Dark", "skin name");
    QString name = skin;
    name.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('-'), QLatin1Char(' '));
    // Joins runs of spaces left by the replacements. A name made only of separators ends up empty,
    // and the folder name is returned as it stands.
    name = name.simplified();
    if (name.isEmpty())
        return skin;
    name[0] = name[0].toUpper();
    return name;
}

bool JxResourceMgr::setCurrentLanguage(const QString& lang)
{
    // The old translators go first, or their texts would still be found for entries the new
    // language lacks.
    for (QTranslator* t : qAsConst(m_translators)) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
    m_translators.clear();
    m_language = lang.isEmpty() ? QStringLiteral("en") : lang;
    bool ok = true;
    const QString dir = resourcesPath() + QStringLiteral("/translations");
    auto* own = new QTranslator();
    // load() also tries shorter names, so "pt_BR" can be served by kalderon_pt.qm while m_language
    // stays "pt_BR".
    if (own->load(QStringLiteral("kalderon_") + m_language, dir)) {
        QCoreApplication::installTranslator(own);
        m_translators << own;
    } else {
        delete own;
        // English counts as a success without a file. For other languages false means that no
        // program texts were loaded, though the language is still switched and announced.
        ok = m_language == QLatin1String("en");
    }
    // Texts of Qt's own widgets are optional: failing to load them does not change the result.
    auto* qt = new QTranslator();
    if (qt->load(QStringLiteral("qtbase_") + m_language, QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt);
        m_translators << qt;
    } else {
        delete qt;
    }
    emit languageChanged(m_language);
    return ok;
}

QString JxResourceMgr::currentLanguage() const
{
    return m_language.isEmpty() ? QStringLiteral("en") : m_language;
}

bool JxResourceMgr::setCurrentSkin(const QString& skin)
{
    QStringList skins = installSkins();
    QString chosen = skin;
    // An unknown skin falls back to the first installed one. With "dark" and "default" present,
    // asking for "blue" applies "dark" and returns false, so false does not mean that nothing
    // changed.
    if (!skins.contains(chosen)) {
        if (skins.isEmpty())
            return false;
        chosen = skins.first();
    }
    QFile f(resourcesPath() + QStringLiteral("/skins/") + chosen + QStringLiteral("/style.qss"));
    // Leaving here, or above with no skins, keeps the previous skin and emits no signal.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    m_skin = chosen;
    // Must come before the %SKIN% step, because currentSkinPath() asks resourcepaths, which learns
    // the new name here.
    resourcepaths::setCurrentSkinName(chosen);
    QString qss = QString::fromUtf8(f.readAll());
    // Each area of the program keeps its rules in parts/<area>.qss.
    const QDir parts(resourcesPath() + QStringLiteral("/skins/") + chosen + QStringLiteral("/parts"));
    // Parts are appended in name order after style.qss, so at equal specificity a later file wins.
    // One that cannot be opened is skipped.
    for (const QString& name : parts.entryList({QStringLiteral("*.qss")}, QDir::Files, QDir::Name)) {
        QFile part(parts.filePath(name));
        if (part.open(QIODevice::ReadOnly))
            qss += QLatin1Char('\n') + QString::fromUtf8(part.readAll());
    }
    // Done once on the joined text, so the parts can use %SKIN% too.
    qss.replace(QStringLiteral("%SKIN%"), currentSkinPath());
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Before the sheet goes in, so the fields it restyles get their
        // placeholders dimmed again.
        JxPlaceholderHint::install();
        app->setStyleSheet(qss);
    }
    // Emitted after the sheet is applied, so listeners already see the new skin.
    emit skinChanged(m_skin);
    return chosen == skin;
}

QString JxResourceMgr::currentSkin() const
{
    return m_skin;
}

QString JxResourceMgr::currentSkinPath() const
{
    return resourcepaths::currentSkinPath();
}

QString JxResourceMgr::productImagePath(const QString& relative) const
{
    // A skin may override a product image: "logo.png" is looked for in the skin's images/product
    // folder, then taken from the product root. That second path is returned without checking that
    // the file exists.
    const QString skinned = skinImagePath(QStringLiteral("images/product/") + relative);
    if (QFileInfo(skinned).isFile())
        return skinned;
    return productResourceRoot() + QLatin1Char('/') + relative;
}

QString JxResourceMgr::skinImagePath(const QString& relative) const
{
    return currentSkinPath() + QLatin1Char('/') + relative;
}
