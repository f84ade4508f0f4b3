#include "JxRecommend.h"

#include "Framework.h"
#include "JxProductInfo.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {
JxRecommend* g_recommend = nullptr;
}

JxRecommend* JxRecommend::instance()
{
    if (!g_recommend)
        g_recommend = new JxRecommend();
    return g_recommend;
}

void JxRecommend::release()
{
    delete g_recommend;
    g_recommend = nullptr;
}

JxRecommend::JxRecommend()
{
    startRequest();
}

void JxRecommend::startRequest()
{
    const QString server = JxProductInfo::instance()->extendParam(QStringLiteral("recommendServer"), QString());
    const QUrl url(server);
    // Nothing is sent unless the edition names an HTTPS server.
    if (server.isEmpty() || url.scheme() != QLatin1String("https"))
        return;
    m_started = true;
    m_reply = Framework::networkAccessManager()->get(QNetworkRequest(url));
    connect(m_reply, &QNetworkReply::finished, m_reply, &QObject::deleteLater);
}
