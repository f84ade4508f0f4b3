#include "DeviceIpswUrlHelper.h"

#include "XmlBounds.h"

#include "CDevice.h"
#include "JxProductInfo.h"
#include "Log.h"
#include "ResourcePaths.h"
#include "ServiceAddress.h"
#include "SharedNetwork.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

namespace {

// A real catalogue is a few hundred KiB; anything far larger is not one, and
// neither the reply nor the file is read past this.
const qint64 kMaxCatalogueBytes = 16 * 1024 * 1024;
// The catalogue nests five elements deep (root, device, type, typekey,
// model); deeper documents are refused before the DOM builds (and later
// tears down) a tree whose depth the sender chose.
const int kMaxDepth = 16;

using ModelMap = QMap<QString, DeviceIpswInfo>;
struct TypeKeyNode {
    QString name;
    ModelMap models;
};
struct TypeNode {
    QString name;
    QMap<QString, TypeKeyNode> typekeys;
};
struct DeviceNode {
    QString name;
    QMap<QString, TypeNode> types;
};
struct Catalogue {
    QMap<QString, DeviceNode> devices;
    QMap<QString, DeviceIpswInfo> byIdfcode;
};

// One catalogue for the whole process, shared by every helper; used in the
// user-interface thread only.
Catalogue& catalogue()
{
    static Catalogue c;
    return c;
}

QList<QDomElement> childElements(const QDomElement& parent, const QString& tag)
{
    QList<QDomElement> out;
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
        out << e;
    return out;
}

// Cheap streaming pass before the DOM: well-formed, no document type (so no
// entity of the sender's making is expanded), bounded depth.
bool shapeAcceptable(const QString& text)
{
    return xmlbounds::isShallow(text, kMaxDepth);
}

// Reads the text into a catalogue of its own. False when it is not XML of a
// shape we accept.
bool parseInto(const QString& text, Catalogue& into)
{
    if (!shapeAcceptable(text))
        return false;
    QDomDocument doc;
    if (!doc.setContent(text))
        return false;
    const QDomElement root = doc.documentElement();
    for (const QDomElement& deviceEl : childElements(root, QStringLiteral("device"))) {
        DeviceNode device;
        device.name = deviceEl.attribute(QStringLiteral("name"));
        for (const QDomElement& typeEl : childElements(deviceEl, QStringLiteral("type"))) {
            TypeNode type;
            type.name = typeEl.attribute(QStringLiteral("name"));
            for (const QDomElement& keyEl : childElements(typeEl, QStringLiteral("typekey"))) {
                TypeKeyNode key;
                key.name = keyEl.attribute(QStringLiteral("name"));
                for (const QDomElement& modelEl : childElements(keyEl, QStringLiteral("model"))) {
                    DeviceIpswInfo info;
                    info.device = device.name;
                    info.type = type.name;
                    info.typekey = key.name;
                    info.model = modelEl.attribute(QStringLiteral("name"));
                    info.version = modelEl.attribute(QStringLiteral("version"));
                    info.url = modelEl.attribute(QStringLiteral("url"));
                    info.hash = modelEl.attribute(QStringLiteral("hash"));
                    info.idfcode = modelEl.attribute(QStringLiteral("idfcode"));
                    bool sized = false;
                    const qint64 size = modelEl.attribute(QStringLiteral("size")).trimmed().toLongLong(&sized);
                    info.size = sized && size > 0 ? size : 0;
                    into.byIdfcode.insert(info.idfcode, info);
                    key.models.insert(info.model, info);
                }
                type.typekeys.insert(key.name, key);
            }
            device.types.insert(type.name, type);
        }
        into.devices.insert(device.name, device);
    }
    return true;
}

// A catalogue is XML of the accepted shape holding at least one model of a
// device (what remains after same-name replacements).
bool isCatalogue(const Catalogue& c)
{
    for (const DeviceNode& d : c.devices)
        for (const TypeNode& t : d.types)
            for (const TypeKeyNode& k : t.typekeys)
                if (!k.models.isEmpty())
                    return true;
    return false;
}

bool parseCatalogueText(const QString& text, Catalogue& into)
{
    return parseInto(text, into) && isCatalogue(into);
}

const TypeNode* findType(const QString& device, const QString& type)
{
    const Catalogue& c = catalogue();
    auto d = c.devices.constFind(device);
    if (d == c.devices.constEnd())
        return nullptr;
    auto t = d->types.constFind(type);
    return t == d->types.constEnd() ? nullptr : &*t;
}

// Writes the whole file or leaves the old one as it was.
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(bytes) != bytes.size())
        return false; // never committed: the old file stays
    return out.commit();
}

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace

DeviceIpswUrlHelper::DeviceIpswUrlHelper(QObject* parent)
    : QObject(parent)
{
}

DeviceIpswUrlHelper::~DeviceIpswUrlHelper()
{
    if (QNetworkReply* reply = m_pReply.data()) {
        // Aborting finishes the reply at once; nobody is left to hear it.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

QString DeviceIpswUrlHelper::dataCopyPath()
{
    return dataFolder() + QStringLiteral("/device.xml");
}

void DeviceIpswUrlHelper::resetCatalogue()
{
    catalogue() = Catalogue();
}

bool DeviceIpswUrlHelper::parseCatalogue(const QString& text)
{
    Catalogue read;
    if (!parseCatalogueText(text, read))
        return false;
    Catalogue& c = catalogue();
    for (auto it = read.devices.cbegin(); it != read.devices.cend(); ++it)
        c.devices.insert(it.key(), it.value());
    for (auto it = read.byIdfcode.cbegin(); it != read.byIdfcode.cend(); ++it)
        c.byIdfcode.insert(it.key(), it.value());
    return true;
}

void DeviceIpswUrlHelper::loadDeviceList()
{
    if (!catalogue().devices.isEmpty())
        return;
    const QString dataCopy = dataCopyPath();
    if (!QFileInfo::exists(dataCopy)) {
        // On a first start the data folder may not exist yet. The copy is
        // written whole or not at all (a half copy would never be replaced by
        // the shipped one again), and as our own writable file whatever the
        // shipped file's permissions.
        QDir().mkpath(dataFolder());
        QFile shipped(resourcepaths::resourcesPath() + QStringLiteral("/device.xml"));
        if (shipped.open(QIODevice::ReadOnly) && shipped.size() <= kMaxCatalogueBytes)
            writeWhole(dataCopy, shipped.read(kMaxCatalogueBytes));
    }
    QFile file(dataCopy);
    if (!file.open(QIODevice::ReadOnly)) {
        Log("DEVICELIST", 2, "No device list file!");
        return;
    }
    const QByteArray bytes = file.read(kMaxCatalogueBytes + 1);
    file.close();
    if (bytes.size() > kMaxCatalogueBytes || !parseCatalogue(QString::fromUtf8(bytes)))
        Log("DEVICELIST", 2, "The device list file is not a device list; a new one is asked for");
    requestDeviceListUpdate();
}

QStringList DeviceIpswUrlHelper::deviceNames() const
{
    return catalogue().devices.keys();
}

QStringList DeviceIpswUrlHelper::deviceTypes(const QString& device) const
{
    const Catalogue& c = catalogue();
    auto d = c.devices.constFind(device);
    return d == c.devices.constEnd() ? QStringList() : d->types.keys();
}

QStringList DeviceIpswUrlHelper::deviceANumbers(const QString& device, const QString& type) const
{
    QStringList out;
    const TypeNode* t = findType(device, type);
    if (!t)
        return out;
    for (const TypeKeyNode& key : t->typekeys)
        for (auto it = key.models.cbegin(); it != key.models.cend(); ++it)
            if (!out.contains(it.key()))
                out << it.key();
    return out;
}

QStringList DeviceIpswUrlHelper::firmwareVersions(const QString& device, const QString& type,
                                                  const QString& aNumber) const
{
    QStringList out;
    const TypeNode* t = findType(device, type);
    if (!t)
        return out;
    for (const TypeKeyNode& key : t->typekeys) {
        auto m = key.models.constFind(aNumber);
        if (m != key.models.constEnd() && !out.contains(m->version))
            out << m->version;
    }
    return out;
}

bool DeviceIpswUrlHelper::findIpsw(const QString& device, const QString& type, const QString& aNumber,
                                   const QString& version, QString& typekey, QString& url, QString& hash) const
{
    const TypeNode* t = findType(device, type);
    if (!t)
        return false;
    const DeviceIpswInfo* found = nullptr;
    if (!aNumber.isEmpty()) {
        // Several product types of one type can share a model number with
        // different firmware versions: the one of the chosen version is what
        // the user asked for; without one of that version, the first holds.
        for (const TypeKeyNode& key : t->typekeys) {
            auto m = key.models.constFind(aNumber);
            if (m == key.models.constEnd())
                continue;
            if (m->version == version) {
                found = &*m;
                break;
            }
            if (!found)
                found = &*m;
        }
    } else {
        for (const TypeKeyNode& key : t->typekeys) {
            for (const DeviceIpswInfo& m : key.models)
                if (m.version == version) {
                    found = &m;
                    break;
                }
            if (found)
                break;
        }
    }
    if (!found)
        return false;
    typekey = found->typekey;
    url = found->url;
    hash = found->hash;
    return true;
}

bool DeviceIpswUrlHelper::findCurrentDeviceIpsw(DeviceIpswInfo& out) const
{
    CDevice* dev = CDevice::instance();
    _device_st* current = dev->currentDevice();
    if (!current) {
        Log("IOSFIX", 1, "No Device found");
        return false;
    }
    const QString type = dev->deviceType(current);
    Log("IOSFIX", 1, "strType : %s", type.toUtf8().constData());
    const Catalogue& c = catalogue();
    for (const DeviceNode& device : c.devices) {
        auto t = device.types.constFind(type);
        if (t == device.types.constEnd())
            continue;
        Log("IOSFIX", 1, "strName : %s", device.name.toUtf8().constData());
        if (!t->typekeys.isEmpty() && !t->typekeys.first().models.isEmpty()) {
            out = t->typekeys.first().models.first();
            return true;
        }
    }
    const QString code = dev->deviceProCode(current);
    Log("IOSFIX", 1, "deviceProCode (idfcode) get : %s", code.toUtf8().constData());
    // A device that reports no product code is not the entry that lacks one.
    if (code.isEmpty())
        return false;
    auto byCode = c.byIdfcode.constFind(code);
    if (byCode == c.byIdfcode.constEnd())
        return false;
    out = *byCode;
    return true;
}

QMap<QString, QString> DeviceIpswUrlHelper::urlHashMap() const
{
    QMap<QString, QString> out;
    for (const DeviceIpswInfo& info : catalogue().byIdfcode)
        if (!info.url.isEmpty()) // an entry without an address has nothing to download
            out.insert(info.url, info.hash);
    return out;
}

qint64 DeviceIpswUrlHelper::firmwareSize(const QString& url) const
{
    if (url.isEmpty())
        return 0;
    for (const DeviceNode& d : catalogue().devices)
        for (const TypeNode& t : d.types)
            for (const TypeKeyNode& k : t.typekeys)
                for (const DeviceIpswInfo& m : k.models)
                    if (m.url == url && m.size > 0)
                        return m.size;
    return 0;
}

void DeviceIpswUrlHelper::requestDeviceListUpdate()
{
    const QString base = JxProductInfo::instance()->extendParam(QStringLiteral("firmwareUrl"), QString()).trimmed();
    if (base.isEmpty() || m_pReply)
        return;
    const QUrl url(base + QStringLiteral("device.xml"), QUrl::StrictMode);
    // The catalogue decides which firmware a device is given: it comes over
    // HTTPS, or plain HTTP from this computer only, as every other address
    // the program talks to on its own.
    if (!serviceaddress::isAllowed(url)) {
        Log("DEVICELIST", 2, "The device list address is neither https nor a loopback http address; no refresh");
        return;
    }
    QNetworkAccessManager* nam = sharednetwork::access();
    if (!nam)
        return;
    // Certificates are checked as the network layer does by default.
    QNetworkReply* reply = nam->get(QNetworkRequest(url));
    m_pReply = reply;
    connect(reply, &QNetworkReply::finished, this, &DeviceIpswUrlHelper::onReplaryFinished);
    // The body is held in memory until it is checked: a reply announcing or
    // growing past the bound is given up.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        if (received > kMaxCatalogueBytes || total > kMaxCatalogueBytes) {
            Log("DEVICELIST", 2, "The device list reply is too large; refresh given up");
            reply->abort();
        }
    });
}

void DeviceIpswUrlHelper::onReplaryFinished()
{
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply != m_pReply.data())
        return;
    m_pReply = nullptr;
    reply->deleteLater();

    bool replaced = false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        Log("DEVICELIST", 1, "Device list refresh failed (error %d, HTTP status %d); the list is kept",
            int(reply->error()), status);
    } else if (reply->bytesAvailable() > kMaxCatalogueBytes) {
        Log("DEVICELIST", 2, "The device list reply is too large; the list is kept");
    } else {
        const QByteArray body = reply->readAll();
        Catalogue check;
        if (!parseCatalogueText(QString::fromUtf8(body), check)) {
            Log("DEVICELIST", 2, "The device list reply is not a device list; the list is kept");
        } else {
            QDir().mkpath(dataFolder());
            replaced = writeWhole(dataCopyPath(), body);
            if (!replaced)
                Log("DEVICELIST", 2, "The device list file could not be written; the old one is kept");
        }
    }
    emit refreshFinished(replaced);
}
