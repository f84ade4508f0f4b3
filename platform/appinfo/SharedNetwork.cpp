/*
 * Creates one network manager on demand; release() clears the pointer, so a later access() makes a
 * new one.
 */
#include "SharedNetwork.h"

#include <QNetworkAccessManager>

namespace {
QNetworkAccessManager* g_access = nullptr;
} // namespace

namespace sharednetwork {

QNetworkAccessManager* access()
{
    if (!g_access)
        g_access = new QNetworkAccessManager();
    return g_access;
}

void release()
{
    delete g_access;
    g_access = nullptr;
}

} // namespace sharednetwork
