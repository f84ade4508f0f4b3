#pragma once
// The one rule for the addresses the program talks to on its own (feedback,
// usage reports, the tools list): HTTPS, whose certificates are checked, or
// plain HTTP to this machine only, which is how the loopback servers used
// for testing an edition answer.

#include <QUrl>

namespace serviceaddress {

// True for "https://host..." and for "http://" to a loopback host
// ("localhost", 127.0.0.0/8, ::1). Everything else (other schemes, plain
// HTTP to another machine, an address without host or with a user name in
// it) is refused.
bool isAllowed(const QUrl& url);
bool isLoopbackHost(const QString& host);

} // namespace serviceaddress
