#pragma once
// Label and value texts of a contact's fields, shared by the contact card of
// the review screen and the contact files of the export. Labels stored by the
// address book ("Mobile", "HomePage", ...) become translated texts; dates
// stored as seconds since 2001-01-01 become readable dates.

#include <QCoreApplication>
#include <QDateTime>
#include <QMap>
#include <QString>

class VqContactProperty;

class CContactHelper
{
    Q_DECLARE_TR_FUNCTIONS(CContactHelper)

public:
    // Keys of the two fields that are not address-book properties.
    static const QString PROP_KEY_BIRTHDAY;
    static const QString PROP_KEY_NOTES;

    CContactHelper();

    // Text of a label key: translated when `translated`, else the English
    // text (for files read by other programs). Unknown keys come back as
    // they are; an empty key gives an empty text.
    QString convertLabel(const QString& key, bool translated) const;

    // A date as text: `format` (QDateTime::toString syntax) when given, else
    // "yyyy-MM-dd". Empty for an invalid date.
    static QString getDateDesc(const QDateTime& dt, const char* format = nullptr);

    QString groupLabelForBirthday() const;
    QString groupLabelForNotes() const;
    // Title of the group of one property type code (3 phone, 4 e-mail,
    // 5 address, 12 date, 13 related name, 22 URL, 23 social profile,
    // 46 instant message); "Other" for any other code.
    QString convertGroupLabel(int code) const;

    // A property's row label: its stored label, translated; the group title
    // when it has none.
    QString getPropLabel(const VqContactProperty* prop) const;
    // A property's value: its parts joined by `separator`; a date property
    // (seconds since 2001-01-01) as a date.
    QString getPropValue(const VqContactProperty* prop, const QString& separator) const;
    // Fields of a property kept by the database but not shown in its row,
    // as label -> value pairs: the label exactly as stored and the property
    // type code. Shown for deleted contacts, whose rows may lack context.
    void getHiddenProperty(const VqContactProperty* prop, QMap<QString, QString>& out) const;
};
