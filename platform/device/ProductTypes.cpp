/*
 * Translates between product types, hardware models and display names by searching one constant
 * table from the top, and keeps a second short list of the types for the scanning mode. A lookup
 * without a match gives an empty string. Nothing here changes after start-up, so calls may come in
 * any order.
 */
#include "ProductTypes.h"

namespace {
struct Entry {
    const char* productType;
    const char* hardwareModel;
    const char* name;
};

// Each product type and each hardware model stands here once, so the first match is the only one.
// Names repeat, as in the three "iPhone 4" rows, so a name does not lead back to a single type.
const Entry kEntries[] = {
    {"iPhone2,1", "N88AP", "iPhone 3GS"},
    {"iPhone3,1", "N90AP", "iPhone 4"},
    {"iPhone3,2", "N90BAP", "iPhone 4"},
    {"iPhone3,3", "N92AP", "iPhone 4"},
    {"iPhone4,1", "N94AP", "iPhone 4S"},
    {"iPhone5,1", "N41AP", "iPhone 5"},
    {"iPhone5,2", "N42AP", "iPhone 5"},
    {"iPhone5,3", "N48AP", "iPhone 5c"},
    {"iPhone5,4", "N49AP", "iPhone 5c"},
    {"iPhone6,1", "N51AP", "iPhone 5s"},
    {"iPhone6,2", "N53AP", "iPhone 5s"},
    {"iPhone7,1", "N56AP", "iPhone 6 Plus"},
    {"iPhone7,2", "N61AP", "iPhone 6"},
    {"iPhone8,1", "N71AP", "iPhone 6s"},
    {"iPhone8,2", "N66AP", "iPhone 6s Plus"},
    {"iPhone8,4", "N69AP", "iPhone SE"},
    {"iPhone9,1", "D10AP", "iPhone 7"},
    {"iPhone9,3", "D101AP", "iPhone 7"},
    {"iPhone9,2", "D11AP", "iPhone 7 Plus"},
    {"iPhone9,4", "D111AP", "iPhone 7 Plus"},
    {"iPhone10,1", "D20AP", "iPhone 8"},
    {"iPhone10,4", "D201AP", "iPhone 8"},
    {"iPhone10,2", "D21AP", "iPhone 8 Plus"},
    {"iPhone10,5", "D211AP", "iPhone 8 Plus"},
    {"iPhone10,3", "D22AP", "iPhone X"},
    {"iPhone10,6", "D221AP", "iPhone X"},
    {"iPad1,1", "K48AP", "iPad 1"},
    {"iPad2,1", "K93AP", "iPad 2"},
    {"iPad2,2", "K94AP", "iPad 2"},
    {"iPad2,3", "K95AP", "iPad 2"},
    {"iPad3,1", "J1AP", "iPad 3"},
    {"iPad3,4", "P101AP", "iPad 4"},
    {"iPod3,1", "N18AP", "iPod touch 3"},
    {"iPod4,1", "N81AP", "iPod touch 4"},
    {"iPod5,1", "N78AP", "iPod touch 5"},
    {"iPod7,1", "N102AP", "iPod touch 6"},
};

// The order matters: forcedTypeName(n) reads element n - 1.
const char* const kForced[] = {"iPhone 4", "iPhone 3GS", "iPad 1", "iPod touch 4"};
}

namespace ProductTypes {
QString nameOf(const QString& productType)
{
    for (const Entry& e : kEntries)
        if (productType == QLatin1String(e.productType))
            return QString::fromLatin1(e.name);
    return {};
}

QString productTypeOfHardwareModel(const QString& hardwareModel)
{
    // " n90ap " still finds "iPhone3,1" here, while nameOf() and hardwareModelOf() need the exact
    // product type.
    const QString m = hardwareModel.trimmed();
    for (const Entry& e : kEntries)
        if (m.compare(QLatin1String(e.hardwareModel), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(e.productType);
    return {};
}

QString hardwareModelOf(const QString& productType)
{
    for (const Entry& e : kEntries)
        if (productType == QLatin1String(e.productType))
            return QString::fromLatin1(e.hardwareModel);
    return {};
}

bool isScanningModeType(const QString& typeName)
{
    const QString t = typeName.trimmed();
    // Whole texts are compared, so "iPhone 4S" does not pass as "iPhone 4".
    for (const char* f : kForced)
        if (t.compare(QLatin1String(f), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString forcedTypeName(int n)
{
    // The upper bound is the length of kForced and must change with it: 3 reads kForced[2], "iPad
    // 1", while 0 and 5 end here.
    if (n < 1 || n > 4)
        return {};
    return QString::fromLatin1(kForced[n - 1]);
}
}
