#include "RestoreCommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace firmwarerestore {

namespace {
bool allDigits(const QString& text)
{
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !text.isEmpty();
}
} // namespace

bool parseEcid(const QString& text, quint64* out)
{
    // At most 20 digits: 18446744073709551615 is the largest value.
    if (!allDigits(text) || text.size() > 20 || text.startsWith(QLatin1Char('0')))
        return false;
    bool ok = false;
    const quint64 v = text.toULongLong(&ok, 10);
    if (!ok || v == 0)
        return false;
    *out = v;
    return true;
}

bool parseCommandLine(const QStringList& args, CommandLine* out, QString* error)
{
    if (args.size() != 3) {
        *error = QStringLiteral("expected three arguments (ECID, firmware folder, minutes), got %1").arg(args.size());
        return false;
    }
    CommandLine c;
    if (!parseEcid(args.at(0), &c.ecid)) {
        *error = QStringLiteral("the ECID must be a plain decimal number from 1 to 18446744073709551615");
        return false;
    }
    const QString folder = args.at(1);
    if (folder.contains(QLatin1Char('\n')) || folder.contains(QLatin1Char('\r'))) {
        *error = QStringLiteral("the firmware folder's name holds a line break");
        return false;
    }
    const QFileInfo dir(folder);
    if (folder.isEmpty() || !dir.isDir()) {
        *error = QStringLiteral("the firmware folder does not exist");
        return false;
    }
    const QDir d(dir.absoluteFilePath());
    if (!QFileInfo(d.filePath(QStringLiteral("Restore.plist"))).isFile()
        && !QFileInfo(d.filePath(QStringLiteral("BuildManifest.plist"))).isFile()) {
        *error = QStringLiteral("the firmware folder holds neither Restore.plist nor BuildManifest.plist");
        return false;
    }
    c.folder = d.absolutePath();
    const QFileInfo prepared(d.filePath(QStringLiteral(".kalderon-update")));
    c.keepData = prepared.isFile() && !prepared.isSymLink();
    const QString minutes = args.at(2);
    bool ok = false;
    c.minutes = minutes.toInt(&ok, 10);
    if (!allDigits(minutes) || minutes.size() > 4 || !ok || c.minutes < 1 || c.minutes > 1440) {
        *error = QStringLiteral("the time limit must be a number of minutes from 1 to 1440");
        return false;
    }
    *out = c;
    return true;
}

QStringList idevicerestoreArguments(const CommandLine& command)
{
    // Hexadecimal with its prefix: every idevicerestore release reads it so
    // (older ones read a bare number as hexadecimal). "--erase" only when the
    // firmware was not prepared for an update (the repair's advanced mode,
    // whose page warns that the device is erased). No "--no-input": its
    // checks against data loss stay on; the program closes idevicerestore's
    // standard input instead, so a question ends the run rather than
    // waiting for an answer.
    QStringList args{QStringLiteral("--ecid"), QStringLiteral("0x") + QString::number(command.ecid, 16)};
    if (!command.keepData)
        args << QStringLiteral("--erase");
    args << command.folder;
    return args;
}

} // namespace firmwarerestore
