#pragma once
// The "More tools" product list: read from the copy fetched from the
// edition's server in an earlier run ("rec/rec2.xml" in the application data
// folder) or, before any fetch succeeded, from the product resources
// ("recommend2.xml"); refreshed from the server for the next start; asked
// for products by ID and language; opens or starts a product.
//
// Everything runs in the interface thread; the server reply arrives through
// its finished() signal.

#include "RecommendProduct.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <functional>

class QDomElement;
class QNetworkReply;
class QUrl;
class QWidget;

class RecommendHelper : public QObject {
    Q_OBJECT
public:
    // Limits on what a list (file or reply) may hold: larger replies are
    // dropped, further products, entries and oversized icons are ignored.
    static constexpr qint64 kMaxListBytes = 4 * 1024 * 1024;
    static constexpr int kMaxProducts = 500;
    static constexpr int kMaxLanguages = 50;
    static constexpr int kMaxIconBytes = 1024 * 1024;

    // Loads and parses the list, then asks the server for a fresh one.
    explicit RecommendHelper(QObject* parent = nullptr);
    ~RecommendHelper() override;

    // Product IDs in ascending text order.
    QStringList productIds() const;
    // The product's entry for the language (empty: the current language),
    // else its "en" entry, else an empty record.
    RecommendProduct product(const QString& id, const QString& language) const;
    // Starts the installed copy, or opens the download address in the
    // browser; where no browser takes it, a message over parent says so and
    // gives the address to copy.
    void openProduct(const QString& id, QWidget* parent = nullptr);
    // The message shown when no browser opened the address.
    static QString notOpenedText(const QUrl& url);
    // How an address is handed to the desktop; true when it was taken. An
    // empty function puts the desktop's own (QDesktopServices) back.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static void setUrlOpenerForTest(UrlOpener opener);

    // "<application data>/rec".
    static QString recDir();
    bool isRequestPending() const { return m_reply != nullptr; }

signals:
    // The server request ended; replaced is true when its list was saved
    // for the next start.
    void updateFinished(bool replaced);

public slots:
    void onRecCheckFinished();

private:
    void init();
    void parseXml(const QByteArray& xml);
    void parseProduct(const QDomElement& element, const QString& dir, int& counter, int& products);
    void requestUpdate();
    void finishRequest(QNetworkReply* reply, bool replaced);

    QMap<QString, QMap<QString, RecommendProduct>> m_products;
    QNetworkReply* m_reply = nullptr;
};
