/*
 * Parses recommendation documents into a map per language, stores it in the settings and serves
 * texts and pictures from it. Both sources, the shipped file and the server's answer, go through
 * loadXml(), which writes to the settings first and refreshes m_data from there only when the id
 * has changed. The getters read m_data through localizedValue(), so they can lag behind the
 * settings until the next start. The constructor fixes the order: affiliate table first, then
 * stored or shipped data, and the request last, whose answer comes back later through slUpdate().
 */
#include "JxRecommend.h"

#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "XmlBounds.h"

#include <QDomDocument>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextStream>
#include <QUrl>

namespace {
// Created by instance() and reset by release(); null in between.
JxRecommend* g_recommend = nullptr;

// Pictures are kept as the bytes of their image files.
const char kImage[] = "image";
const char kImage2x[] = "image2x";
const char kTitle[] = "title";
const char kTips[] = "tips";
const char kLink[] = "link";
const char kId[] = "id";

// The only element of that name, or a null element when there are none or several.
template <typename Node>
QDomElement single(const Node& parent, const QString& tag)
{
    // elementsByTagName() searches at every depth, not just the children. Two matches count as
    // none, so an <info> with two <title> elements has no title, and an extra <id> anywhere makes
    // loadXml() refuse the document.
    const QDomNodeList list = parent.elementsByTagName(tag);
    return list.size() == 1 ? list.at(0).toElement() : QDomElement();
}

// The element's content as written, so that rich text given as markup
// (rather than escaped) keeps its tags.
QString innerText(const QDomElement& e)
{
    // Text and CDATA are taken decoded while child elements are written out as markup, so
    // "&lt;b&gt;New&lt;/b&gt;" and "<b>New</b>" both give the same string. The indent of -1 keeps
    // save() from adding white space of its own.
    QString text;
    QTextStream out(&text);
    for (QDomNode child = e.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isText() || child.isCDATASection())
            out << child.toCharacterData().data();
        else if (child.isElement())
            child.save(out, -1);
    }
    out.flush();
    return text;
}

QByteArray pictureBytes(const QDomElement& e)
{
    if (e.isNull())
        return QByteArray();
    // The bytes are decoded as a picture only to check them; what is kept is the original file
    // content, which can be stored in the settings. Content that is no readable picture becomes an
    // empty array, which languageEntry() leaves out.
    const QByteArray bytes = QByteArray::fromBase64(e.text().toLatin1());
    return QImage::fromData(bytes).isNull() ? QByteArray() : bytes;
}

// An affiliate edition shows a title without its markup (and so without
// the maker's links): the text outside the tags, in order, from the start to
// the end. A tag runs from "<" to the next ">"; a "<" that no ">" closes and
// a ">" outside a tag are leftovers of markup and dropped too. A title
// without tags stays as it is.
QString affiliateTitle(const QString& title)
{
    // Example: "<a>Get</a> it > now" adds nothing before the first tag, then "Get", then " it
    // now" without the stray ">", and ends as "Get it now". With "Save <50" the text before "<" is
    // kept and the loop stops, as no ">" follows. simplified() closes the gaps that dropped
    // characters leave.
    QString kept;
    int from = 0;
    while (from < title.size()) {
        const int open = title.indexOf(QLatin1Char('<'), from);
        const QStringRef text = title.midRef(from, open < 0 ? -1 : open - from);
        for (const QChar c : text)
            if (c != QLatin1Char('>'))
                kept += c;
        if (open < 0)
            break;
        const int close = title.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0)
            break;
        from = close + 1;
    }
    return kept.simplified();
}

QVariantMap languageEntry(const QDomElement& info, const QMap<QString, QString>* affiliate)
{
    // A key is inserted only when it has a usable value. hasRecommendation() relies on this,
    // because it tests for the presence of keys and not for their content. A null affiliate table
    // means an ordinary edition.
    QVariantMap entry;
    const QByteArray image = pictureBytes(single(info, QLatin1String(kImage)));
    if (!image.isEmpty())
        entry.insert(QLatin1String(kImage), image);
    const QByteArray image2x = pictureBytes(single(info, QLatin1String(kImage2x)));
    if (!image2x.isEmpty())
        entry.insert(QLatin1String(kImage2x), image2x);
    const QDomElement title = single(info, QLatin1String(kTitle));
    if (!title.isNull() && !innerText(title).isEmpty()) {
        // The title can be empty after its tags are removed, for instance when it was just an
        // image tag, hence the second test before it is stored.
        const QString text = affiliate ? affiliateTitle(innerText(title)) : innerText(title);
        if (!text.isEmpty())
            entry.insert(QLatin1String(kTitle), text);
    }
    QStringList tips;
    const QDomNodeList tipList = info.elementsByTagName(QLatin1String(kTips));
    for (int i = 0; i < tipList.size(); ++i)
        if (!innerText(tipList.at(i).toElement()).isEmpty())
            tips << innerText(tipList.at(i).toElement());
    if (!tips.isEmpty())
        entry.insert(QLatin1String(kTips), tips);
    const QDomElement link = single(info, QLatin1String(kLink));
    // For lang="de" the table is asked for "Recommend_download_url_de". A value there replaces the
    // document's <link>; without one the document's own link stays.
    QString address = link.isNull() ? QString() : link.text().trimmed();
    if (affiliate) {
        // The partner's own address for this language, where it has one.
        const QString own = affiliate->value(QStringLiteral("Recommend_download_url_")
                                             + info.attribute(QStringLiteral("lang"))).trimmed();
        if (!own.isEmpty())
            address = own;
    }
    if (!address.isEmpty())
        entry.insert(QLatin1String(kLink), address);
    return entry;
}

QPixmap pixmapOf(const QVariant& v)
{
    // A missing entry arrives as an invalid variant, gives no bytes and so a null pixmap, which
    // localizedValue() takes as the sign to fall back to "en".
    QPixmap pixmap;
    pixmap.loadFromData(v.toByteArray());
    return pixmap;
}
} // namespace

JxRecommend* JxRecommend::instance()
{
    // The first call runs the whole constructor, including reading the data and possibly starting
    // the request.
    if (!g_recommend)
        g_recommend = new JxRecommend();
    return g_recommend;
}

void JxRecommend::release()
{
    // The network manager is a child of the object, so a request still running ends with it.
    // Clearing the pointer lets a later instance() build a new object instead of returning a
    // deleted one.
    delete g_recommend;
    g_recommend = nullptr;
}

JxRecommend::JxRecommend()
{
    // Has to come first: loadXml() hands this table to languageEntry() when it reads the resource
    // copy of an affiliate edition.
    readAffiliateTable();
    if (JxProductInfo::instance()->isAffiliate()) {
        // Only what the edition ships. Nothing held counts, so its id is
        // always new and "don't remind me" starts afresh at every start.
        readResourceCopy();
        return;
    }
    if (!loadFromSettings()) {
        readResourceCopy();
        loadFromSettings();
    }
    startRequest();
}

void JxRecommend::readAffiliateTable()
{
    // Entries without a value are skipped, so affiliateValue() gives "" for them just as for
    // unknown names. If the root is itself <affext_recommend>, it has no such child and its own
    // children are read. A name that occurs twice keeps its last value.
    m_affiliate.clear();
    const QByteArray text = JxResourceMgr::instance()->affiliateInfoSpecialContent().toUtf8();
    QDomDocument doc;
    if (text.isEmpty() || !xmlbounds::isShallow(text) || !doc.setContent(text))
        return;
    const QDomElement root = doc.documentElement();
    const QDomElement own = root.firstChildElement(QStringLiteral("affext_recommend"));
    const QDomElement table = own.isNull() ? root : own;
    for (QDomElement e = table.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString value = e.attribute(QStringLiteral("value"));
        if (!e.tagName().isEmpty() && !value.isEmpty())
            m_affiliate.insert(e.tagName(), value);
    }
}

QString JxRecommend::affiliateValue(const QString& key) const
{
    return m_affiliate.value(key);
}

bool JxRecommend::loadFromSettings()
{
    // Replaces all three members together, even when the settings hold no data. The result tells
    // the constructor whether it must turn to the shipped copy.
    const JxSettings* settings = JxSettings::instance();
    m_data = settings->value(SettingKeys::RecommendData);
    m_enabled = settings->value(SettingKeys::RecommendEnabled);
    m_mirelle = settings->value(SettingKeys::RecommendMirelleExport);
    return !m_data.isEmpty();
}

void JxRecommend::reloadFromSettings()
{
    loadFromSettings();
}

void JxRecommend::readResourceCopy()
{
    QFile file(JxResourceMgr::instance()->productResourceRoot() + QStringLiteral("/recommend.xml"));
    // A file that cannot be opened or is refused by loadXml() leaves the data as it was.
    if (file.open(QIODevice::ReadOnly))
        loadXml(file.readAll());
}

void JxRecommend::startRequest()
{
    const QString address = JxProductInfo::instance()->extendParam(QStringLiteral("urlRecommend"), QString());
    const QUrl url(address);
    // Links and the offer come from this answer: nothing is asked unless
    // the edition names an HTTPS address.
    if (address.isEmpty() || url.scheme() != QLatin1String("https"))
        return;
    // Set only once a request really goes out, so requestStarted() stays false for an edition
    // without a usable address.
    m_started = true;
    m_network = new QNetworkAccessManager(this);
    m_reply = m_network->get(QNetworkRequest(url));
    connect(m_reply, &QNetworkReply::finished, this, &JxRecommend::slUpdate);
}

void JxRecommend::slUpdate()
{
    QNetworkReply* reply = m_reply;
    // Accepts only the signal of the reply being waited for; a direct call, which has no sender,
    // does nothing.
    if (!reply || sender() != reply)
        return;
    // Cleared before the answer is read, so requestPending() is already false while loadXml()
    // runs. The reply is freed with deleteLater() because its own signal is still being delivered.
    // After a network error the data held simply stays in use.
    m_reply = nullptr;
    if (reply->error() == QNetworkReply::NoError)
        loadXml(reply->readAll());
    reply->deleteLater();
}

bool JxRecommend::loadXml(const QByteArray& xml)
{
    QDomDocument doc;
    if (!xmlbounds::isShallow(xml) || !doc.setContent(xml))
        return false;
    const QDomDocument& root = doc;
    // Everything up to the id check leaves members and settings untouched, so a refused document
    // changes nothing.
    const QDomElement idElement = single(root, QLatin1String(kId));
    if (idElement.isNull() || idElement.text().isEmpty())
        return false;
    const QString id = idElement.text();

    QVariantMap data;
    data.insert(QLatin1String(kId), id);
    bool enabled = true;
    const QDomElement on = single(root, QStringLiteral("reommend"));
    // Only the number 1 means on: "0", "true" or an empty element all switch the offer off, since
    // toInt() gives 0 for what is no number. An absent or repeated element keeps the default.
    if (!on.isNull())
        enabled = on.text().trimmed().toInt() == 1;
    bool mirelle = false;
    const QDomElement exportFlag = single(root, QStringLiteral("mirelleExport"));
    if (!exportFlag.isNull())
        mirelle = exportFlag.text().trimmed().toInt() == 1;
    // The two switches take effect at once, even when the id is unchanged and the texts and
    // pictures wait for the next start.
    m_enabled = enabled;
    m_mirelle = mirelle;

    const bool affiliate = JxProductInfo::instance()->isAffiliate();
    const QDomNodeList infos = root.elementsByTagName(QStringLiteral("info"));
    for (int i = 0; i < infos.size(); ++i) {
        const QDomElement info = infos.at(i).toElement();
        const QVariantMap entry = languageEntry(info, affiliate ? &m_affiliate : nullptr);
        // An <info> that yields nothing is skipped, so it does not wipe out an earlier one of the
        // same language.
        if (!entry.isEmpty())
            data.insert(info.attribute(QStringLiteral("lang")), entry);
    }

    // Compared before loadFromSettings() replaces m_data. With "7" held, an arriving "7" is only
    // stored, while "8" clears the reminder choice and is loaded at once. With nothing held the id
    // is always new, as an empty id was refused above.
    const bool sameId = m_data.value(QLatin1String(kId)).toString() == id;
    JxSettings* settings = JxSettings::instance();
    settings->setValue(SettingKeys::RecommendData, data);
    settings->setValue(SettingKeys::RecommendEnabled, enabled);
    settings->setValue(SettingKeys::RecommendMirelleExport, mirelle);
    if (!sameId) {
        settings->setValue(SettingKeys::RecommendDontRemind, false);
        loadFromSettings();
    }
    return true;
}

bool JxRecommend::hasRecommendation() const
{
    for (auto it = m_data.cbegin(); it != m_data.cend(); ++it) {
        // The id is a plain string beside the language maps. A language that has only a link does
        // not count as a recommendation.
        if (it.key() == QLatin1String(kId))
            continue;
        const QVariantMap entry = it.value().toMap();
        if (entry.contains(QLatin1String(kTitle)) || entry.contains(QLatin1String(kTips))
            || entry.contains(QLatin1String(kImage)) || entry.contains(QLatin1String(kImage2x)))
            return true;
    }
    return false;
}

bool JxRecommend::isHidden() const
{
    if (!m_enabled || !hasRecommendation())
        return true;
    // Read from the settings each time, so setDontRemind() works without a reload.
    return JxSettings::instance()->value(SettingKeys::RecommendDontRemind);
}

QString JxRecommend::installedPath() const
{
    return QString();
}

QVariant JxRecommend::localizedValue(const QString& key) const
{
    // The fallback works per key, not per language: a language with a title but no picture shows
    // its own title beside the "en" picture.
    const QVariantMap en = m_data.value(QStringLiteral("en")).toMap();
    const QVariantMap cur = m_data.value(JxResourceMgr::instance()->currentLanguage()).toMap();
    if (key == QLatin1String(kImage) || key == QLatin1String(kImage2x)) {
        const QPixmap own = pixmapOf(cur.value(key));
        return own.isNull() ? QVariant(pixmapOf(en.value(key))) : QVariant(own);
    }
    if (key == QLatin1String(kTitle) || key == QLatin1String(kLink)) {
        const QString own = cur.value(key).toString();
        return own.isEmpty() ? en.value(key).toString() : own;
    }
    if (key == QLatin1String(kTips)) {
        const QStringList own = cur.value(key).toStringList();
        return own.isEmpty() ? en.value(key).toStringList() : own;
    }
    return QVariant();
}

QString JxRecommend::title() const
{
    return localizedValue(QLatin1String(kTitle)).toString();
}

QStringList JxRecommend::tips() const
{
    return localizedValue(QLatin1String(kTips)).toStringList();
}

QString JxRecommend::link() const
{
    return localizedValue(QLatin1String(kLink)).toString();
}

QPixmap JxRecommend::pixmapForScreen(float* scale) const
{
    // Set before anything is looked up, so the caller has a valid divisor even when no picture is
    // found. On a dense screen without a usable double-size picture the normal one is returned
    // with scale 1.
    if (scale)
        *scale = 1;
    if (qApp && qApp->devicePixelRatio() > 1) {
        const QPixmap large = localizedValue(QLatin1String(kImage2x)).value<QPixmap>();
        if (!large.isNull()) {
            if (scale)
                *scale = 2;
            return large;
        }
    }
    return localizedValue(QLatin1String(kImage)).value<QPixmap>();
}

void JxRecommend::setDontRemind(bool dont)
{
    JxSettings::instance()->setValue(SettingKeys::RecommendDontRemind, dont);
}
