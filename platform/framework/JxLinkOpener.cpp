#include "JxLinkOpener.h"

#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "Log.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

namespace {
JxLinkOpener::Opener& opener()
{
    static JxLinkOpener::Opener o;
    return o;
}

void tell(QWidget* parent, QObject* context, const QString& text)
{
    JxMessageBox::ask(parent, JxMessageBox::iconWarning, JxProductInfo::instance()->productName(), text,
                      JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, context ? context : parent, nullptr);
}
} // namespace

namespace JxLinkOpener {

void setOpener(Opener o)
{
    opener() = std::move(o);
}

bool isOpenable(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("mailto"))
        return url.path().contains(QLatin1Char('@'));
    return false;
}

QString notOpenedText(const QUrl& url)
{
    // Rich text, so that an address holding "<" or "&" is shown as it is;
    // the message box lets the user select and copy it.
    const QString text = QCoreApplication::translate(
        "JxLinkOpener",
        "The page could not be opened: no web browser answered on this computer. You can open this address in a "
        "browser:");
    return QStringLiteral("<p>%1</p><p>%2</p>")
        .arg(text.toHtmlEscaped(), url.toString(QUrl::FullyEncoded).toHtmlEscaped());
}

QString notOpenableText(const QString& address)
{
    if (address.trimmed().isEmpty())
        return QCoreApplication::translate("JxLinkOpener", "No web address is known for this link, so nothing could "
                                                           "be opened.");
    const QString text = QCoreApplication::translate(
        "JxLinkOpener", "This link was not opened: it is not the address of a web page:");
    return QStringLiteral("<p>%1</p><p>%2</p>").arg(text.toHtmlEscaped(), address.trimmed().toHtmlEscaped());
}

bool openWithoutWaiting(QWidget* parent, const QUrl& url, QObject* context)
{
    if (!isOpenable(url)) {
        Log("Framework", 2, "a link without an address that can be opened was clicked");
        tell(parent, context, notOpenableText(url.toString()));
        return false;
    }
    const bool opened = opener() ? opener()(url) : QDesktopServices::openUrl(url);
    if (opened)
        return true;
    // Where no browser answers, the click must not look like it did
    // nothing: the address is given to copy.
    Log("Framework", 2, "no web browser opened a link");
    tell(parent, context, notOpenedText(url));
    return false;
}

} // namespace JxLinkOpener
