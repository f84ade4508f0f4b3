#pragma once
// A bounded first look at a property list from outside, before libplist
// parses it. libplist reads nested arrays and dictionaries by recursion (a
// list nested a few hundred thousand levels deep overflows the stack) and
// aborts the process when it hands out a dictionary key holding a NUL
// character. Both formats are looked over here without recursion, each
// object once.

#include <QByteArray>

namespace plistcheck {

// Deepest nesting of arrays and dictionaries accepted; real property lists
// stay far below it.
constexpr int kMaxNesting = 256;

// Whether the arrays and dictionaries nest at most `maxDepth` deep. A binary
// list whose layout cannot be followed (sizes beyond 8 bytes, references out
// of range, an object that contains itself) is refused as well.
bool nestingWithin(const QByteArray& data, int maxDepth);

// nestingWithin, and no dictionary key holds a NUL character (XML may hold
// no NUL at all, neither as a byte nor as a character reference). Every
// reader of an outside property list asks this before libplist sees it.
bool safeToParse(const QByteArray& data, int maxDepth);

} // namespace plistcheck
