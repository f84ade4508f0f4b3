#include "JxFolderOpener.h"

#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "Log.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace {
JxFolderOpener::Opener& opener()
{
    static JxFolderOpener::Opener o;
    return o;
}
}

namespace JxFolderOpener {

void setOpener(Opener o)
{
    opener() = std::move(o);
}

QString failureText(const QString& folder)
{
    // Rich text, so that a path holding "<" or "&" is shown as it is; the
    // message box lets the user select and copy it.
    const QString text = QCoreApplication::translate(
        "JxFolderOpener", "The folder could not be opened: no file manager answered on this computer. You can find "
                          "the folder here:");
    return QStringLiteral("<p>%1</p><p>%2</p>")
        .arg(text.toHtmlEscaped(), QDir::toNativeSeparators(folder).toHtmlEscaped());
}

namespace {
bool handedToDesktop(const QString& folder)
{
    const QUrl url = QUrl::fromLocalFile(QDir::fromNativeSeparators(folder));
    const bool opened = opener() ? opener()(url) : QDesktopServices::openUrl(url);
    if (!opened)
        Log("Framework", 2, "no file manager opened a folder");
    return opened;
}
} // namespace

bool openWithoutWaiting(QWidget* parent, const QString& folder, QObject* context, std::function<void()> then)
{
    if (handedToDesktop(folder)) {
        if (then)
            then();
        return true;
    }
    std::function<void(int)> answered;
    if (then)
        answered = [then](int) { then(); };
    JxMessageBox::ask(parent, JxMessageBox::iconWarning, JxProductInfo::instance()->productName(), failureText(folder),
                      JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, context ? context : parent,
                      answered);
    return false;
}

} // namespace JxFolderOpener
