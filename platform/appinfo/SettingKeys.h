#pragma once
// Every name the program keeps in a settings file, in one table: its type,
// its default and the store it lives in. Callers read and write through the
// key (JxSettings::value / setValue for the program's settings, readSetting
// for a store a caller opens itself), never through a string of their own,
// so a name cannot be misspelt in one place or read with another default.
//
// The names are those the program has always written: users' settings
// files from earlier versions keep working. Never rename one.
//
// Values keep the form they always had in the file: numbers and flags are
// written as plain text ("1", "true"); a value that does not read as its
// type counts as the key's default.

#include <QLatin1String>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>

enum class SettingStore {
    Program,   // settings.ini in the user's config folder (JxSettings)
    Private,   // the private store named by the product GUID (PreferenceData)
    Passwords, // remembered backup passwords, protected form only (PreferenceData)
};

template <typename T, SettingStore S = SettingStore::Program>
struct SettingKey {
    using Type = T;
    static constexpr SettingStore store = S;

    const char* name;
    T defaultValue;

    QString key() const { return QLatin1String(name); }
};

// A group whose keys are named at run time (one per volume, one per backup).
template <SettingStore S>
struct SettingGroup {
    static constexpr SettingStore store = S;

    const char* name;

    QString group() const { return QLatin1String(name); }
    QString key(const QString& child) const { return group() + QLatin1Char('/') + child; }
};

namespace settingvalue {

// The stored value as T; `def` when nothing is stored or it does not read as T.
template <typename T>
T from(const QVariant& stored, const T& def);

template <>
inline QString from<QString>(const QVariant& stored, const QString& def)
{
    return stored.isValid() ? stored.toString() : def;
}

template <>
inline bool from<bool>(const QVariant& stored, const bool& def)
{
    return stored.isValid() ? stored.toBool() : def;
}

template <>
inline int from<int>(const QVariant& stored, const int& def)
{
    if (!stored.isValid())
        return def;
    bool ok = false;
    const int v = stored.toString().trimmed().toInt(&ok);
    return ok ? v : def;
}

template <>
inline QVariantMap from<QVariantMap>(const QVariant& stored, const QVariantMap& def)
{
    return stored.canConvert<QVariantMap>() ? stored.toMap() : def;
}

} // namespace settingvalue

// A key of a store the caller has opened (the private and password stores).
template <typename T, SettingStore S>
T readSetting(const QSettings& store, const SettingKey<T, S>& key)
{
    return settingvalue::from<T>(store.value(key.key()), key.defaultValue);
}

namespace SettingKeys {

// ----------------------------------------------------------- the program's own
// Language and skin: the product's defaults (product.ini) when unset.
inline const SettingKey<QString> Language{"Framework/Language", QString()};
inline const SettingKey<QString> Skin{"Framework/Skin", QString()};
inline const SettingKey<bool> AutoUpdate{"Framework/AutoUpdate", false};
// The main window's place (saveGeometry, base64) and whether it was maximized.
inline const SettingKey<QString> WindowGeometry{"Window/Geometry", QString()};
inline const SettingKey<bool> WindowMaximized{"Window/Maximized", false};
// The folder the last file chooser was left in.
inline const SettingKey<QString> FileDialogLastFolder{"FileDialog/LastFolder", QString()};

// ------------------------------------------------------------ working folders
// The two large working folders as last placed; unset: the data folder.
inline const SettingKey<QString> TmpFolder{"Recover/TmpFolder", QString()};
inline const SettingKey<QString> TmpZipFolder{"Recover/TmpZipFolder", QString()};
// Output of recoveries and the backup folder; unset: the product's folder
// under the user's documents.
inline const SettingKey<QString> OutputFolder{"Recover/Folder", QString()};
inline const SettingKey<QString> BackupFolder{"Backup/Folder", QString()};
inline const SettingKey<bool> AutoOpenOutputFolder{"Recover/AutoOpen", true};
// The user confirmed the backup folder once (Preferences, the output-folder
// dialog or the backup page): the page no longer asks before a backup.
inline const SettingKey<int> BackupFolderChanged{"BackupFolderChanged", 0};
// The iCloud backup service's address; empty: none.
inline const SettingKey<QString> ICloudServer{"iCloud/Server", QString()};
// Where the iTunes backups were looked for last; unset: the user's documents.
inline const SettingKey<QString> LocalITunesFolder{"Recover/LocalItunes", QString()};
// The folder a local backup file was last opened from.
inline const SettingKey<QString> BackupLocalPath{"BRLocalPath", QString()};
// The firmware file last chosen by hand on the repair page.
inline const SettingKey<QString> FirmwareFile{"ipswDef", QString()};
// The folder feedback attachments were last chosen from; unset: the home folder.
inline const SettingKey<QString> FeedbackAttachmentFolder{"Recover/attachmentDir", QString()};

// ------------------------------------------------------ questions not to repeat
// "1": the network notice before a firmware download was shown.
inline const SettingKey<int> NetworkNoticeShown{"needShowNetworkConnectDLg", 0};
// "0": deleting a local backup no longer asks.
inline const SettingKey<int> DeleteDialogShowAgain{"delDlgShowAgain", 1};
// "1": the restore's note on kinds it cannot write back is not shown again.
inline const SettingKey<int> RestoreOverflowDontShow{"typeOverflowDlgDontShow", 0};
// true: going back from the review no longer asks.
inline const SettingKey<bool> GoBackDontAsk{"Recover/Goback", false};
// The day (yyyy-MM-dd) the other-way-of-scanning suggestion was last shown.
inline const SettingKey<QString> LastSuggestionDay{"promptRegisterLastOpenDay", QString()};

// ------------------------------------------------- the offer after a recovery
inline const SettingKey<QVariantMap> RecommendData{"Recommend/data", QVariantMap()};
inline const SettingKey<bool> RecommendEnabled{"Recommend/enabled", true};
inline const SettingKey<bool> RecommendMirelleExport{"Recommend/mirelleExport", false};
inline const SettingKey<bool> RecommendDontRemind{"Recommend/dont", false};

// ------------------------------------------------------------- the other stores
// Working roots kept per volume (key: the volume's root, percent-encoded).
inline const SettingGroup<SettingStore::Private> ICloudRoots{"iCloudRoots"};
// Remembered backup passwords (key: the backup's id in lower case).
inline const SettingGroup<SettingStore::Passwords> ITunesPasswords{"iTunesPassword"};
// The per-install key that iCloud accounts are recorded under (a keyed
// digest of the Apple ID, never the Apple ID), in protected form only.
inline const SettingKey<QString, SettingStore::Passwords> ICloudAccountKey{"iCloud/AccountKey", QString()};

} // namespace SettingKeys
