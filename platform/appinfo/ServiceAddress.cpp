/*
 * Decides from the URL text alone whether an address may be contacted, without any name lookup.
 */
#include "ServiceAddress.h"

#include <QHostAddress>

namespace serviceaddress {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    // setAddress() accepts only literal IP addresses, so a host name other than "localhost" fails
    // here.
    return address.setAddress(host) && address.isLoopback();
}

bool isAllowed(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

} // namespace serviceaddress
