#include "PluginArchive.h"

// Filled in with the plugin download.
namespace PluginArchive {
Digests digests(const QString&, const StopToken&) { return {}; }
Result unpack(const QString&, const QString&, const StopToken&, const Limits&) { return {}; }
} // namespace PluginArchive
