#pragma once
// A first look at XML that came from outside (a server's reply, a cached
// copy of one) before it is handed to a DOM parser: the DOM parser recurses
// once per nesting level, so a reply nested some ten thousand levels deep
// would end the program. Documents this program reads are shallow.

#include <QByteArray>
#include <QString>

namespace xmlbounds {

// True when xml is well-formed, nests no deeper than maxDepth elements and
// holds at most maxElements elements. A document type declaration (and with
// it any entity that could grow the text) is refused.
bool isShallow(const QByteArray& xml, int maxDepth = 32, int maxElements = 200000);
bool isShallow(const QString& xml, int maxDepth = 32, int maxElements = 200000);

} // namespace xmlbounds
