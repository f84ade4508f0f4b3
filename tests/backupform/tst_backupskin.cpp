#include "JxResourceMgr.h"
#include "FrmBackupRestore.h"

#include <QImageReader>
#include <QMovie>
#include <QRegularExpression>
#include <QtTest>

// Each skin's rules for the backup and restore page, loaded as the program
// loads a skin: every picture they name exists and loads, the page's
// animations play, both skins ship the same pictures, and every rule stays
// on the page and names widgets its form really has.
class TstBackupSkin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void picturesLoad_data();
    void picturesLoad();
    void pageProperties_data();
    void pageProperties();
    void rulesNameTheFormsWidgets_data();
    void rulesNameTheFormsWidgets();
    void bothSkinsShipTheSamePictures();

private:
    // The part as it is inside the program's sheet, "%SKIN%" resolved.
    QString loadedPart(const QString& skin);
};

namespace {
const QString kPart = QStringLiteral("parts/backup.qss");

QString withoutComments(QString qss)
{
    static const QRegularExpression comment(QStringLiteral("/\\*.*?\\*/"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return qss.remove(comment);
}

// Every file the rules name: url(...) values and the quoted paths of
// qproperty values (several separated by ",").
QStringList namedPaths(const QString& qss)
{
    QStringList paths;
    static const QRegularExpression url(QStringLiteral("url\\(\\s*\"?([^\")]*)\"?\\s*\\)"));
    for (auto it = url.globalMatch(qss); it.hasNext();)
        paths << it.next().captured(1).trimmed();
    static const QRegularExpression quoted(QStringLiteral("qproperty-\\w+\\s*:\\s*\"([^\"]*)\""));
    for (auto it = quoted.globalMatch(qss); it.hasNext();) {
        const QString value = it.next().captured(1);
        if (!value.contains(QLatin1Char('/')))
            continue;
        for (const QString& p : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
            paths << p.trimmed();
    }
    return paths;
}

// The string properties the skin gives the page itself.
QMap<QString, QString> pagePropertyValues(const QString& qss)
{
    QMap<QString, QString> values;
    static const QRegularExpression block(QStringLiteral("(^|\\})\\s*FrmBackupRestore\\s*\\{([^}]*)\\}"));
    const QRegularExpressionMatch m = block.match(qss);
    if (!m.hasMatch())
        return values;
    static const QRegularExpression decl(QStringLiteral("qproperty-(\\w+)\\s*:\\s*\"([^\"]*)\""));
    for (auto it = decl.globalMatch(m.captured(2)); it.hasNext();) {
        const QRegularExpressionMatch d = it.next();
        values.insert(d.captured(1), d.captured(2));
    }
    return values;
}

void addSkins()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("default") << "default";
    QTest::newRow("dark") << "dark";
}
} // namespace

void TstBackupSkin::initTestCase()
{
    qputenv("KALDERON_RESOURCES", KAL_SOURCE_RESOURCES);
}

QString TstBackupSkin::loadedPart(const QString& skin)
{
    if (!JxResourceMgr::instance()->setCurrentSkin(skin))
        return QString();
    const QString root = JxResourceMgr::instance()->currentSkinPath();
    QFile f(root + QLatin1Char('/') + kPart);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QString part = QString::fromUtf8(f.readAll());
    part.replace(QStringLiteral("%SKIN%"), root);
    // The program really put the part into the application's sheet.
    return qApp->styleSheet().contains(part) ? part : QString();
}

void TstBackupSkin::picturesLoad_data()
{
    addSkins();
}

void TstBackupSkin::picturesLoad()
{
    QFETCH(QString, skin);
    const QString part = loadedPart(skin);
    QVERIFY(!part.isEmpty());
    QVERIFY2(!part.contains(QStringLiteral("%SKIN%")), "unresolved skin folder");
    const QString root = QFileInfo(JxResourceMgr::instance()->currentSkinPath()).canonicalFilePath();

    const QStringList paths = namedPaths(withoutComments(part));
    QVERIFY(paths.size() >= 20);
    for (const QString& path : paths) {
        const QFileInfo info(path);
        QVERIFY2(info.isFile(), qPrintable(path));
        // The skin's own pictures, not another skin's or screen's.
        QVERIFY2(info.canonicalFilePath().startsWith(root + QStringLiteral("/images/backup/")), qPrintable(path));
        QImageReader reader(path);
        QVERIFY2(!reader.read().isNull(), qPrintable(path + ": " + reader.errorString()));
    }

    // A double-size twin is exactly twice its picture, so sharp screens
    // show the same layout.
    const QDir images(root + QStringLiteral("/images/backup"));
    int twins = 0;
    for (const QString& name : images.entryList(QDir::Files)) {
        if (!name.contains(QStringLiteral("@2x.")))
            continue;
        const QString base = images.filePath(QString(name).remove(QStringLiteral("@2x")));
        QVERIFY2(QFile::exists(base), qPrintable(name));
        QCOMPARE(QImageReader(images.filePath(name)).size(), QImageReader(base).size() * 2);
        ++twins;
    }
    QVERIFY(twins > 0);
}

void TstBackupSkin::pageProperties_data()
{
    addSkins();
}

void TstBackupSkin::pageProperties()
{
    QFETCH(QString, skin);
    const QString part = loadedPart(skin);
    QVERIFY(!part.isEmpty());
    const QMap<QString, QString> values = pagePropertyValues(withoutComments(part));
    QCOMPARE(values.keys(), (QStringList{"backupGif", "backupLittleGif", "backupPix", "backupSucceedGif", "deletePix",
                                         "encryptIcon"}));

    // The running animations, large and small, and the success animation play.
    QSize large, small;
    for (const char* name : {"backupGif", "backupLittleGif", "backupSucceedGif"}) {
        QMovie movie(values.value(name));
        QVERIFY2(movie.isValid(), name);
        QVERIFY2(movie.frameCount() > 1, name);
        QVERIFY(movie.jumpToFrame(0));
        const QSize size = movie.currentImage().size();
        if (qstrcmp(name, "backupGif") == 0)
            large = size;
        else if (qstrcmp(name, "backupLittleGif") == 0)
            small = size;
    }
    QVERIFY(small.width() <= 24 && small.height() <= 24);
    QVERIFY(large.width() > 2 * small.width());

    // The failure picture takes the large animation's place.
    const QImage failed(values.value("backupPix"));
    QCOMPARE(failed.size(), large);
    const QImage del(values.value("deletePix"));
    QVERIFY(!del.isNull());
    QVERIFY(del.width() <= 24);

    // Encrypted first, then plain: two different icons.
    const QStringList icons = values.value("encryptIcon").split(QLatin1Char(','));
    QCOMPARE(icons.size(), 2);
    const QImage locked(icons.at(0)), plain(icons.at(1));
    QVERIFY(!locked.isNull() && !plain.isNull());
    QCOMPARE(locked.size(), plain.size());
    QVERIFY(locked != plain);
}

void TstBackupSkin::rulesNameTheFormsWidgets_data()
{
    addSkins();
}

void TstBackupSkin::rulesNameTheFormsWidgets()
{
    QFETCH(QString, skin);
    QFile f(QStringLiteral(KAL_SOURCE_RESOURCES "/skins/") + skin + QLatin1Char('/') + kPart);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString qss = withoutComments(QString::fromUtf8(f.readAll()));
    // The page as the program builds it: the skin styles that.
    FrmBackupRestore page;

    static const QRegularExpression id(QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)?#([A-Za-z_][A-Za-z0-9_]*)"));
    int rules = 0, names = 0;
    for (const QString& rule : qss.split(QLatin1Char('}'))) {
        const int brace = rule.indexOf(QLatin1Char('{'));
        if (brace < 0)
            continue;
        ++rules;
        for (QString selector : rule.left(brace).split(QLatin1Char(','))) {
            selector = selector.simplified();
            // The page's generic names also live in other screens: a rule
            // that is not tied to the page would restyle them too.
            QVERIFY2(selector.startsWith(QStringLiteral("FrmBackupRestore")), qPrintable(skin + ": " + selector));
            for (auto it = id.globalMatch(selector); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                QObject* found = page.findChild<QObject*>(m.captured(2));
                QVERIFY2(found, qPrintable(skin + ": #" + m.captured(2) + " names nothing"));
                if (!m.captured(1).isEmpty())
                    QVERIFY2(found->inherits(m.captured(1).toLatin1().constData()),
                             qPrintable(skin + ": #" + m.captured(2) + " is a " + found->metaObject()->className()));
                ++names;
            }
        }
    }
    QVERIFY(rules > 20);
    QVERIFY(names > 50);
}

void TstBackupSkin::bothSkinsShipTheSamePictures()
{
    // Both skins name the same pictures, and each ships only what it names.
    QMap<QString, QStringList> named;
    for (const QString skin : {"default", "dark"}) {
        const QString root = QStringLiteral(KAL_SOURCE_RESOURCES "/skins/") + skin;
        QFile f(root + QLatin1Char('/') + kPart);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList relative;
        for (const QString& p : namedPaths(withoutComments(QString::fromUtf8(f.readAll())))) {
            QVERIFY2(p.startsWith(QStringLiteral("%SKIN%/")), qPrintable(p));
            relative << p.mid(7);
        }
        relative.removeDuplicates();
        relative.sort();
        named.insert(skin, relative);

        QStringList shipped;
        for (const QString& name : QDir(root + QStringLiteral("/images/backup")).entryList(QDir::Files, QDir::Name))
            if (!name.contains(QStringLiteral("@2x.")))
                shipped << QStringLiteral("images/backup/") + name;
        QCOMPARE(shipped, relative);
    }
    QCOMPARE(named.value("dark"), named.value("default"));
}

QTEST_MAIN(TstBackupSkin)
#include "tst_backupskin.moc"
