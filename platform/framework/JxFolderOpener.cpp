/*
 * Hands a folder to a replaceable opener function or, when none is set, to JxDesktopOpener, and
 * turns a failure into a warning box that shows the path. The replaceable opener answers at once,
 * so its failure is told before the call returns; the desktop's answer comes later through a
 * callback. Both ways share one message helper, which carries the caller's continuation along, so
 * that it runs after the box and not beside it.
 */
#include "JxFolderOpener.h"

#include "JxDesktopOpener.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace {
JxFolderOpener::Opener& opener()
{
    // Built on first use, so setOpener() works whatever the order of static initialisation. An
    // empty function selects the desktop's opener.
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
    return JxDesktopOpener::textWithAddress(text, QDir::toNativeSeparators(folder));
}

QString openerFailedText(const QString& folder, const QString& program, const QString& how)
{
    // Both values go in with one arg() call, so a "%2" inside the program's name is not taken for
    // a placeholder.
    const QString text = QCoreApplication::translate(
        "JxFolderOpener",
        "The folder could not be opened: %1, the program that opens folders on this computer, failed (%2). You can "
        "find the folder here:")
                             .arg(program, how);
    return JxDesktopOpener::textWithAddress(text, QDir::toNativeSeparators(folder));
}

namespace {
void tell(QWidget* parent, QObject* context, const QString& text, std::function<void()> then)
{
    std::function<void(int)> answered;
    // Without a `then`, `answered` stays empty as well; a lambda around an empty std::function
    // would throw when called.
    if (then)
        answered = [then](int) { then(); };
    JxMessageBox::ask(parent, JxMessageBox::iconWarning, JxProductInfo::instance()->productName(), text,
                      JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, context ? context : parent,
                      answered);
}
} // namespace

bool openWithoutWaiting(QWidget* parent, const QString& folder, QObject* context, std::function<void()> then)
{
    const QUrl url = QUrl::fromLocalFile(QDir::fromNativeSeparators(folder));
    if (opener()) {
        if (opener()(url)) {
            if (then)
                then();
            return true;
        }
        Log("Framework", 2, "no file manager opened a folder");
        tell(parent, context, failureText(folder), then);
        return false;
    }
    // The desktop's opener is judged by how it ends, which is known only
    // later: `then` follows a success, or the message about a failure.
    QPointer<QWidget> over(parent);
    // The context may outlive the parent. `over` then turns null by itself, and the message is
    // asked for without a parent instead of with a dangling one.
    QObject* with = context ? context : parent;
    JxDesktopOpener::open(url, with, [over, with, folder, then](const JxDesktopOpener::Outcome& outcome) {
        switch (outcome.status) {
        case JxDesktopOpener::Outcome::Opened:
            if (then)
                then();
            break;
        case JxDesktopOpener::Outcome::NoOpener:
            tell(over, with, failureText(folder), then);
            break;
        case JxDesktopOpener::Outcome::Failed:
            tell(over, with, openerFailedText(folder, outcome.program, outcome.how), then);
            break;
        }
    });
    return true;
}

} // namespace JxFolderOpener
