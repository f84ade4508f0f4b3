// Usage statistics of UICommonUtils: which data sources are used, and which
// kinds are chosen for iCloud downloads. Nothing personal is sent: the
// product, its version and affiliate, a module number and a count.

#include "UICommonUtils.h"

#include "Framework.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "Log.h"
#include "ServiceAddress.h"
#include "VqBackup.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

namespace {

// The address of a product value, or an invalid URL (with a log line) when
// the edition names none or one the program does not talk to.
QUrl reportAddress(const char* key)
{
    const QString text = JxProductInfo::instance()->extendParam(QLatin1String(key), QString()).trimmed();
    if (text.isEmpty()) {
        Log("statistics", 1, "no %s address in this edition: nothing reported", key);
        return QUrl();
    }
    const QUrl url(text);
    if (!serviceaddress::isAllowed(url)) {
        Log("statistics", 2, "the %s address is neither https nor a loopback http address: nothing reported", key);
        return QUrl();
    }
    return url;
}

QNetworkRequest formPost(const QUrl& url)
{
    QNetworkRequest request(url);
    // What Qt would pick anyway for a post without a type; said here so it
    // does not warn about a missing one.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // A server that never answers must not keep a report waiting all session.
    request.setTransferTimeout(60000);
    return request;
}

} // namespace

QNetworkAccessManager* UICommonUtils::statsNetwork() const
{
    return m_testNetwork ? m_testNetwork : Framework::networkAccessManager();
}

void UICommonUtils::setNetworkAccessManagerForTest(QNetworkAccessManager* manager)
{
    m_testNetwork = manager;
}

void UICommonUtils::reportModule(int module)
{
    const QUrl url = reportAddress("zuxStatisticsServer");
    if (!url.isValid())
        return;
    // Asked only now: an edition without an address never makes the manager.
    QNetworkAccessManager* network = statsNetwork();
    if (!network)
        return;

    const int count = takeStatEntries(module, 1) + 1;
    const QString body = QStringLiteral("product_id=%1&module=%2&count=%3")
                             .arg(JxProductInfo::instance()->productID())
                             .arg(module)
                             .arg(count);
    auto* entry = new StatEntry;
    entry->module = module;
    entry->state = 0;
    entry->count = count;
    entry->reply = network->post(formPost(url), body.toLatin1());
    writeTestFile(QStringLiteral("zuxStatistics.txt"),
                  QStringLiteral("server url is: ") + QLatin1Char('\n') + url.toString() + QLatin1Char('\n')
                      + QStringLiteral("args : ") + QLatin1Char('\n') + body);
    connect(entry->reply, &QNetworkReply::finished, this, &UICommonUtils::onReplyFinished);
    m_statEntries.append(entry);
}

void UICommonUtils::onReplyFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    StatEntry* entry = findStatEntry(reply);
    if (!entry)
        return;
    int state = 1;
    if (reply->error() == QNetworkReply::NoError) {
        // The answer that counts is one character; more is read only to be
        // kept in the test copy, and never without a bound.
        const QString answer = QString::fromUtf8(reply->read(4096));
        writeTestFile(QStringLiteral("zuxStatistics_rpy.txt"), answer);
        if (answer == QLatin1String("0"))
            state = 2;
    }
    reply->deleteLater();
    entry->reply = nullptr;
    entry->state = state;
    if (state == 2)
        takeStatEntries(entry->module, 2);
}

int UICommonUtils::takeStatEntries(int module, int state)
{
    int sum = 0;
    for (auto it = m_statEntries.begin(); it != m_statEntries.end();) {
        StatEntry* entry = *it;
        if (entry->module == module && entry->state == state) {
            sum += entry->count;
            delete entry;
            it = m_statEntries.erase(it);
        } else {
            ++it;
        }
    }
    return sum;
}

UICommonUtils::StatEntry* UICommonUtils::findStatEntry(QNetworkReply* reply)
{
    if (!reply)
        return nullptr;
    for (StatEntry* entry : qAsConst(m_statEntries))
        if (entry->reply == reply)
            return entry;
    return nullptr;
}

QList<UICommonUtils::StatEntry> UICommonUtils::statEntries() const
{
    QList<StatEntry> out;
    for (const StatEntry* entry : m_statEntries)
        out.append(*entry);
    return out;
}

void UICommonUtils::writeTestFile(const QString& fileName, const QString& text)
{
    const QString dir = JxResourceMgr::instance()->testOutputDir();
    if (dir.isEmpty() || !QDir(dir).exists())
        return;
    QSaveFile file(QDir(dir).filePath(fileName));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.commit();
    }
}

void UICommonUtils::reportICloudTypes(const QSet<int>& cloudTypes)
{
    QSet<int> ids;
    for (int code : cloudTypes) {
        const int id = itemTypeFromCloudType(code);
        if (id >= 0)
            ids.insert(id);
    }
    const QStringList keyNames = VqBackup::dataTypeConfigNames();
    QStringList names;
    for (int id : qAsConst(ids))
        if (id < keyNames.size())
            names << keyNames.at(id);

    const JxProductInfo* info = JxProductInfo::instance();
    const QByteArray body = "product_id=" + QUrl::toPercentEncoding(info->productID())
                            + "&affiliate_id=" + QUrl::toPercentEncoding(info->pureAffiliateID())
                            + "&product_version=" + QUrl::toPercentEncoding(info->productVersion())
                            + "&params=" + QUrl::toPercentEncoding(names.join(QLatin1Char(',')));

    const QUrl url = reportAddress("cloudCountUrl");
    if (!url.isValid())
        return;
    QNetworkAccessManager* network = statsNetwork();
    if (!network)
        return;
    QNetworkReply* reply = network->post(formPost(url), body);
    // The answer is not needed; the reply only has to be freed.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}
