/*
 * Turns volume figures, product data and device fields into the yes/no answers and texts the user
 * sees. The disk helpers rest on freeDiskSpace(), which keeps "nothing free" apart from "not
 * known"; checkDiskSpace() and noRoomText() each take a fresh reading of their own, so the two can
 * see different figures. Job names go from brand and job number to a translation key, then to its
 * translation or, failing that, to an English text. Apart from the single instance, nothing here
 * is remembered between calls, so the helpers need no order.
 */
#include "UICommonUtils.h"

#include <DataTypeId.h>

#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "OsVolumes.h"
#include "CCommonUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QStorageInfo>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

// A QObject belongs to the thread that constructs it, so the thread making the first instance()
// call is the one this object's slots run in for queued signals.
UICommonUtils::UICommonUtils() : QObject(nullptr) {}

UICommonUtils::~UICommonUtils() = default;

UICommonUtils* UICommonUtils::instance()
{
    // Deliberately never destroyed: workers may still ask it while the
    // program ends.
    static UICommonUtils* s = new UICommonUtils;
    return s;
}

JxMessageBox* UICommonUtils::messageBox(QWidget* parent, const QString& text, int buttons, int defaultButton,
                                        const QString& okText, const QString& cancelText, QObject* context,
                                        std::function<void(int)> done)
{
    // The box is already open when ask() returns, so the changes below are made to a live box.
    // done has been moved away by then and must not be used again here.
    JxMessageBox* box = JxMessageBox::ask(parent, JxMessageBox::iconInformation,
                                          JxProductInfo::instance()->productName(), text, buttons, defaultButton,
                                          JxMessageBox::Cancel, context, std::move(done));
    if (!box)
        return nullptr;
    // The child is looked up by object name; if the name changes, the text merely stops being
    // selectable. The flag is added to the existing ones so that links and the like keep working.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("labelinfo")))
        label->setTextInteractionFlags(label->textInteractionFlags() | Qt::TextSelectableByMouse);
    if (auto* buttonBox = box->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
        const struct {
            QDialogButtonBox::StandardButton which;
            QString caption;
        } captions[] = {{QDialogButtonBox::Ok, okText.trimmed()}, {QDialogButtonBox::Cancel, cancelText.trimmed()}};
        for (const auto& c : captions) {
            QPushButton* b = buttonBox->button(c.which);
            // button() gives null for a button the caller did not ask for, so a caption for an
            // absent Cancel is ignored.
            if (b && !c.caption.isEmpty())
                b->setText(c.caption);
        }
    }
    // A longer caption needs a wider button row: the layouts take the new
    // captions (their pending requests, delivered now) before the box is sized.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    box->adjustSize();
    return box;
}

bool isAltBrandLayout()
{
    // The comparison is exact, including case, unlike the one in isCorvaneBrand().
    const QString brand = JxProductInfo::instance()->brand();
    return brand == QLatin1String("Torvik") || brand == QLatin1String("Zandor") || brand == QLatin1String("Lumera");
}

bool isCorvaneBrand()
{
    return JxProductInfo::instance()->brand().compare(QLatin1String("Corvane"), Qt::CaseInsensitive) == 0;
}

bool UICommonUtils::checkDiskSpace(const QString& path, qint64 needed)
{
    bool known = false;
    const quint64 free = freeDiskSpace(path, &known);
    // Without this test the 0 returned for an unreadable volume would look like a full disk and
    // block the work.
    if (!known)
        return true;
    // A negative need ("size unknown") must not turn into a huge unsigned one.
    const quint64 need = needed > 0 ? quint64(needed) : 0;
    // Strictly greater: exactly as much free as needed is refused, and with a need of 0 a
    // completely full volume still fails.
    return free > need;
}

QString UICommonUtils::volumeNameOf(const QString& path)
{
    // No drive letters here: the volume is named by where it is mounted.
    const QString root = os::volumes()->volumeRootOf(path);
    if (!root.isEmpty())
        return QDir::toNativeSeparators(root);
    // The path may name a folder not created yet, so its nearest existing parent is asked. If that
    // gives no valid volume either, the path itself is shown.
    const QStorageInfo volume(os::nearestExistingPath(path));
    return QDir::toNativeSeparators(volume.isValid() ? volume.rootPath() : path);
}

QString UICommonUtils::noRoomText(const QString& folder, qint64 needed, const QString& purpose, const QString& then)
{
    const QString volume = volumeNameOf(folder);
    bool known = false;
    const quint64 free = freeDiskSpace(folder, &known);
    // A size never breaks between its number and its unit.
    const auto size = [](qint64 bytes) {
        return CCommonUtils::fileSizeToString(bytes, 'f', 2).replace(QLatin1Char(' '), QChar(0x00A0));
    };
    QString text;
    // This case comes first because free is 0 when unknown, and the later texts would then state
    // that 0 bytes are free. The texts fill all markers in a single arg() call, so a "%2" inside a
    // volume name is not taken for a marker.
    if (!known)
        text = tr("There is not enough free space on \"%1\" %2.").arg(volume, purpose);
    else if (needed > 0 && quint64(needed) > free)
        text = tr("There is not enough free space on \"%1\" %2: it needs %3, and only %4 is free.")
                   .arg(volume, purpose, size(needed), size(qint64(free)));
    else
        // A need no larger than what is free now (counted before others
        // filled the disk, say) would read as a contradiction.
        text = tr("There is not enough free space on \"%1\" %2: only %3 is free, and more than that is needed.")
                   .arg(volume, purpose, size(qint64(free)));
    if (then.isEmpty())
        return text;
    // arg() is called only when there is a marker, since Qt prints a warning when it finds none to
    // replace.
    return text + QLatin1Char(' ') + (then.contains(QLatin1String("%1")) ? then.arg(volume) : then);
}

quint64 UICommonUtils::freeDiskSpace(const QString& path, bool* known)
{
    // Cleared before anything can fail, so each early return below leaves it false.
    if (known)
        *known = false;
    if (path.trimmed().isEmpty())
        return 0;
    quint64 bytes = 0;
    if (!os::volumes()->availableBytes(path, &bytes))
        return 0;
    if (known)
        *known = true;
    return bytes;
}

QString UICommonUtils::systemVolumeRoot()
{
    return os::volumes()->systemVolumeRoot();
}

QString UICommonUtils::moduleNameFallback(const QString& key)
{
    static const struct {
        const char* suffix;
        const char* text;
    } table[] = {
        {"_win_Recover", "Data Recovery"},
        {"_win_Fix", "System Repair"},
        {"_win_Backup", "Backup & Restore"},
    };
    // Only the ending is compared, so one row serves all brands: "Pellix_win_Fix" gives "System
    // Repair".
    for (const auto& row : table) {
        if (key.endsWith(QLatin1String(row.suffix)))
            return QString::fromUtf8(row.text);
    }
    return QString();
}

// The job-name keys, listed so the translation tools pick them up; their
// English texts come from the translation files, or moduleNameFallback().
static const char* const kModuleNameKeys[] = {
    QT_TRANSLATE_NOOP("UICommonUtils", "Velmor_win_Recover"),
    QT_TRANSLATE_NOOP("UICommonUtils", "Velmor_win_Fix"),
    QT_TRANSLATE_NOOP("UICommonUtils", "Velmor_win_Backup"),
    QT_TRANSLATE_NOOP("UICommonUtils", "Torvik_win_Recover"),
    QT_TRANSLATE_NOOP("UICommonUtils", "Torvik_win_Fix"),
    QT_TRANSLATE_NOOP("UICommonUtils", "Torvik_win_Backup"),
    QT_TRANSLATE_NOOP("UICommonUtils", "Lumera_win_Recover"),
    QT_TRANSLATE_NOOP("UICommonUtils", "Lumera_win_Fix"),
    QT_TRANSLATE_NOOP("UICommonUtils", "Lumera_win_Backup"),
    QT_TRANSLATE_NOOP("UICommonUtils", "Zandor_win_Recover"),
    QT_TRANSLATE_NOOP("UICommonUtils", "Zandor_win_Fix"),
    QT_TRANSLATE_NOOP("UICommonUtils", "Zandor_win_Backup"),
    QT_TRANSLATE_NOOP("UICommonUtils", "Pellix_win_Recover"),
    QT_TRANSLATE_NOOP("UICommonUtils", "Pellix_win_Fix"),
    QT_TRANSLATE_NOOP("UICommonUtils", "Pellix_win_Backup"),
    QT_TRANSLATE_NOOP("UICommonUtils", "Corvane_win_Recover"),
    QT_TRANSLATE_NOOP("UICommonUtils", "Corvane_win_Fix"),
    QT_TRANSLATE_NOOP("UICommonUtils", "Corvane_win_Backup"),
};

QString UICommonUtils::moduleName(int job)
{
    // Brands in the order they are tested; three keys each (recover, fix, backup).
    static const char* const brands[] = {"Velmor", "Torvik", "Lumera", "Zandor", "Pellix", "Corvane"};
    // Beyond 2 the index below would run into the next brand's keys.
    if (job < 0 || job > 2)
        return QString();
    const QString brand = JxProductInfo::instance()->brand();
    for (int i = 0; i < 6; ++i) {
        if (brand != QLatin1String(brands[i]))
            continue;
        // Relies on the key list having the same brand order as brands: Torvik (i = 1) with job 2
        // gives 1 * 3 + 2 = 5, "Torvik_win_Backup".
        const char* key = kModuleNameKeys[i * 3 + job];
        const QString text = QCoreApplication::translate("UICommonUtils", key);
        // translate() hands back the key itself when there is no translation, so an equal text
        // means none was found.
        if (text != QLatin1String(key))
            return text;
        return moduleNameFallback(QString::fromLatin1(key));
    }
    return QString();
}

QString UICommonUtils::deviceInfoText(const QString& name, const QString& type,
                                      const QString& version, const QString& serial)
{
    // One known field is enough for the full four lines, with "--" for the rest.
    if (name.isEmpty() && type.isEmpty() && version.isEmpty() && serial.isEmpty())
        return QString();
    auto value = [](const QString& v) { return v.isEmpty() ? QStringLiteral("--") : v; };
    QStringList lines;
    lines << tr("Device Name:") + QLatin1Char(' ') + value(name)
          << tr("Type:") + QLatin1Char(' ') + value(type)
          << tr("iOS Version:") + QLatin1Char(' ') + value(version)
          << tr("Serial Number:") + QLatin1Char(' ') + value(serial);
    return lines.join(QLatin1Char('\n'));
}

QString UICommonUtils::deviceInfoTextWithBackupDate(const QString& name, const QString& type,
                                                    const QString& version, const QString& serial,
                                                    const QString& backupDate)
{
    QString text = deviceInfoText(name, type, version, serial);
    // A date without any device field yields an empty text, not a lone date line.
    if (!text.isEmpty() && !backupDate.isEmpty())
        text += QLatin1Char('\n') + tr("Latest Backup Date: %1").arg(backupDate);
    return text;
}

int UICommonUtils::itemTypeFromCloudType(int cloudType)
{
    return dataTypeOfCloudType(cloudType);
}

void UICommonUtils::normalizeLunarText(QString& text)
{
    // No replacement produces a character that a later one looks for, so their order does not
    // matter. The last two turn one character into two, the numerals for eleven and twelve.
    text.replace(QChar(0x95F0), QChar(0x958F));
    text.replace(QChar(0x51AC), QStringLiteral("\u5341\u4E00"));
    text.replace(QChar(0x814A), QStringLiteral("\u5341\u4E8C"));
}

QString UICommonUtils::formatByteSize(quint64 bytes, const QString& format)
{
    static const char* const units[] = {
        QT_TRANSLATE_NOOP("MainWindow", ""),  QT_TRANSLATE_NOOP("MainWindow", "K"), QT_TRANSLATE_NOOP("MainWindow", "M"),
        QT_TRANSLATE_NOOP("MainWindow", "G"), QT_TRANSLATE_NOOP("MainWindow", "T"), QT_TRANSLATE_NOOP("MainWindow", "P"),
        QT_TRANSLATE_NOOP("MainWindow", "E"), QT_TRANSLATE_NOOP("MainWindow", "Z"), QT_TRANSLATE_NOOP("MainWindow", "Y")};
    double v = double(bytes);
    int unit = 0;
    // 1572864 bytes are divided twice, giving 1.50 and "M"; exactly 1024 becomes 1.00 "K". The
    // largest quint64 stops at 16 "E", well inside the table.
    while (v >= 1024.0 && unit < 8) {
        v /= 1024.0;
        ++unit;
    }
    // The first arg() fills the lowest-numbered marker with the number, the second the next one
    // with the unit, so format needs both in that order.
    return format.arg(v, 0, 'f', 2).arg(QCoreApplication::translate("MainWindow", units[unit]));
}
