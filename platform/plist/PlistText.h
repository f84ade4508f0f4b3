#pragma once
// Text out of libplist nodes. A string of a property list may hold NUL
// characters; libplist's own getters abort the process on such a string, so
// every reader of outside property lists goes through these instead.

#include <QString>

namespace plisttext {

// The text of a PLIST_STRING node (UTF-8, NUL characters kept); empty for
// any other node.
QString stringOf(void* node);

} // namespace plisttext
