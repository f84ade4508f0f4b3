#pragma once
// Resources: the resources folder, skins (style sheet and pictures),
// languages (compiled Qt Linguist catalogues) and the screen's zoom factor.

#include <QObject>
#include <QStringList>

class QTranslator;

class JxResourceMgr : public QObject {
    Q_OBJECT
public:
    static JxResourceMgr* instance();

    // Loads "<resources>/translations/kalderon_<lang>.qm" (and Qt's own
    // catalogue); windows then receive QEvent::LanguageChange.
    bool setCurrentLanguage(const QString& lang);
    QString currentLanguage() const;
    // Applies "<resources>/skins/<skin>/style.qss" followed by the files of
    // its "parts" folder in name order; "%SKIN%" in them stands for the
    // skin's folder. Falls back to the first installed skin.
    bool setCurrentSkin(const QString& skin);
    QString currentSkin() const;
    QString currentSkinPath() const;
    // Path of a picture of the current skin ("images/x.png" -> absolute).
    QString skinImagePath(const QString& relative) const;
    QStringList installLanguages() const;
    QStringList installSkins() const;
    // Display name of a language code, in that language.
    static QString languageDisplayName(const QString& lang);
    // The name a user reads for a skin folder ("dark" -> "Dark"), translated.
    static QString skinDisplayName(const QString& skin);
    QString productResourceRoot() const;
    // A picture of the product's resources ("Kalderon/cd.gif"): the current
    // skin's own version when it has one ("images/product/Kalderon/cd.gif"),
    // so pictures drawn on a light ground get a dark one in a dark skin;
    // otherwise the product's.
    QString productImagePath(const QString& relative) const;
    // The partner's values of an affiliate edition: the text of
    // "affiliate.xml" in the product resources; empty when the edition has
    // none (or it is not a file of reasonable size).
    QString affiliateInfoSpecialContent() const;
    // Folder that receives copies of what the program sends and receives
    // (feedback files, usage reports), for checking an edition by hand. It
    // is used only when it exists: "<app data>/testoutput" unless a test
    // chose another.
    QString testOutputDir() const;
    // Test seam: another folder (empty: back to the default).
    void setTestOutputDir(const QString& dir);

    static QString resourcesPath();
    static QString applicationIconPath();
    static QString applicationLargeIconPath();
    static double getZoomDPI();

signals:
    void languageChanged(const QString& lang);
    void skinChanged(const QString& skin);

private:
    JxResourceMgr();
    QString m_language;
    QString m_skin;
    QString m_testOutputDir;
    QList<QTranslator*> m_translators;
};
