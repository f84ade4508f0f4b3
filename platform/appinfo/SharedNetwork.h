#pragma once
// The one network access manager the whole program shares (user-interface
// thread only). Kept here, below the widget kit, so the work of a screen
// (downloads, catalogue look-ups) can reach the network without linking Qt
// Widgets.

class QNetworkAccessManager;

namespace sharednetwork {

// Made on first use; lives until release().
QNetworkAccessManager* access();
// Deletes it (at the end of the program, after every window is gone).
void release();

} // namespace sharednetwork
