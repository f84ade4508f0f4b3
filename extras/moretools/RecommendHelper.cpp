#include "RecommendHelper.h"

#include "XmlBounds.h"

#include "Framework.h"
#include "JxInstallInfo.h"
#include "JxLinkOpener.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "Log.h"
#include "ProgramLauncher.h"
#include "ServiceAddress.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>
#include <QUrl>

namespace {
const char kTag[] = "MoreTools";
const char kCachedList[] = "rec2.xml";
const char kShippedList[] = "recommend2.xml";
const char kServerKey[] = "recommendserverUrl";
const char* const kProductTags[] = {"Rec_Product", "Rec_Product_Ex"};

// Base64 text of an icon may carry line breaks; anything far beyond the
// encoded size of the largest icon is not decoded at all.
constexpr int kMaxIconText = RecommendHelper::kMaxIconBytes * 2;

QString childText(const QDomElement& parent, const char* name)
{
    return parent.firstChildElement(QLatin1String(name)).text();
}

// The icon file an entry names by a bare file name ("tool.ico") in the list's
// folder; empty for anything else (base64 data, paths, addresses: the list
// never reaches outside its folder, and icons are not fetched).
QString shippedIcon(const QString& dir, const QString& text)
{
    static const QStringList kinds = {QStringLiteral("ico"), QStringLiteral("png")};
    const QFileInfo named(text);
    if (text.isEmpty() || text.size() > 255 || text.startsWith(QLatin1Char('.')) || text.contains(QLatin1Char('/'))
        || text.contains(QLatin1Char('\\')) || !kinds.contains(named.suffix().toLower()))
        return QString();
    const QFileInfo file(QDir(dir).filePath(text));
    return file.isFile() && !file.isSymLink() ? QDir::toNativeSeparators(file.absoluteFilePath()) : QString();
}

// A reply is kept only when it is a product list: well-formed, with at
// least one product that has an ID. A captive portal's page, an empty or a
// cut-off body would otherwise leave the next start without any tools.
bool isProductList(const QByteArray& xml)
{
    QDomDocument doc;
    if (!xmlbounds::isShallow(xml) || !doc.setContent(xml))
        return false;
    const QDomElement root = doc.documentElement();
    for (const char* tag : kProductTags) {
        for (QDomElement e = root.firstChildElement(QLatin1String(tag)); !e.isNull();
             e = e.nextSiblingElement(QLatin1String(tag))) {
            if (!e.attribute(QStringLiteral("ID")).trimmed().isEmpty())
                return true;
        }
    }
    return false;
}

bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Starts an installed product as the user, never with raised rights: which
// product is started is decided by the list from the server.
void startProgram(const QString& path)
{
    if (!ProgramLauncher::startDetached(QDir::toNativeSeparators(path), {}))
        Log("executeFile", 2, "execute file failed, error: %d", int(QProcess::FailedToStart));
    Log("executeFile", 1, "execute file over");
}
} // namespace

RecommendHelper::RecommendHelper(QObject* parent)
    : QObject(parent)
{
    init();
}

RecommendHelper::~RecommendHelper()
{
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

QString RecommendHelper::recDir()
{
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                    + QStringLiteral("/rec"));
}

void RecommendHelper::init()
{
    const QString dir = recDir();
    QDir().mkpath(dir);

    QString path = dir + QLatin1Char('/') + QLatin1String(kCachedList);
    if (!QFileInfo::exists(path)) {
        // No list fetched yet: the shipped one, with the icons beside it.
        const QString root = JxResourceMgr::instance()->productResourceRoot();
        path = root + QLatin1Char('/') + QLatin1String(kShippedList);
        const QFileInfoList icons =
            QDir(root).entryInfoList({QStringLiteral("*.ico")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& icon : icons) {
            const QString target = dir + QLatin1Char('/') + icon.fileName();
            if (!QFileInfo::exists(target))
                QFile::copy(icon.absoluteFilePath(), target);
        }
    }

    QFile file(QDir::toNativeSeparators(path));
    const QFileInfo info(file.fileName());
    if (info.isFile() && info.size() > kMaxListBytes)
        Log(kTag, 2, "The tools list is too large to read (%lld bytes)", static_cast<long long>(info.size()));
    else if (info.isFile() && file.open(QIODevice::ReadOnly))
        parseXml(file.read(kMaxListBytes));
    else
        Log(kTag, 1, "No tools list to read");

    requestUpdate();
}

void RecommendHelper::parseXml(const QByteArray& xml)
{
    QDomDocument doc;
    if (!xmlbounds::isShallow(xml) || !doc.setContent(xml)) {
        Log(kTag, 2, "The tools list is not XML");
        return;
    }
    const QDomElement root = doc.documentElement();
    const QString dir = recDir();
    int counter = 0;
    int products = 0;
    for (const char* tag : kProductTags) {
        for (QDomElement e = root.firstChildElement(QLatin1String(tag)); !e.isNull() && products < kMaxProducts;
             e = e.nextSiblingElement(QLatin1String(tag)))
            parseProduct(e, dir, counter, products);
    }
}

void RecommendHelper::parseProduct(const QDomElement& element, const QString& dir, int& counter, int& products)
{
    const QString id = element.attribute(QStringLiteral("ID"));
    if (id.trimmed().isEmpty())
        return;
    ++products;
    const QString type = element.attribute(QStringLiteral("type"), QStringLiteral("iOS"));
    const int idx = element.attribute(QStringLiteral("idx")).toInt();

    const int cut = id.indexOf(QLatin1Char('_'));
    QString installed = JxInstallInfo::latestVersion(cut < 0 ? id : id.left(cut));
    if (!installed.trimmed().isEmpty() && !QFileInfo(installed).isFile())
        installed.clear();

    QString iconPath;
    int entries = 0;
    for (QDomElement lang = element.firstChildElement(QStringLiteral("language"));
         !lang.isNull() && entries < kMaxLanguages; lang = lang.nextSiblingElement(QStringLiteral("language"))) {
        ++entries;
        RecommendProduct p;
        p.id = id;
        p.language = lang.attribute(QStringLiteral("lan"));
        p.productName = childText(lang, "productname");
        p.downloadUrl = childText(lang, "downloadurl");
        p.tooltip = childText(lang, "tooltip");
        p.productUrl = childText(lang, "productUrl");
        p.installedPath = installed;
        p.type = type;
        p.idx = idx;

        // Icons are named by the counter only: nothing in the list decides
        // where a file goes. An entry may instead name an icon shipped with
        // the list (copied into this folder): a bare file name found here.
        const QString iconText = childText(lang, "iocnUrl").trimmed();
        const QString shipped = shippedIcon(dir, iconText);
        if (!shipped.isEmpty()) {
            iconPath = shipped;
        } else if (!iconText.isEmpty()) {
            const QByteArray png =
                iconText.size() <= kMaxIconText ? QByteArray::fromBase64(iconText.toLatin1()) : QByteArray();
            const QString iconFile = QDir::toNativeSeparators(QStringLiteral("%1/%2.png").arg(dir).arg(counter));
            if (!png.isEmpty() && png.size() <= kMaxIconBytes && writeWhole(iconFile, png))
                iconPath = iconFile;
            else
                Log(kTag, 2, "Icon %d of the tools list not written", counter);
        }
        p.iconPath = iconPath;
        ++counter;
        m_products[id][p.language] = p;
    }
}

QStringList RecommendHelper::productIds() const
{
    return m_products.keys();
}

RecommendProduct RecommendHelper::product(const QString& id, const QString& language) const
{
    const auto entries = m_products.constFind(id);
    if (entries == m_products.constEnd())
        return {};
    const QString lang = language.isEmpty() ? JxResourceMgr::instance()->currentLanguage() : language;
    auto it = entries->constFind(lang);
    if (it == entries->constEnd())
        it = entries->constFind(QStringLiteral("en"));
    return it == entries->constEnd() ? RecommendProduct() : *it;
}

void RecommendHelper::setUrlOpenerForTest(UrlOpener opener)
{
    JxLinkOpener::setOpener(std::move(opener));
}

QString RecommendHelper::notOpenedText(const QUrl& url)
{
    return JxLinkOpener::notOpenedText(url);
}

void RecommendHelper::openProduct(const QString& id, QWidget* parent)
{
    const RecommendProduct p = product(id, QString());
    if (!p.installedPath.trimmed().isEmpty()) {
        // The copy found at start has gone: the download page is not a
        // stand-in for a program the user removed.
        if (QFileInfo(p.installedPath).isFile())
            startProgram(p.installedPath);
        else
            Log(kTag, 1, "The installed tool is gone");
        return;
    }
    if (p.downloadUrl.trimmed().isEmpty())
        return;
    // The address comes from the server's list: only web pages are opened,
    // never files, scripts, mail or other handlers.
    const QUrl url(p.downloadUrl.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        Log(kTag, 2, "A tool's download address is not a web address; not opened");
        return;
    }
    JxLinkOpener::openWithoutWaiting(parent, url, this);
}

void RecommendHelper::requestUpdate()
{
    if (m_reply)
        return;
    const QUrl url(JxProductInfo::instance()->extendParam(QLatin1String(kServerKey), QString()).trimmed(),
                   QUrl::StrictMode);
    if (!serviceaddress::isAllowed(url)) {
        Log(kTag, 1, "No tools list asked: the edition names no allowed address");
        return;
    }
    // Asked only now: without an address the network layer is not started.
    QNetworkAccessManager* network = Framework::networkAccessManager();
    if (!network)
        return;
    QNetworkRequest request(url);
    request.setTransferTimeout(60000);
    m_reply = network->get(request);
    connect(m_reply, &QNetworkReply::finished, this, &RecommendHelper::onRecCheckFinished);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        // A list is small; a reply that keeps growing is not one.
        if (m_reply && received > kMaxListBytes)
            m_reply->abort();
    });
}

void RecommendHelper::onRecCheckFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply != m_reply)
        return;
    m_reply = nullptr;

    bool replaced = false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError || (status.isValid() && status.toInt() != 200)) {
        Log(kTag, 2, "The tools list was not fetched (error %d, status %d)", int(reply->error()), status.toInt());
    } else {
        const QByteArray body = reply->read(kMaxListBytes + 1);
        if (body.size() > kMaxListBytes) {
            Log(kTag, 2, "The fetched tools list is too large; kept the previous one");
        } else if (!isProductList(body)) {
            Log(kTag, 2, "The fetched tools list is not a product list; kept the previous one");
        } else {
            const QString dir = recDir();
            QDir().mkpath(dir);
            replaced = writeWhole(dir + QLatin1Char('/') + QLatin1String(kCachedList), body);
            if (!replaced)
                Log(kTag, 2, "The fetched tools list could not be saved");
        }
    }
    reply->deleteLater();
    emit updateFinished(replaced);
}
