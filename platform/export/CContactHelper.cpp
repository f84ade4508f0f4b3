/*
 * Turns stored contact fields into text for a screen or a file. A fixed table maps label keys to
 * English texts, which double as translation sources, and a property's type code supplies a title
 * where no label is stored. getPropLabel() picks between these two sources, while getPropValue()
 * joins a property's parts after turning counts of seconds into dates. No call depends on an
 * earlier one.
 */
#include "CContactHelper.h"

#include <VqRecords.h>

const QString CContactHelper::PROP_KEY_BIRTHDAY = QStringLiteral("Birthday");
const QString CContactHelper::PROP_KEY_NOTES = QStringLiteral("Notes");

namespace {

// Labels the address book stores as keys, with their English texts; the
// texts are the translation sources.
struct LabelText {
    const char* key;
    const char* text;
};
// The context given here must stay "CContactHelper", the one tr() searches at run time; under
// another, the lookup finds nothing and the English text is shown.
const LabelText kLabels[] = {
    {"Birthday", QT_TRANSLATE_NOOP("CContactHelper", "Birthday")},
    {"Notes", QT_TRANSLATE_NOOP("CContactHelper", "Notes")},
    {"Mobile", QT_TRANSLATE_NOOP("CContactHelper", "Mobile")},
    {"iPhone", QT_TRANSLATE_NOOP("CContactHelper", "iPhone")},
    {"Home", QT_TRANSLATE_NOOP("CContactHelper", "Home")},
    {"Work", QT_TRANSLATE_NOOP("CContactHelper", "Work")},
    {"Main", QT_TRANSLATE_NOOP("CContactHelper", "Main")},
    {"School", QT_TRANSLATE_NOOP("CContactHelper", "School")},
    {"HomeFAX", QT_TRANSLATE_NOOP("CContactHelper", "Home Fax")},
    {"WorkFAX", QT_TRANSLATE_NOOP("CContactHelper", "Work Fax")},
    {"OtherFAX", QT_TRANSLATE_NOOP("CContactHelper", "Other Fax")},
    {"Pager", QT_TRANSLATE_NOOP("CContactHelper", "Pager")},
    {"HomePage", QT_TRANSLATE_NOOP("CContactHelper", "Home Page")},
    {"Anniversary", QT_TRANSLATE_NOOP("CContactHelper", "Anniversary")},
    {"Father", QT_TRANSLATE_NOOP("CContactHelper", "Father")},
    {"Mother", QT_TRANSLATE_NOOP("CContactHelper", "Mother")},
    {"Parent", QT_TRANSLATE_NOOP("CContactHelper", "Parent")},
    {"Brother", QT_TRANSLATE_NOOP("CContactHelper", "Brother")},
    {"Sister", QT_TRANSLATE_NOOP("CContactHelper", "Sister")},
    {"Child", QT_TRANSLATE_NOOP("CContactHelper", "Child")},
    {"Friend", QT_TRANSLATE_NOOP("CContactHelper", "Friend")},
    {"Spouse", QT_TRANSLATE_NOOP("CContactHelper", "Spouse")},
    {"Partner", QT_TRANSLATE_NOOP("CContactHelper", "Partner")},
    {"Assistant", QT_TRANSLATE_NOOP("CContactHelper", "Assistant")},
    {"Manager", QT_TRANSLATE_NOOP("CContactHelper", "Manager")},
    {"Other", QT_TRANSLATE_NOOP("CContactHelper", "Other")},
};

} // namespace

CContactHelper::CContactHelper() = default;

QString CContactHelper::convertLabel(const QString& key, bool translated) const
{
    // The match is exact and case-sensitive: "HomeFAX" gives "Home Fax", while "homefax" comes
    // back unchanged, as does a label the user made up.
    for (const LabelText& l : kLabels)
        if (key == QLatin1String(l.key))
            return translated ? tr(l.text) : QString::fromLatin1(l.text);
    return key;
}

QString CContactHelper::getDateDesc(const QDateTime& dt, const char* format)
{
    if (!dt.isValid())
        return QString();
    return dt.toString(format ? QString::fromLatin1(format) : QStringLiteral("yyyy-MM-dd"));
}

QString CContactHelper::groupLabelForBirthday() const
{
    return tr("Birthday");
}

QString CContactHelper::groupLabelForNotes() const
{
    return tr("Notes");
}

QString CContactHelper::convertGroupLabel(int code) const
{
    switch (code) {
    case 3: return tr("Phone");
    case 4: return tr("Email");
    case 5: return tr("Address");
    case 12: return tr("Date");
    case 13: return tr("Related Name");
    case 22: return tr("URL");
    case 23: return tr("Social Profile");
    case 46: return tr("Instant Message");
    default: return tr("Other");
    }
}

QString CContactHelper::getPropLabel(const VqContactProperty* prop) const
{
    if (!prop)
        return QString();
    // A label missing from the table is still shown as stored; the type's title is used just for
    // an empty one, so type 3 without a label reads "Phone".
    return prop->label().isEmpty() ? convertGroupLabel(prop->propType()) : convertLabel(prop->label(), true);
}

QString CContactHelper::getPropValue(const VqContactProperty* prop, const QString& separator) const
{
    if (!prop)
        return QString();
    QStringList parts = prop->values();
    if (prop->propType() == 12) {
        // Dates are stored as seconds since 2001-01-01 UTC; the day is the
        // stored one whatever the local time zone.
        static const QDateTime base(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        // Each part is converted by itself: "86400" becomes 2001-01-02 and "-31622400", 366 days
        // before the base, becomes 2000-01-01. A part that is no number stays as it is. The base
        // is in UTC and so is the result, which keeps the day from shifting.
        for (QString& p : parts) {
            bool ok = false;
            const double seconds = p.toDouble(&ok);
            if (ok)
                p = getDateDesc(base.addSecs(qint64(seconds)));
        }
    }
    return parts.join(separator);
}

void CContactHelper::getHiddenProperty(const VqContactProperty* prop, QMap<QString, QString>& out) const
{
    if (!prop)
        return;
    // The map is added to, not cleared, and an entry already under the same translated key is
    // replaced. Without a stored label the type code alone is added.
    if (!prop->label().isEmpty())
        out.insert(tr("Stored label"), prop->label());
    out.insert(tr("Type code"), QString::number(prop->propType()));
}
