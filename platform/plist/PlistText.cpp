/*
 * Copies a libplist string node into a QString by its reported length, not up to a terminator.
 */
#include "PlistText.h"

#include <plist/plist.h>

#include <limits>

namespace plisttext {

QString stringOf(void* node)
{
    if (!node || plist_get_node_type(plist_t(node)) != PLIST_STRING)
        return QString();
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(plist_t(node), &length);
    // A length above INT_MAX would not survive the int cast below, so it gives empty text.
    if (!text || length > uint64_t(std::numeric_limits<int>::max()))
        return QString();
    return QString::fromUtf8(text, int(length));
}

} // namespace plisttext
