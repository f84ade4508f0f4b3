/*
 * Answers the questions of start-up: what arguments the splash gets, which font to use, whether
 * another product is running, what the command line asks for, and whether the installed files and
 * a display are there. The functions hand back results and leave printing, messages and exiting to
 * the caller. The product guard is shared between processes: a memory segment holding a product
 * name in UTF-16, read and written under the segment's lock. The font check shares one override
 * list, which replaces the system's font families while it is set.
 */
#include "StartupHelpers.h"

#include "JxProductInfo.h"
#include "ResourcePaths.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSharedMemory>

#include <cstring>


namespace startup {

namespace {
// Base64 turns any text into one ASCII word without spaces or dashes, so a value cannot be split
// or taken for an option. "en" becomes "ZW4=".
QString b64(const QString& s)
{
    return QString::fromLatin1(s.toUtf8().toBase64());
}
QString coloured(const QString& colour, const QString& text)
{
    // Both values go in with one arg call, so a "%1" inside the text is not replaced in turn.
    return QStringLiteral("<font color = %1>%2</font>").arg(colour, text);
}

// Size in bytes; at two bytes a UTF-16 unit that is 1024 units, the closing zero included.
constexpr int kGuardSize = 2048;
constexpr int kGuardUnits = kGuardSize / 2;

// Returns an empty name when the lock cannot be had as well as when nothing is written, and
// acquireProductGuard treats both alike.
QString readName(QSharedMemory& mem)
{
    QString name;
    if (!mem.lock())
        return name;
    const auto* units = static_cast<const char16_t*>(mem.constData());
    // Bounded by the real segment too, which may have another size, so a name without a closing
    // zero is not read past the end.
    const int max = qMin(kGuardUnits, mem.size() / 2);
    int n = 0;
    while (n < max && units[n] != 0)
        ++n;
    // Copies the text, so the name stays valid after the unlock.
    name = QString::fromUtf16(units, n);
    mem.unlock();
    return name;
}

void writeName(QSharedMemory& mem, const QString& name)
{
    if (!mem.lock())
        return;
    auto* units = static_cast<char16_t*>(mem.data());
    const int max = qMin(kGuardUnits, mem.size() / 2);
    std::memset(units, 0, size_t(max) * 2);
    // One unit is kept for the closing zero: in a segment of 2048 bytes a name is cut at 1023
    // units.
    const int n = qMin(name.size(), max - 1);
    std::memcpy(units, name.utf16(), size_t(n) * 2);
    units[n] = 0;
    mem.unlock();
}
} // namespace

// The result is a flat list of pairs, an option followed by its encoded value. Only the font pair
// can be absent, when passFont is false.
QStringList buildSplashArguments(const SplashTexts& t)
{
    QStringList a;
    a << QStringLiteral("-l") << b64(t.language);
    a << QStringLiteral("-m1") << b64(coloured(t.messageColor, t.loadingLanguage));
    a << QStringLiteral("-c") << b64(coloured(t.copyrightColor, t.copyright));
    a << QStringLiteral("-v")
      << b64(QStringLiteral("<b><font color = %1>%2 %3</font>").arg(t.versionColor, t.versionLabel, t.version));
    a << QStringLiteral("-m2") << b64(coloured(t.messageColor, t.frameworkInit));
    a << QStringLiteral("-m3") << b64(coloured(t.messageColor, t.loadingSkin));
    a << QStringLiteral("-m4") << b64(coloured(t.messageColor, t.preparingWindow));
    if (t.passFont)
        a << QStringLiteral("-f") << b64(t.font);
    return a;
}

QString copyrightYear(const QString& foundToYear)
{
    // "2010-2024" gives "2024", the part after the last dash; a text without a dash comes back
    // whole.
    const int i = foundToYear.lastIndexOf(QLatin1Char('-'));
    return i < 0 ? foundToYear : foundToYear.mid(i + 1);
}

// The key depends on a space in the name: "Abc Ltd" is used as it is, "Abc" becomes "AbcTessaly".
// Programs must arrive at the same key to find each other's guard.
QString productGuardKey(const QString& companyFullName)
{
    if (companyFullName.contains(QLatin1Char(' ')))
        return companyFullName;
    return companyFullName + QStringLiteral("Tessaly");
}

// Milliseconds the splash still has to stay. A value that is not a number, or not above zero,
// counts as 3500, so 1200 ms elapsed leave 2300. The limit of 60000 applies to the remainder, not
// to the configured time: 90000 with 40000 elapsed gives 50000. Once the time is used up the
// result is 0, not negative.
int splashRemainingMs(const QString& splashTimeValue, qint64 elapsedMs)
{
    bool ok = false;
    qint64 hold = splashTimeValue.toLongLong(&ok);
    if (!ok || hold <= 0)
        hold = 3500;
    const qint64 remaining = hold - elapsedMs;
    return remaining > 0 ? int(qMin<qint64>(remaining, 60000)) : 0;
}

bool familyListed(const QString& family, const QStringList& installedFamilies)
{
    for (const QString& f : installedFamilies) {
        if (f.compare(family, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Tries the configured family, then the English one. An empty configured value is no failure and
// gives an empty family with the same flags as a match; the flags turn round only when neither
// family is installed.
FontChoice chooseFont(const QString& configured, const QString& englishValue, const QStringList& installed)
{
    if (configured.isEmpty())
        return {QString(), true, false};
    if (familyListed(configured, installed))
        return {configured, true, false};
    if (!englishValue.isEmpty() && familyListed(englishValue, installed))
        return {englishValue, true, false};
    return {QString(), false, true};
}

// Tells different products apart, not two runs of the same one: a second run finds its own name
// and gets Acquired too. The caller must set the key beforehand and keep mem alive, because its
// destructor detaches from the segment. otherProduct may be null and is written only for
// OtherProductRunning.
GuardResult acquireProductGuard(QSharedMemory& mem, const QString& productName, QString* otherProduct)
{
    if (mem.attach(QSharedMemory::ReadWrite)) {
        const QString other = readName(mem);
        if (other == productName || other.isEmpty()) {
            // Ours, left behind by a run that did not end cleanly.
            writeName(mem, productName);
            return GuardResult::Acquired;
        }
        if (otherProduct)
            *otherProduct = other;
        return GuardResult::OtherProductRunning;
    }
    // Only a missing segment leads on to creating one. Any other error means the guard cannot
    // tell, which is reported as NoEffect.
    if (mem.error() != QSharedMemory::NotFound)
        return GuardResult::NoEffect;
    // Another process may create the segment after the attach above failed; create then fails and
    // the second attach picks that segment up.
    if (!mem.create(kGuardSize, QSharedMemory::ReadWrite) && !mem.isAttached() && !mem.attach(QSharedMemory::ReadWrite))
        return GuardResult::NoEffect;
    writeName(mem, productName);
    return GuardResult::Acquired;
}

CommandLine readCommandLine(const QStringList& arguments)
{
    const JxProductInfo* info = JxProductInfo::instance();
    const QString program = arguments.isEmpty() ? QStringLiteral("kalderon")
                                                : QFileInfo(arguments.first()).fileName();
    QCommandLineParser parser;
    // "-devID" is a word after one dash, as devices' start requests give it.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("%1: recovers, backs up and repairs the data of iPhone, iPad and iPod touch devices.")
            .arg(info->productName()));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                  QStringLiteral("Shows this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and exits."));
    const QCommandLineOption checkInstall(
        QStringLiteral("check-install"),
        QStringLiteral("Prints where the program finds each of its files and exits; "
                       "status 1 when one is missing."));
    const QCommandLineOption device(
        QStringLiteral("devID"),
        QStringLiteral("Opens the device with this ECID (a decimal number) on the Data Recovery page "
                       "as soon as it is connected."),
        QStringLiteral("ecid"));
    parser.addOptions({help, version, checkInstall, device});
    // The window system options every Qt program takes; QApplication reads
    // them, so they are accepted here and left out of the help.
    const struct {
        const char* name;
        bool takesValue;
    } qtOptions[] = {{"platform", true},    {"platformpluginpath", true}, {"platformtheme", true},
                     {"plugin", true},      {"qwindowgeometry", true},    {"qwindowicon", true},
                     {"qwindowtitle", true}, {"reverse", false},          {"session", true},
                     {"display", true},     {"geometry", true},           {"style", true},
                     {"stylesheet", true},  {"widgetcount", false},       {"nograb", false},
                     {"dograb", false},     {"sync", false},              {"qmljsdebugger", true}};
    for (const auto& qt : qtOptions) {
        // The parser must know which options take a value. Otherwise "-platform xcb" would leave
        // "xcb" as a positional argument, and the check below would refuse the start.
        QCommandLineOption option(QString::fromLatin1(qt.name), QString(),
                                  qt.takesValue ? QStringLiteral("value") : QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    CommandLine out;
    const QString tryHelp = QStringLiteral("Try '%1 --help' for the options.").arg(program);
    // parse() only reports a failure, where process() would print and end the program itself; the
    // error goes back to the caller as text.
    if (!parser.parse(arguments)) {
        out.action = CommandLine::Error;
        out.text = QStringLiteral("%1: %2\n%3").arg(program, parser.errorText(), tryHelp);
        return out;
    }
    if (!parser.positionalArguments().isEmpty()) {
        out.action = CommandLine::Error;
        out.text = QStringLiteral("%1: Unexpected argument '%2'.\n%3")
                       .arg(program, parser.positionalArguments().first(), tryHelp);
        return out;
    }
    // When several are given, help wins over version, and version over check-install.
    if (parser.isSet(help)) {
        out.action = CommandLine::Help;
        out.text = parser.helpText();
    } else if (parser.isSet(version)) {
        out.action = CommandLine::Version;
        out.text = QStringLiteral("%1 %2\n").arg(info->productName(), info->productVersion());
    } else if (parser.isSet(checkInstall)) {
        out.action = CommandLine::CheckInstall;
    }
    return out;
}

// Returns true only when everything was found. Each item is reported even after a miss, so the
// list is complete. lines must not be null; entries are appended to it.
bool checkInstall(QStringList* lines)
{
    bool all = true;
    auto report = [&](const QString& what, const QString& path, bool found) {
        all = all && found;
        *lines << QStringLiteral("%1 %2: %3").arg(found ? QStringLiteral("found") : QStringLiteral("MISSING"), what,
                                                  QDir::toNativeSeparators(path));
    };
    auto isFile = [](const QString& path) { return QFileInfo(path).isFile(); };

    const QString res = resourcepaths::resourcesPath();
    report(QStringLiteral("resources"), res, QFileInfo(res).isDir());
    // The values below come from the product file, so it is read afresh.
    JxProductInfo* info = JxProductInfo::instance();
    // Must come before the names are read: the skin and language paths below are built from this
    // file's values.
    info->reset();
    const QString product = res + QStringLiteral("/product.ini");
    // The file must also yield a product name; being there is not enough.
    report(QStringLiteral("product file"), product, isFile(product) && !info->productName().isEmpty());
    const QString skin = res + QStringLiteral("/skins/") + info->defaultSkin() + QStringLiteral("/style.qss");
    report(QStringLiteral("skin \"%1\"").arg(info->defaultSkin()), skin, isFile(skin));
    const QString language = res + QStringLiteral("/translations/kalderon_") + info->defaultLanguage() + QStringLiteral(".qm");
    report(QStringLiteral("translation \"%1\"").arg(info->defaultLanguage()), language, isFile(language));
    for (const QString& icon : {QStringLiteral("app.png"), QStringLiteral("app_large.png")})
        report(QStringLiteral("window icon"), res + QStringLiteral("/images/") + icon, isFile(res + QStringLiteral("/images/") + icon));
    for (const QString& name : resourcepaths::helperProgramNames()) {
        const QFileInfo program(resourcepaths::helperProgramPath(name));
        // A helper without execute permission counts as missing.
        report(QStringLiteral("helper program"), program.filePath(), program.isFile() && program.isExecutable());
    }
    const QString module = resourcepaths::programFolder() + QLatin1Char('/') + QLatin1String(resourcepaths::kStackTraceModule);
    report(QStringLiteral("stack-trace module"), module, isFile(module));
    return all;
}

// Works on the raw arguments and the environment, so it needs no application object.
bool displayMissing(int argc, char** argv)
{
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // Stops one short of the end, since the option needs a word after it. A later option replaces
    // an earlier one, and both go before the environment variable.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platform = argv[i + 1];
    }
    // "xcb:option=value" names the platform before its options.
    platform = platform.split(':').value(0);
    // Another platform, such as "offscreen", is not held to need a display. For xcb or no choice
    // at all, either variable being set is enough.
    if (!platform.isEmpty() && platform != "xcb")
        return false;
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace startup

#include <QFontDatabase>

namespace {
// Not owned: the list must outlive its use here. Null brings the system's families back.
const QStringList* g_familiesOverride = nullptr;
}

void startup::setInstalledFamiliesOverride(const QStringList* families)
{
    g_familiesOverride = families;
}

bool isFontInstalled(const QString& family)
{
    if (g_familiesOverride)
        return startup::familyListed(family, *g_familiesOverride);
    // QFontDatabase needs the GUI application to exist; with an override set this line is not
    // reached.
    return startup::familyListed(family, QFontDatabase().families());
}
