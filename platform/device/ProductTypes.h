#pragma once
// Names of Apple product types, hardware models and the device types the
// scanning mode knows.

#include <QString>

namespace ProductTypes {
// "iPhone3,1" -> "iPhone 4"; empty when unknown.
QString nameOf(const QString& productType);
// "N90AP" -> "iPhone3,1" (any case); empty when unknown.
QString productTypeOfHardwareModel(const QString& hardwareModel);
// "iPhone3,1" -> "N90AP"; empty when unknown.
QString hardwareModelOf(const QString& productType);
// The types that have a scanning mode: "iPhone 4", "iPhone 3GS", "iPad 1",
// "iPod touch 4" (any case).
bool isScanningModeType(const QString& typeName);
// The types a user can pick for an unknown device: 1 "iPhone 4",
// 2 "iPhone 3GS", 3 "iPad 1", 4 "iPod touch 4"; empty for any other n.
QString forcedTypeName(int n);
}
