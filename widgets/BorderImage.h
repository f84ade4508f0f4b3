#pragma once
// Border-image stretch: builds a picture of a requested size from a source
// picture with fixed borders (corners keep their size, edges stretch along
// their length, the centre both ways). Margins are in device-independent
// pixels and scaled by the source's device pixel ratio on the source side.

#include <QImage>
#include <QPixmap>
#include <QSize>

// Fills target (size `size`, transparent background) and returns true;
// returns false and leaves target untouched when size is narrower than 2.
bool buildBorderImage(QImage& target, const QSize& size, const QPixmap& source,
                      int left, int top, int right, int bottom);
