#pragma once
// Product recommendation offered after a recovery: one process-wide object,
// created at start-up, that keeps the recommendation data (picture, title,
// tips and download address per language, an on/off switch and the
// partner-contacts export flag). The data comes from the settings, else from
// "recommend.xml" in the product resources, and is refreshed once per run
// from the edition's recommendation address ("urlRecommend", HTTPS only)
// through a network access manager of its own, without ever waiting for it.
//
// Recommendation XML (UTF-8, any root element; elements found by tag name):
//   <id> exactly one, not empty; <reommend> 1/0 (absent: on);
//   <mirelleExport> 1/0 (absent: off); any number of <info lang="xx"> with
//   <image>/<image2x> (base64 of a picture), <title>, <tips> (one per tip)
//   and <link>. A later <info> of the same language replaces an earlier one.
//
// An affiliate edition (JxProductInfo::isAffiliate) offers only what it
// ships: the resource copy is read at every start, the server is not asked,
// titles keep their text without the markup, and the partner's table
// (JxResourceMgr::affiliateInfoSpecialContent, read once) supplies the
// download address of each language ("Recommend_download_url_<lang>") and
// whether the offer shows at all ("Recommend", 0: never). The table is the
// children of <affext_recommend> below the root, else the root's children,
// each <name value="..."/>.

#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <atomic>

class QNetworkAccessManager;
class QNetworkReply;

class JxRecommend : public QObject {
    Q_OBJECT
public:
    static JxRecommend* instance();
    static void release();

    bool requestStarted() const { return m_started; }
    // The server has not answered yet.
    bool requestPending() const { return !m_reply.isNull(); }

    // True when nothing is to be offered: the data switches the offer off,
    // the user asked not to be reminded, or there is no recommendation at
    // all (no language has a title, tips or picture).
    bool isHidden() const;
    bool hasRecommendation() const;
    // The data asks for contacts in the partner's format as well. Any thread.
    bool mirelleExport() const { return m_mirelle; }
    // Path of an installed copy of the recommended product; this system
    // keeps no record of installed products, so always empty.
    QString installedPath() const;

    // The partner's value of an affiliate edition; "" when it has none.
    QString affiliateValue(const QString& key) const;
    QMap<QString, QString> affiliateTable() const { return m_affiliate; }

    // Texts of the current language, else of "en".
    QString title() const;
    QStringList tips() const;
    QString link() const;
    // "image", "image2x" (QPixmap), "title", "link" (QString), "tips"
    // (QStringList); an invalid value for other keys.
    QVariant localizedValue(const QString& key) const;
    // The picture for this screen; *scale is 2 for the double-size one.
    QPixmap pixmapForScreen(float* scale) const;
    void setDontRemind(bool dont);

    // Takes a recommendation document: true when accepted. A new id is used
    // at once and clears "don't remind me"; the same id is stored and used
    // from the next start on.
    bool loadXml(const QByteArray& xml);

    // Test seam: forgets the data held (not the settings) and reads the
    // settings again, as a new start of the program would.
    void reloadFromSettings();

public slots:
    // The server's answer has arrived.
    void slUpdate();

private:
    JxRecommend();
    bool loadFromSettings();
    void readResourceCopy();
    void startRequest();
    void readAffiliateTable();

    QVariantMap m_data;
    QMap<QString, QString> m_affiliate;
    bool m_enabled = true;
    std::atomic<bool> m_mirelle{false};
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    bool m_started = false;
};
