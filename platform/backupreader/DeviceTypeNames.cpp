// Display names of Apple product types, as the devices report them in
// "Product Type".

#include "CiTunesBackupManager.h"

#include <QHash>
#include <QString>

namespace {

// One row of the table below. Both pointers refer to string literals, which live as long as the
// program, so a row owns nothing. The text is read as Latin-1, so it must stay within that
// character set.
struct TypeName {
    const char* type;
    const char* name;
};

// The name cannot be computed from the numbers, which is why each type is spelled out:
// "iPhone14,5" is an iPhone 13 while "iPhone14,7" is an iPhone 14. Several types may share a name,
// as "iPhone10,3" and "iPhone10,6" both give "iPhone X", so a name does not lead back to one type.
// Row order has no effect on the lookup, but if a type were entered twice the later row would win,
// because QHash::insert replaces the value.
const TypeName kNames[] = {
    {"iPhone1,1", "iPhone"}, {"iPhone1,2", "iPhone 3G"}, {"iPhone2,1", "iPhone 3GS"},
    {"iPhone3,1", "iPhone 4"}, {"iPhone3,2", "iPhone 4"}, {"iPhone3,3", "iPhone 4"},
    {"iPhone4,1", "iPhone 4S"}, {"iPhone5,1", "iPhone 5"}, {"iPhone5,2", "iPhone 5"},
    {"iPhone5,3", "iPhone 5c"}, {"iPhone5,4", "iPhone 5c"}, {"iPhone6,1", "iPhone 5s"}, {"iPhone6,2", "iPhone 5s"},
    {"iPhone7,1", "iPhone 6 Plus"}, {"iPhone7,2", "iPhone 6"}, {"iPhone8,1", "iPhone 6s"},
    {"iPhone8,2", "iPhone 6s Plus"}, {"iPhone8,4", "iPhone SE"}, {"iPhone9,1", "iPhone 7"}, {"iPhone9,3", "iPhone 7"},
    {"iPhone9,2", "iPhone 7 Plus"}, {"iPhone9,4", "iPhone 7 Plus"}, {"iPhone10,1", "iPhone 8"},
    {"iPhone10,4", "iPhone 8"}, {"iPhone10,2", "iPhone 8 Plus"}, {"iPhone10,5", "iPhone 8 Plus"},
    {"iPhone10,3", "iPhone X"}, {"iPhone10,6", "iPhone X"}, {"iPhone11,2", "iPhone XS"},
    {"iPhone11,4", "iPhone XS Max"}, {"iPhone11,6", "iPhone XS Max"}, {"iPhone11,8", "iPhone XR"},
    {"iPhone12,1", "iPhone 11"}, {"iPhone12,3", "iPhone 11 Pro"}, {"iPhone12,5", "iPhone 11 Pro Max"},
    {"iPhone12,8", "iPhone SE (2nd generation)"}, {"iPhone13,1", "iPhone 12 mini"}, {"iPhone13,2", "iPhone 12"},
    {"iPhone13,3", "iPhone 12 Pro"}, {"iPhone13,4", "iPhone 12 Pro Max"}, {"iPhone14,4", "iPhone 13 mini"},
    {"iPhone14,5", "iPhone 13"}, {"iPhone14,2", "iPhone 13 Pro"}, {"iPhone14,3", "iPhone 13 Pro Max"},
    {"iPhone14,6", "iPhone SE (3rd generation)"}, {"iPhone14,7", "iPhone 14"}, {"iPhone14,8", "iPhone 14 Plus"},
    {"iPhone15,2", "iPhone 14 Pro"}, {"iPhone15,3", "iPhone 14 Pro Max"}, {"iPhone15,4", "iPhone 15"},
    {"iPhone15,5", "iPhone 15 Plus"}, {"iPhone16,1", "iPhone 15 Pro"}, {"iPhone16,2", "iPhone 15 Pro Max"},
    {"iPhone17,3", "iPhone 16"}, {"iPhone17,4", "iPhone 16 Plus"}, {"iPhone17,1", "iPhone 16 Pro"},
    {"iPhone17,2", "iPhone 16 Pro Max"}, {"iPhone17,5", "iPhone 16e"},
    {"iPod1,1", "iPod touch"}, {"iPod2,1", "iPod touch (2nd generation)"}, {"iPod3,1", "iPod touch (3rd generation)"},
    {"iPod4,1", "iPod touch (4th generation)"}, {"iPod5,1", "iPod touch (5th generation)"},
    {"iPod7,1", "iPod touch (6th generation)"}, {"iPod9,1", "iPod touch (7th generation)"},
    {"iPad1,1", "iPad"}, {"iPad2,1", "iPad 2"}, {"iPad2,2", "iPad 2"}, {"iPad2,3", "iPad 2"}, {"iPad2,4", "iPad 2"},
    {"iPad2,5", "iPad mini"}, {"iPad2,6", "iPad mini"}, {"iPad2,7", "iPad mini"},
    {"iPad3,1", "iPad (3rd generation)"}, {"iPad3,2", "iPad (3rd generation)"}, {"iPad3,3", "iPad (3rd generation)"},
    {"iPad3,4", "iPad (4th generation)"}, {"iPad3,5", "iPad (4th generation)"}, {"iPad3,6", "iPad (4th generation)"},
    {"iPad4,1", "iPad Air"}, {"iPad4,2", "iPad Air"}, {"iPad4,3", "iPad Air"},
    {"iPad4,4", "iPad mini 2"}, {"iPad4,5", "iPad mini 2"}, {"iPad4,6", "iPad mini 2"},
    {"iPad4,7", "iPad mini 3"}, {"iPad4,8", "iPad mini 3"}, {"iPad4,9", "iPad mini 3"},
    {"iPad5,1", "iPad mini 4"}, {"iPad5,2", "iPad mini 4"}, {"iPad5,3", "iPad Air 2"}, {"iPad5,4", "iPad Air 2"},
    {"iPad6,3", "iPad Pro (9.7-inch)"}, {"iPad6,4", "iPad Pro (9.7-inch)"},
    {"iPad6,7", "iPad Pro (12.9-inch)"}, {"iPad6,8", "iPad Pro (12.9-inch)"},
    {"iPad6,11", "iPad (5th generation)"}, {"iPad6,12", "iPad (5th generation)"},
    {"iPad7,1", "iPad Pro (12.9-inch, 2nd generation)"}, {"iPad7,2", "iPad Pro (12.9-inch, 2nd generation)"},
    {"iPad7,3", "iPad Pro (10.5-inch)"}, {"iPad7,4", "iPad Pro (10.5-inch)"},
    {"iPad7,5", "iPad (6th generation)"}, {"iPad7,6", "iPad (6th generation)"},
    {"iPad7,11", "iPad (7th generation)"}, {"iPad7,12", "iPad (7th generation)"},
    {"iPad8,1", "iPad Pro (11-inch)"}, {"iPad8,2", "iPad Pro (11-inch)"}, {"iPad8,3", "iPad Pro (11-inch)"},
    {"iPad8,4", "iPad Pro (11-inch)"}, {"iPad8,5", "iPad Pro (12.9-inch, 3rd generation)"},
    {"iPad8,6", "iPad Pro (12.9-inch, 3rd generation)"}, {"iPad8,7", "iPad Pro (12.9-inch, 3rd generation)"},
    {"iPad8,8", "iPad Pro (12.9-inch, 3rd generation)"}, {"iPad8,9", "iPad Pro (11-inch, 2nd generation)"},
    {"iPad8,10", "iPad Pro (11-inch, 2nd generation)"}, {"iPad8,11", "iPad Pro (12.9-inch, 4th generation)"},
    {"iPad8,12", "iPad Pro (12.9-inch, 4th generation)"}, {"iPad11,1", "iPad mini (5th generation)"},
    {"iPad11,2", "iPad mini (5th generation)"}, {"iPad11,3", "iPad Air (3rd generation)"},
    {"iPad11,4", "iPad Air (3rd generation)"}, {"iPad11,6", "iPad (8th generation)"},
    {"iPad11,7", "iPad (8th generation)"}, {"iPad12,1", "iPad (9th generation)"},
    {"iPad12,2", "iPad (9th generation)"}, {"iPad13,1", "iPad Air (4th generation)"},
    {"iPad13,2", "iPad Air (4th generation)"}, {"iPad13,4", "iPad Pro (11-inch, 3rd generation)"},
    {"iPad13,5", "iPad Pro (11-inch, 3rd generation)"}, {"iPad13,6", "iPad Pro (11-inch, 3rd generation)"},
    {"iPad13,7", "iPad Pro (11-inch, 3rd generation)"}, {"iPad13,8", "iPad Pro (12.9-inch, 5th generation)"},
    {"iPad13,9", "iPad Pro (12.9-inch, 5th generation)"}, {"iPad13,10", "iPad Pro (12.9-inch, 5th generation)"},
    {"iPad13,11", "iPad Pro (12.9-inch, 5th generation)"}, {"iPad13,16", "iPad Air (5th generation)"},
    {"iPad13,17", "iPad Air (5th generation)"}, {"iPad13,18", "iPad (10th generation)"},
    {"iPad13,19", "iPad (10th generation)"}, {"iPad14,1", "iPad mini (6th generation)"},
    {"iPad14,2", "iPad mini (6th generation)"},
};

// The rows as a hash from lower-case type to name, so a lookup need not walk the array. It is
// handed out by const reference, so the iterator and the end it is compared with in
// translateDeviceType() come from the same object.
const QHash<QString, QString>& table()
{
    // Built on the first call; C++ guarantees that a local static is initialised once even when
    // several threads arrive together. After that the hash is only read, so lookups need no lock.
    static const QHash<QString, QString> t = [] {
        QHash<QString, QString> h;
        // The keys are lowered here and the searched type is lowered in translateDeviceType();
        // both sides must be folded alike or nothing would match. "iPhone12,1" is stored under
        // "iphone12,1", while the name keeps its capitals.
        for (const TypeName& n : kNames)
            h.insert(QString::fromLatin1(n.type).toLower(), QString::fromLatin1(n.name));
        return h;
    }();
    return t;
}

} // namespace

// Ignores case and surrounding blanks but otherwise needs the whole type: " IPHONE12,1 " is
// trimmed, lowered to "iphone12,1" and gives "iPhone 11", whereas "iPhone12" alone matches no row.
QString CiTunesBackupManager::translateDeviceType(const QString& productType, bool keepUnknown)
{
    const QString key = productType.trimmed();
    // An empty or blank type gives "" even when keepUnknown is true, so callers that always want
    // something to show must handle that case themselves.
    if (key.isEmpty())
        return QString();
    // Only the search uses the lowered form; `key` keeps the spelling it came with for the
    // fallback below.
    const auto it = table().constFind(key.toLower());
    if (it != table().constEnd())
        return it.value();
    // For a type not in the table, such as "iPhone99,9", the result is "iPhone99,9" with
    // keepUnknown and "" without it. The returned type is the trimmed one, not the caller's exact
    // string.
    return keepUnknown ? key : QString();
}
