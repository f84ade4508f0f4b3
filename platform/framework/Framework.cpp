/*
 * Creates and deletes the Qt application object for the process and forwards shared services such
 * as logging and the network manager. Its state is static: init() records in g_ownsApp whether it
 * made the application, and uninit() reads that to decide about deletion.
 */
#include "Framework.h"

#include "JxProductInfo.h"
#include "Log.h"
#include "SharedNetwork.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

void (*Framework::m_pLog)(const char*) = nullptr;

namespace {
QApplication* g_app = nullptr;
bool g_ownsApp = false;
bool g_aboutIcon = true;
} // namespace

bool Framework::init(int, int& argc, char** argv)
{
    if (!QCoreApplication::instance()) {
        // Qt applies both scaling attributes while the application object is constructed, so they
        // must be set before it.
        QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
        g_app = new QApplication(argc, argv);
        g_ownsApp = true;
    }
    JxProductInfo* info = JxProductInfo::instance();
    QCoreApplication::setOrganizationName(info->companyFullName());
    QCoreApplication::setApplicationName(info->productName());
    QCoreApplication::setApplicationVersion(info->productVersion());
    log("framework initialised");
    return true;
}

void Framework::uninit()
{
    // The network service goes while the application object still exists. An application that was
    // there before init() leaves g_ownsApp false and is not deleted here.
    sharednetwork::release();
    if (g_ownsApp) {
        delete g_app;
        g_app = nullptr;
        g_ownsApp = false;
    }
}

void Framework::log(const char* line)
{
    if (m_pLog)
        m_pLog(line);
}

bool Framework::isAppUsedToPopUrl()
{
    return false;
}

bool Framework::forceUpdatedCheck(void*)
{
    // A mandatory update only exists when the edition names an update server
    // and marks the running version as withdrawn; no edition ships that here.
    return JxProductInfo::instance()->extendParam(QStringLiteral("forceUpdate"), QString()).toInt() != 1;
}

void Framework::startService()
{
    log("services started");
}

void Framework::setAboutIcnShow(bool show)
{
    g_aboutIcon = show;
}

bool Framework::aboutIcnShow()
{
    return g_aboutIcon;
}

void Framework::customizeWidgetStyle(QWidget* w)
{
    if (!w)
        return;
    // Property selectors in a style sheet are matched when a widget is polished, so a changed
    // property shows only after this pair.
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

void Framework::customStyleNoEtchWin8(QWidget* w)
{
    customizeWidgetStyle(w);
}

QNetworkAccessManager* Framework::networkAccessManager()
{
    return sharednetwork::access();
}
