#pragma once
// High-resolution picture rule: a skin picture "name.ext" may come with a
// double-size twin "name@2x.ext". The twin is used when the screens' device
// pixel ratio is above 1 and the twin exists.

#include <QString>

// Returns the path to use. When the "@2x" twin is taken, scale receives the
// device pixel ratio; when the resulting file does not exist, scale becomes
// 1.0 and the path comes back unchanged; otherwise scale is left alone.
QString resolveHiDpiImagePath(const QString& path, float& scale);

// Same rule for callers that only want the ratio actually used: 1 unless the
// "@2x" twin was taken. ratio may be null.
QString resolveHiDpiImagePath(const QString& path, float* ratio);

// The rule with an explicit device pixel ratio (the functions above pass the
// application's).
QString resolveHiDpiImagePathForRatio(const QString& path, float& scale, qreal deviceRatio);
