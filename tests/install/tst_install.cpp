// The installed program: cmake --install into a temporary prefix, then the
// tree is checked as a user's machine would have it. The launcher runs from
// there with --check-install and must find everything inside that prefix,
// never in the build folder; the desktop entry and the AppStream file must
// pass desktop-file-validate and appstreamcli.

#include "ResourcePaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Base name shared by the desktop entry, the AppStream file and the icon files, and the value the
// entry's Icon key must have.
const QString kAppId = QStringLiteral("org.example.kalderon");
// Fixed when the test is compiled. The install step reads this tree, and the tests compare the
// installed files with its bin folder.
const QString kBuildDir = QStringLiteral(KAL_TEST_BUILD_DIR);

// The defaults describe a program that did not start, so a check of finished or of exit code 0
// fails without further care. The output then holds QProcess's error text instead of the program's
// own.
struct Run {
    int exitCode = -1;
    bool finished = false;
    QString output;
};

// Runs a program to its end (bounded generously: the machine may be busy).
Run run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    // Standard error joins standard output in one string, so failure texts show error messages,
    // and tests that demand empty output or a fixed number of lines also notice warnings.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(30000)) {
        r.output = p.errorString();
        return r;
    }
    // A crash and a timeout both leave finished false. The exit code means nothing then, which is
    // why tests that read it check finished first. After a timeout the child still runs until p is
    // destroyed, which kills it.
    r.finished = p.waitForFinished(180000) && p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}
} // namespace

// Qt Test runs the private slots in the order declared here, after initTestCase has made the one
// installation they share. A test that changes the tree must put it back before it can fail, or
// the later tests see the damage. A slot ending in _data fills the rows for the slot of the same
// name.
class TstInstall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void installedFiles_data();
    void installedFiles();
    void nothingElseInstalled();
    void resourcesAsInTheBuild();
    void layoutFromEitherFolder();
    void launcherFindsEverything_data();
    void launcherFindsEverything();
    void checkNamesWhatIsMissing_data();
    void checkNamesWhatIsMissing();
    void commandLine_data();
    void commandLine();
    void manualPage();
    void desktopEntry();
    void appStreamData();

private:
    QString prefixPath(const QString& relative) const { return m_prefix + QLatin1Char('/') + relative; }
    // The KAL_TEST_ macros must be string literals, because they are joined to the next literal at
    // compile time, and relative paths, because prefixPath puts the prefix and a slash before
    // them.
    QString programDir() const { return prefixPath(QStringLiteral(KAL_TEST_LIBDIR "/kalderon")); }
    QString resourcesDir() const { return prefixPath(QStringLiteral(KAL_TEST_DATADIR "/kalderon/resources")); }
    QString launcher() const { return prefixPath(QStringLiteral(KAL_TEST_BINDIR "/kalderon")); }
    // The installed program's environment: a private home, no display, and
    // nothing that could lead it to the build's libraries.
    QProcessEnvironment programEnvironment() const;

    // Owns the installation on disk: the whole tree is deleted when the test object goes.
    QTemporaryDir m_dir;
    // Empty until initTestCase sets it, so the path helpers above give usable results from then
    // on. The _data slots may call them, since Qt Test runs those after initTestCase.
    QString m_prefix;
};

void TstInstall::initTestCase()
{
    // Has to come first: an invalid QTemporaryDir has an empty path, and the prefix would become
    // "/usr local" at the root of the file system. A failure in this slot also keeps the tests
    // from running.
    QVERIFY(m_dir.isValid());
    // A prefix path with a space, as some users' home folders have.
    m_prefix = m_dir.path() + QStringLiteral("/usr local");
    // --prefix replaces the prefix the build was configured with, so the build needs no second
    // configuration. The arguments go as a list without a shell, so the space in the path needs no
    // quoting.
    const Run r = run(QStringLiteral(KAL_TEST_CMAKE), {QStringLiteral("--install"), kBuildDir, QStringLiteral("--prefix"), m_prefix});
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.output));
}

void TstInstall::installedFiles_data()
{
    QTest::addColumn<QString>("path");
    // Compared for equality, not just required: a library or data file with the execute bit set
    // fails as surely as a launcher without it.
    QTest::addColumn<bool>("executable");
    const QString lib = QStringLiteral(KAL_TEST_LIBDIR "/kalderon/");
    const QString data = QStringLiteral(KAL_TEST_DATADIR "/");
    QTest::newRow("launcher") << QStringLiteral(KAL_TEST_BINDIR "/kalderon") << true;
    QTest::newRow("program library") << lib + "libkalderon.so" << false;
    QTest::newRow("stack-trace module") << lib + "libkalderon_stacktrace.so" << false;
    // The names come from the program's own list, so a helper added there is expected in the
    // installation without a change here.
    for (const QString& helper : resourcepaths::helperProgramNames())
        QTest::newRow(qPrintable(helper)) << lib + helper << true;
    QTest::newRow("product file") << data + "kalderon/resources/product.ini" << false;
    QTest::newRow("default skin") << data + "kalderon/resources/skins/default/style.qss" << false;
    QTest::newRow("dark skin") << data + "kalderon/resources/skins/dark/style.qss" << false;
    QTest::newRow("English") << data + "kalderon/resources/translations/kalderon_en.qm" << false;
    QTest::newRow("German") << data + "kalderon/resources/translations/kalderon_de.qm" << false;
    QTest::newRow("window icon") << data + "kalderon/resources/images/app_large.png" << false;
    QTest::newRow("firmware catalogue") << data + "kalderon/resources/device.xml" << false;
    QTest::newRow("desktop entry") << data + "applications/" + kAppId + ".desktop" << false;
    QTest::newRow("AppStream data") << data + "metainfo/" + kAppId + ".metainfo.xml" << false;
    QTest::newRow("manual page") << QStringLiteral(KAL_TEST_MANDIR "/man1/kalderon.1.gz") << false;
    QTest::newRow("copyright") << data + "doc/kalderon/copyright" << false;
    QTest::newRow("changelog") << data + "doc/kalderon/changelog.gz" << false;
    // arg() replaces both %1 marks, so size 16 gives icons/hicolor/16x16/apps/ followed by the
    // application id and .png.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::newRow(qPrintable(QStringLiteral("icon %1").arg(size)))
            << data + QStringLiteral("icons/hicolor/%1x%1/apps/").arg(size) + kAppId + ".png" << false;
}

void TstInstall::installedFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo f(prefixPath(path));
    // Checked before the execute bit, so a file that is absent is reported by its path and not as
    // a wrong permission.
    QVERIFY2(f.isFile(), qPrintable(f.filePath()));
    QCOMPARE(f.isExecutable(), executable);
}

void TstInstall::nothingElseInstalled()
{
    // Tests, benchmarks, demo programs and build leftovers stay in the build.
    QCOMPARE(QDir(prefixPath(QStringLiteral(KAL_TEST_BINDIR))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("kalderon")});
    // The whole listing is compared, so a stray file fails just like a missing one. A new library
    // installed into this folder has to be added here.
    QStringList expected = resourcepaths::helperProgramNames();
    expected << QStringLiteral("libkalderon.so") << QStringLiteral("libkalderon_stacktrace.so");
    // QCOMPARE compares lists position by position, so both sides need the same order: the folder
    // is listed by name and the expected names are sorted to match.
    expected.sort();
    QCOMPARE(QDir(programDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), expected);
    QVERIFY(!QFileInfo::exists(resourcesDir() + QStringLiteral("/CMakeLists.txt")));
    // A missing folder would also give an empty list; that the translations are there at all is
    // checked by the rows of installedFiles.
    QVERIFY(QDir(resourcesDir() + QStringLiteral("/translations")).entryList({QStringLiteral("*.ts")}).isEmpty());
}

void TstInstall::resourcesAsInTheBuild()
{
    // The installed program sees the same resources as the built one.
    const QString built = kBuildDir + QStringLiteral("/bin/resources");
    // Collected over the whole walk instead of stopping at the first, so one run names the full
    // set of differing files.
    QStringList missing;
    int files = 0;
    // The walk goes from the build to the installation, so it finds what was left out, not what
    // was added. Together with nothingElseInstalled it also means that bin/resources may hold no
    // CMakeLists.txt at its top level: installed or not, one of the two tests would fail.
    QDirIterator it(built, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // next() must come before fileInfo(), which describes the entry next() returned last. The
        // path relative to bin/resources, such as skins/dark/style.qss, is then looked up below
        // the installed folder.
        const QString relative = QDir(built).relativeFilePath(it.next());
        ++files;
        const QFileInfo installed(resourcesDir() + QLatin1Char('/') + relative);
        // Sizes stand in for a comparison of the contents: a truncated or outdated file of another
        // length is caught, a change that keeps the length is not.
        if (!installed.isFile() || installed.size() != it.fileInfo().size())
            missing << relative;
    }
    // Guards against an empty pass: if the build's resource folder were missing, the loop would
    // not run and the list of missing files would stay empty.
    QVERIFY(files > 50);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

void TstInstall::layoutFromEitherFolder()
{
    // The launcher's folder and the helper programs' folder lead to the same
    // files, so the splash program and the cache cleaner read the product
    // file the program reads.
    const QString canonicalPrefix = QFileInfo(m_prefix).canonicalFilePath();
    for (const QString& from : {prefixPath(QStringLiteral(KAL_TEST_BINDIR)), programDir()}) {
        const resourcepaths::Layout l = resourcepaths::layoutFor(from);
        // Canonical paths have symbolic links and ".." resolved, so layoutFor may spell the folder
        // differently for the two starting points as long as both lead to the same place.
        QCOMPARE(QFileInfo(l.programFolder).canonicalFilePath(), QFileInfo(programDir()).canonicalFilePath());
        QCOMPARE(QFileInfo(l.resources).canonicalFilePath(), QFileInfo(resourcesDir()).canonicalFilePath());
        // Looks at the path as returned, unresolved. Both spellings of the prefix are accepted
        // because the temporary folder may itself lie behind a symbolic link.
        QVERIFY(l.resources.startsWith(m_prefix) || l.resources.startsWith(canonicalPrefix));
    }
    // Built: everything beside the program.
    const resourcepaths::Layout built = resourcepaths::layoutFor(kBuildDir + QStringLiteral("/bin"));
    // Compared as plain text, unlike the installed case: here the result must be spelled exactly
    // as the folder that was passed in.
    QCOMPARE(built.programFolder, kBuildDir + QStringLiteral("/bin"));
    QCOMPARE(built.resources, kBuildDir + QStringLiteral("/bin/resources"));
    // Neither: the place beside the program, so a message names it.
    QTemporaryDir empty;
    QCOMPARE(resourcepaths::layoutFor(empty.path()).resources, empty.path() + QStringLiteral("/resources"));
}

QProcessEnvironment TstInstall::programEnvironment() const
{
    // Starts from the inherited environment, so PATH, the locale and HOME stay as they are;
    // commandLine puts in a home of its own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform needs no display server, so the launcher can also run on a build
    // machine without one.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // With this set, the loader could take libraries from the build, and an installation lacking
    // them would still appear to work.
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    // A value left in the developer's shell would otherwise reach the launcher and could influence
    // the result.
    env.remove(QStringLiteral("KALDERON_RESOURCES"));
    return env;
}

void TstInstall::launcherFindsEverything_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<QString>("resources");
    // Installed: everything inside the prefix, nothing from the build.
    QTest::newRow("installed") << launcher() << programDir() << resourcesDir();
    // Built: everything beside the program, as before there was an install.
    const QString built = kBuildDir + QStringLiteral("/bin");
    QTest::newRow("built") << built + QStringLiteral("/kalderon") << built << built + QStringLiteral("/resources");
}

void TstInstall::launcherFindsEverything()
{
    QFETCH(QString, program);
    QFETCH(QString, programFolder);
    QFETCH(QString, resources);
    const Run r = run(program, {QStringLiteral("--check-install")}, programEnvironment());
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.output));
    // The output ends in a newline, and the empty piece after it would be counted as a line if it
    // were kept. With three helper programs the count below must be 6 + 3 + 1 = 10, so a stray
    // warning fails the test too.
    const QStringList lines = r.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Resources, product file, skin, translation, two window icons, the
    // helper programs and the stack-trace module.
    QCOMPARE(lines.size(), 6 + resourcepaths::helperProgramNames().size() + 1);
    for (const QString& line : lines) {
        QVERIFY2(line.startsWith(QLatin1String("found ")), qPrintable(line));
        // Cuts after the first ": ", so "found product file: /a/product.ini" gives /a/product.ini.
        // Without a ": " indexOf gives -1 and the text from position 1 on is taken, which fails
        // the check below.
        const QString path = line.mid(line.indexOf(QLatin1String(": ")) + 2);
        QVERIFY2(path.startsWith(programFolder + QLatin1Char('/')) || path.startsWith(resources), qPrintable(line));
    }
    // The loop above accepts a path anywhere below the two folders; here the exact place of the
    // helper programs is demanded, and the product file's after it.
    for (const QString& helper : resourcepaths::helperProgramNames())
        QVERIFY2(lines.contains(QStringLiteral("found helper program: ") + programFolder + QLatin1Char('/') + helper),
                 qPrintable(r.output));
    QVERIFY2(lines.contains(QStringLiteral("found product file: ") + resources + QStringLiteral("/product.ini")),
             qPrintable(r.output));
}

void TstInstall::checkNamesWhatIsMissing_data()
{
    // A short form that does not depend on the real folders: "lib/" stands for the program folder
    // and "res/" for the resources. The second column ends in ": " because the test appends the
    // full path to it.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("line");
    QTest::newRow("helper program") << QStringLiteral("lib/kalderon-feedback-sender") << QStringLiteral("MISSING helper program: ");
    QTest::newRow("stack-trace module") << QStringLiteral("lib/libkalderon_stacktrace.so") << QStringLiteral("MISSING stack-trace module: ");
    QTest::newRow("skin") << QStringLiteral("res/skins/default/style.qss") << QStringLiteral("MISSING skin \"default\": ");
    QTest::newRow("translation") << QStringLiteral("res/translations/kalderon_en.qm") << QStringLiteral("MISSING translation \"en\": ");
    QTest::newRow("product file") << QStringLiteral("res/product.ini") << QStringLiteral("MISSING product file: ");
}

void TstInstall::checkNamesWhatIsMissing()
{
    QFETCH(QString, path);
    QFETCH(QString, line);
    // mid(3) drops the three letters but keeps the slash, so "res/product.ini" becomes the
    // resources folder followed by /product.ini.
    const QString full = (path.startsWith(QLatin1String("lib/")) ? programDir() : resourcesDir()) + path.mid(3);
    const QString away = full + QStringLiteral(".away");
    QVERIFY2(QFile::rename(full, away), qPrintable(full));
    const Run r = run(launcher(), {QStringLiteral("--check-install")}, programEnvironment());
    // Put back before the result is judged. A failing check returns from the slot at once, and the
    // file would then be missing for the remaining rows and the tests after them.
    QVERIFY(QFile::rename(away, full));
    QVERIFY2(r.finished, qPrintable(r.output));
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.output.contains(line + full), qPrintable(r.output));
    // One missing file must give one complaint: the other items still have to be reported as
    // found, not swept along with it.
    QCOMPARE(r.output.count(QStringLiteral("MISSING")), 1);
}

void TstInstall::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    // Pieces of text that must occur in the output, in whatever order; the rest of the output is
    // free to change. The exit codes are 0 for an answered question and 2 for arguments that are
    // refused, apart from the 1 that a failed --check-install gives.
    QTest::addColumn<QStringList>("output");
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                          << QStringList{QStringLiteral("Usage: "), QStringLiteral("--version"),
                                         QStringLiteral("--check-install"), QStringLiteral("--devID <ecid>")};
    QTest::newRow("help, short") << QStringList{QStringLiteral("-h")} << 0 << QStringList{QStringLiteral("--check-install")};
    // Options that Qt itself understands may stand before the program's own; "-style" and its
    // value must not be refused as unknown.
    QTest::newRow("help among Qt's own options")
        << QStringList{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--help")} << 0
        << QStringList{QStringLiteral("--check-install")};
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                             << QStringList{QStringLiteral("Velmor iOS Toolkit 1.0.0\n")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")} << 2
                                    << QStringList{QStringLiteral("'frobnicate'"), QStringLiteral("--help")};
    QTest::newRow("stray argument") << QStringList{QStringLiteral("backup.data")} << 2
                                    << QStringList{QStringLiteral("'backup.data'"), QStringLiteral("--help")};
    QTest::newRow("device number missing") << QStringList{QStringLiteral("-devID")} << 2
                                           << QStringList{QStringLiteral("-devID"), QStringLiteral("--help")};
}

// Asked from a terminal, the installed command answers without a display
// and without starting the program (no settings, no data folder).
void TstInstall::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, output);
    QTemporaryDir home;
    // programEnvironment selects the offscreen platform, which would hide a launcher that starts
    // its window system before answering. The loop below therefore removes that setting along with
    // the display variables. The XDG folders go as well, because files written there would escape
    // the look into the home folder.
    QProcessEnvironment env = programEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home.path());
    const Run r = run(launcher(), args, env);
    QVERIFY2(r.finished, qPrintable(r.output));
    QCOMPARE(r.exitCode, exitCode);
    for (const QString& text : output)
        QVERIFY2(r.output.contains(text), qPrintable(r.output));
    // Hidden is needed because settings and data usually land in folders such as .config and
    // .local, which a plain listing leaves out.
    QVERIFY2(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty(),
             qPrintable(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ')));
}

void TstInstall::manualPage()
{
    const QString page = prefixPath(QStringLiteral(KAL_TEST_MANDIR "/man1/kalderon.1.gz"));
    const QString man = QStandardPaths::findExecutable(QStringLiteral("man"));
    QVERIFY2(!man.isEmpty(), "man is missing (package man-db, scripts/install-deps.sh)");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // man wraps its text to the terminal, so a fixed width keeps the result the same wherever the
    // test runs.
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    // Started directly instead of through run(), which would mix the page's text with the
    // formatter's warnings; here the two are judged separately.
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(man, {QStringLiteral("--warnings"), QStringLiteral("-l"), page});
    QVERIFY(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    const QString warnings = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(warnings.trimmed().isEmpty(), qPrintable(warnings));
    // Every option the command takes is described.
    for (const char* heading : {"NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "FILES"})
        QVERIFY2(text.contains(QLatin1String(heading)), heading);
    const Run help = run(launcher(), {QStringLiteral("--help")}, programEnvironment());
    // Takes the long options out of the help text itself, so "--devID <ecid>" yields --devID and
    // an option added to the help must be added to the page as well.
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("--[a-zA-Z-]+")).globalMatch(help.output);
    int options = 0;
    while (it.hasNext()) {
        const QString option = it.next().captured(0);
        ++options;
        QVERIFY2(text.contains(option), qPrintable(option));
    }
    // Without a lower limit, a launcher that failed to start or printed no options would pass.
    // Repeated mentions count too.
    QVERIFY(options >= 4);
}

void TstInstall::desktopEntry()
{
    const QString entry = prefixPath(QStringLiteral(KAL_TEST_DATADIR "/applications/")) + kAppId + QStringLiteral(".desktop");
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate is missing (package desktop-file-utils, scripts/install-deps.sh)");
    const Run r = run(validator, {entry});
    // The validator can print warnings or hints and still exit with 0, so its output has to be
    // empty as well.
    QVERIFY2(r.finished && r.exitCode == 0 && r.output.trimmed().isEmpty(), qPrintable(r.output));
    // Read as the desktop reads it: key=value lines of the one group (an ini
    // reader would split the values at commas).
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QMap<QString, QString> desktop;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // The first '=' divides key and value, so later ones stay in the value. Blank lines and
        // the group header have none and are skipped. If a key occurs twice, the last value wins.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && !line.startsWith(QLatin1Char('#')))
            desktop.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    // It starts the installed launcher by its command name, with the
    // installed icon.
    QCOMPARE(desktop.value(QStringLiteral("Exec")), QFileInfo(launcher()).fileName());
    // A theme icon name, without folder or extension; the desktop finds the file through the
    // hicolor icons that installedFiles checks under the same name.
    QCOMPARE(desktop.value(QStringLiteral("Icon")), kAppId);
    QCOMPARE(desktop.value(QStringLiteral("Name")), QStringLiteral("Velmor iOS Toolkit"));
    // The menu checks the command is there before offering the entry, and
    // knows the program keeps one window.
    QCOMPARE(desktop.value(QStringLiteral("TryExec")), desktop.value(QStringLiteral("Exec")));
    QCOMPARE(desktop.value(QStringLiteral("X-GNOME-SingleWindow")), QStringLiteral("true"));
    QCOMPARE(desktop.value(QStringLiteral("StartupNotify")), QStringLiteral("true"));
    // The program ships a German translation, and so does its entry.
    for (const char* key : {"Name[de]", "GenericName[de]", "Comment[de]", "Keywords[de]"})
        QVERIFY2(!desktop.value(QString::fromLatin1(key)).isEmpty(), key);
    // An English text copied into the German key would pass the check for empty values, so the two
    // must also differ.
    QVERIFY(desktop.value(QStringLiteral("Comment[de]")) != desktop.value(QStringLiteral("Comment")));
    QVERIFY(desktop.value(QStringLiteral("GenericName[de]")) != desktop.value(QStringLiteral("GenericName")));

    // A software centre and the menu find the program by the same words.
    QFile metainfo(prefixPath(QStringLiteral(KAL_TEST_DATADIR "/metainfo/")) + kAppId + QStringLiteral(".metainfo.xml"));
    QVERIFY(metainfo.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(metainfo.readAll());
    QStringList appStreamWords;
    // Matches the bare tag alone: a keyword with a language attribute is passed over, in line with
    // the untranslated Keywords key it is compared with.
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("<keyword>([^<]*)</keyword>")).globalMatch(xml);
    while (it.hasNext())
        appStreamWords << it.next().captured(1);
    // The list in a desktop entry usually ends in a semicolon, so "a;b;" would give a third, empty
    // word if empty parts were kept. Sorting both lists makes the order irrelevant, but a word
    // repeated on one side still fails.
    QStringList entryWords = desktop.value(QStringLiteral("Keywords")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    appStreamWords.sort();
    entryWords.sort();
    QCOMPARE(entryWords, appStreamWords);
}

void TstInstall::appStreamData()
{
    const QString data = prefixPath(QStringLiteral(KAL_TEST_DATADIR "/metainfo/")) + kAppId + QStringLiteral(".metainfo.xml");
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    QVERIFY2(!validator.isEmpty(), "appstreamcli is missing (package appstream, scripts/install-deps.sh)");
    // --no-net keeps the validator from looking up web addresses, so the test does not depend on a
    // connection.
    const Run r = run(validator, {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"), data});
    // The exit code does not reflect the milder remarks, so the check below searches for lines
    // that begin with a severity letter. The multiline option lets ^ match at the start of a line
    // and not just at the start of the output.
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.output));
    // Not even a pedantic remark.
    QVERIFY2(!r.output.contains(QRegularExpression(QStringLiteral("^[EWIP]: "), QRegularExpression::MultilineOption)),
             qPrintable(r.output));
}

// Creates a QCoreApplication, so the test itself needs no display. The moc output is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstInstall)
#include "tst_install.moc"
