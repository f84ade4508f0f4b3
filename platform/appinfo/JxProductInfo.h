#pragma once
// Product information and per-edition product values, read from the product
// file "product.ini" in the resources folder. Values can be overridden for
// tests with setValue/setExtendParam.

#include <QHash>
#include <QString>

class JxProductInfo {
public:
    static JxProductInfo* instance();

    QString productName() const;
    QString productNativeName() const;
    QString productVersion() const;
    QString programVersion() const;
    QString companyFullName() const;
    QString foundToYear() const;
    QString GUID() const;
    QString brand() const;
    QString productID() const;
    QString getProductId(int module) const;
    QString defaultLanguage() const;
    QString defaultSkin() const;
    QString facebookUrl() const;
    QString pureAffiliateID() const;
    // An edition sold through a partner ("affiliate=1"): the partner's
    // values (JxResourceMgr::affiliateInfoSpecialContent) shape the offers.
    bool isAffiliate() const;
    bool isFacebookEnabled() const;
    bool isUpdateEnabled() const;
    bool isSupportAutoUpdate() const;

    // Per-edition value: the per-language value when language is a language
    // code and the edition has one, else the general value; "" and "0" ask for
    // the general value. Empty when unset.
    QString extendParam(const QString& key, const QString& language) const;

    // Loads a product file (replacing the current values).
    bool load(const QString& iniPath);
    // Test seams.
    void setValue(const QString& key, const QString& value);
    void setExtendParam(const QString& key, const QString& language, const QString& value);
    void reset();

private:
    JxProductInfo();
    void ensureLoaded() const;
    QString value(const char* key, const char* def = "") const;

    mutable bool m_loaded = false;
    mutable QHash<QString, QString> m_values;               // [Product]
    mutable QHash<QString, QHash<QString, QString>> m_extend; // language -> key -> value
};
