#include "JxLinkOpener.h"

#include "JxDesktopOpener.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "Log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>
#include <QWidget>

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
    return JxDesktopOpener::textWithAddress(text, url.toString(QUrl::FullyEncoded));
}

QString openerFailedText(const QUrl& url, const QString& program, const QString& how)
{
    const QString text = QCoreApplication::translate(
        "JxLinkOpener",
        "The page could not be opened: %1, the program that opens web pages on this computer, failed (%2). You can "
        "open this address in a browser:")
                             .arg(program, how);
    return JxDesktopOpener::textWithAddress(text, url.toString(QUrl::FullyEncoded));
}

QString notOpenableText(const QString& address)
{
    if (address.trimmed().isEmpty())
        return QCoreApplication::translate("JxLinkOpener", "No web address is known for this link, so nothing could "
                                                           "be opened.");
    const QString text = QCoreApplication::translate(
        "JxLinkOpener", "This link was not opened: it is not the address of a web page:");
    return JxDesktopOpener::textWithAddress(text, address.trimmed());
}

bool openWithoutWaiting(QWidget* parent, const QUrl& url, QObject* context)
{
    if (!isOpenable(url)) {
        Log("Framework", 2, "a link without an address that can be opened was clicked");
        tell(parent, context, notOpenableText(url.toString()));
        return false;
    }
    if (opener()) {
        if (opener()(url))
            return true;
        // Where no browser answers, the click must not look like it did
        // nothing: the address is given to copy.
        Log("Framework", 2, "no web browser opened a link");
        tell(parent, context, notOpenedText(url));
        return false;
    }
    // The desktop's opener is judged by how it ends, which is known only
    // later: a failure is told then, over the window the link belongs to.
    QPointer<QWidget> over(parent);
    QObject* with = context ? context : parent;
    JxDesktopOpener::open(url, with, [over, with, url](const JxDesktopOpener::Outcome& outcome) {
        if (outcome.status == JxDesktopOpener::Outcome::NoOpener)
            tell(over, with, notOpenedText(url));
        else if (outcome.status == JxDesktopOpener::Outcome::Failed)
            tell(over, with, openerFailedText(url, outcome.program, outcome.how));
    });
    return true;
}

} // namespace JxLinkOpener
