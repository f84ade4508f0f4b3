#pragma once
// One product of the "More tools" list in one language.

#include <QString>

struct RecommendProduct {
    QString id;           // the product's ID as the list writes it
    QString language;     // language code of this entry
    QString productName;  // the tile's name
    QString downloadUrl;  // opened in the browser when the product is not installed
    QString installedPath; // newest installed copy, empty when not installed
    QString iconPath;     // the entry's icon in the "rec" folder, or the previous entry's
    QString tooltip;
    QString productUrl;   // the product's web page (not shown)
    QString type;         // "iOS", "Android" or anything else
    int idx = 0;          // tile number: the skin finds the tile's picture by it
};
