/*
 * Drives the iCloud tab from the account page over the list of backups to download, extraction and
 * hand-over. A user action starts a worker through m_session, the worker's signals move the page
 * on, and oniCloudLoadFinished() or onGotiCloudBackupResult() deals with the outcome. The session
 * holds one worker at a time, and m_session.worker() being set is the test for it throughout.
 * Table items carry an index into ICloudBackupRegistry, which is emptied and refilled together
 * with the table. Questions are answered in callbacks, by which time the worker or the list may
 * have changed.
 */
#include "ICloudPage.h"
#include "JxLinkOpener.h"

#include <QCoreApplication>

#include "ICloudPageHost.h"

#include "ICloudPageView.h"
#include "ui_ICloudPageView.h"

#include "CCommonUtils.h"
#include "CiTunesBackupManager.h"
#include "CloudAccess.h"
#include "DeviceBackup.h"
#include "DlgChooseiCloudDownload.h"
#include "DlgExtendMsgBox.h"
#include "Framework.h"
#include "ICloudBackupRegistry.h"
#include "ICloudDownloadDelegate.h"
#include "ICloudTableWidgetItem.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "Log.h"
#include "OsVolumes.h"
#include "PreferenceData.h"
#include "ICloudSession.h"
#include "ThreadLoadiCloud.h"
#include "UICommonUtils.h"
#include "AsyncTask.h"

#include <QEvent>
#include <QHash>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QDir>
#include <QHeaderView>
#include <QMovie>
#include <QStandardPaths>
#include <QUrl>

namespace {
const char kTag[] = "iCloud";
// Shown when the product names no download page of iCloud for Windows.
const char kDefaultiCloudDownload[] = "https://support.apple.com/en-us/103232";

QString deviceTypeOf(const DeviceBackupInfo& info)
{
    return CiTunesBackupManager::translateDeviceType(info.productType, true);
}

// Gives "Phone (iPhone 8)" for a name with a known type, and the bare name when the type has no
// text.
QString rowNameOf(const DeviceBackupInfo& info)
{
    QString name = info.deviceName.trimmed();
    const QString type = deviceTypeOf(info);
    if (!type.isEmpty())
        name += QStringLiteral(" (") + type + QLatin1Char(')');
    return name;
}

// The text goes down to the minute only, so two backups made within one minute read the same;
// nameRows() puts such rows into one group.
QString dateTextOf(const DeviceBackupInfo& info)
{
    return CCommonUtils::datetimeToMinute(CCommonUtils::buildDateTimeBaseUnix(info.backupTime), true);
}

// The shortest end of the values (4 characters at least) that still tells
// every two different ones apart.
int tailLength(const QStringList& values)
{
    int longest = 0;
    for (const QString& v : values)
        longest = qMax(longest, int(v.size()));
    // For "AAAA1234" and "BBBB1234" the last 4 characters are equal, the last 5 are "A1234" and
    // "B1234", so the answer is 5. The loop stops short of the longest value: at that length every
    // value is shown whole, which needs no test.
    for (int n = 4; n < longest; ++n) {
        QHash<QString, QString> byTail;
        bool apart = true;
        for (const QString& v : values) {
            const QString tail = v.right(n);
            const auto seen = byTail.constFind(tail);
            // Equal values may share an end; only two different values with the same one call for
            // a longer tail.
            if (seen != byTail.constEnd() && *seen != v) {
                apart = false;
                break;
            }
            byTail.insert(tail, v);
        }
        if (apart)
            return n;
    }
    return longest;
}

QString tailText(const QString& value, int n)
{
    // "ABCDEF" cut to 4 becomes an ellipsis and "CDEF"; a value of 4 characters or fewer stays
    // whole and gets no ellipsis.
    return value.size() > n ? QStringLiteral("\u2026") + value.right(n) : value;
}

// For rows that would read the same (name, model and date): what sets each
// apart, taken from the iOS version, the end of the serial number and the
// end of the backup id, in that order, as many of them as it needs.
QStringList detailsApart(const QList<DeviceBackup*>& group)
{
    // One entry per backup, in the order of the group, starting empty. nameRows() matches the
    // result to its rows by position, so no entry may be left out.
    QStringList details;
    for (int i = 0; i < group.size(); ++i)
        details << QString();
    // A set drops duplicates, so its size equals the list's only when no two details are alike.
    const auto allApart = [&details] {
        return QSet<QString>(details.begin(), details.end()).size() == details.size();
    };
    for (int facet = 0; facet < 3 && !allApart(); ++facet) {
        QStringList values;
        for (DeviceBackup* backup : group) {
            const DeviceBackupInfo info = backup->backupInfo();
            values << (facet == 0 ? info.iosVersion.trimmed()
                                  : facet == 1 ? info.serialNumber.trimmed() : backup->backupId());
        }
        // A value that is the same for the whole group tells nothing apart and would only lengthen
        // the names. An empty value counts as one of its own here, so a serial number that only
        // one of two rows has is still used.
        if (QSet<QString>(values.begin(), values.end()).size() < 2)
            continue;
        // Versions are shown whole; serial numbers and backup ids are cut to the shortest end that
        // works for this group.
        const int tail = facet == 0 ? 0 : tailLength(values);
        for (int i = 0; i < group.size(); ++i) {
            // A backup without this value keeps the detail it has; the rows that do have the value
            // then differ from it.
            if (values.at(i).isEmpty())
                continue;
            const QString part = facet == 0
                ? QCoreApplication::translate("ICloudPage", "iOS %1").arg(values.at(i))
                : facet == 1 ? QCoreApplication::translate("ICloudPage", "serial %1").arg(tailText(values.at(i), tail))
                             : QCoreApplication::translate("ICloudPage", "backup %1").arg(tailText(values.at(i), tail));
            // With versions 15.1, 15.1 and 16.0 the first round leaves two rows alike, so a second
            // round adds the serial number to all three, after a comma.
            details[i] += (details.at(i).isEmpty() ? QString() : QStringLiteral(", ")) + part;
        }
    }
    return details;
}

// The row's name with what sets it apart from rows that would read the same.
QString rowNameWith(const DeviceBackupInfo& info, const QString& detail)
{
    // The detail joins the type inside the brackets: "Phone (iPhone 8, iOS 15.1)". Without a type
    // it stands there alone, "Phone (iOS 15.1)".
    if (detail.isEmpty())
        return rowNameOf(info);
    const QString type = CiTunesBackupManager::translateDeviceType(info.productType, true);
    return info.deviceName.trimmed() + QStringLiteral(" (") + (type.isEmpty() ? detail : type + QStringLiteral(", ") + detail)
        + QLatin1Char(')');
}

QString toolTipOf(const DeviceBackupInfo& info)
{
    return UICommonUtils::deviceInfoTextWithBackupDate(info.deviceName.trimmed(), deviceTypeOf(info),
        info.iosVersion, info.serialNumber, dateTextOf(info));
}

// The volume a folder lies on, as the user knows it: its mount point.
QString volumeOf(const QString& folder)
{
    // When no volume root is found the folder itself is named, so the notice about missing space
    // never has an empty place in it.
    const QString root = os::volumes()->volumeRootOf(folder);
    return QDir::toNativeSeparators(root.isEmpty() ? folder : root);
}

int percentOf(qint64 value, qint64 total)
{
    // Rounds down, so 199 of 200 gives 99 and 100 appears only once the value reaches the total. A
    // total that is not known yet (0) gives 0 instead of a division by zero.
    return total > 0 ? int(value * 100 / total) : 0;
}

QString ratioText(qint64 value, qint64 total)
{
    return CCommonUtils::fileSizeToString(value, 'f', 2) + QLatin1Char('/') + CCommonUtils::fileSizeToString(total, 'f', 2);
}
} // namespace

// Only stores its partners: the page owns the host and borrows the view with its form, which must
// outlive it. The session and the signals follow in initiCloudPages().
ICloudPage::ICloudPage(ICloudPageView& view, std::unique_ptr<ICloudPageHost> host, QObject* parent)
    : QObject(parent)
    , ui(view.form())
    , m_view(view)
    , m_host(std::move(host))
{
}

ICloudPage::~ICloudPage()
{
    release();
}

QString ICloudPage::productName() const
{
    return JxProductInfo::instance()->productName();
}

QWidget* ICloudPage::window() const
{
    return m_host->dialogParent();
}

// openSession() comes first, since setupTable(), through retranslateTable(), and
// showServiceState() read the session. Meant to run once: a second run would connect the signals
// again, and each click would then act twice.
void ICloudPage::initiCloudPages()
{
    openSession();
    m_nVerifyState = Verifying;
    updateLblVerify();

    connect(ui->lbliCloudGotoScanCache, &QLabel::linkActivated, this, &ICloudPage::slGoScanLocaliCouldCache);
    connect(ui->lblLogout, &QLabel::linkActivated, this, &ICloudPage::onLogout);
    ui->stackedFromiCloud->setCurrentWidget(ui->pageFromiCloudAccount);
    setupTable();
    setupSignIn();

    // The tab's web links go through openWebPage, which says so when no
    // browser opens them (a label opening them itself would stay silent).
    for (QLabel* label : {ui->lbliCloudForgetPassword, ui->lbliCloudTip2, ui->lblError}) {
        label->setOpenExternalLinks(false);
        connect(label, &QLabel::linkActivated, this, [this](const QString& link) { openWebPage(link); });
    }
    // The state line can carry a second sentence (a backup that changed on
    // the server): it wraps inside the page instead of widening it.
    ui->lblDownloadiCloudStateInfo->setWordWrap(true);
    // The service address is set in Preferences; the page takes a change up
    // when its window comes back to the front (the dialog has closed).
    m_view.installEventFilter(this);
    showServiceState();
}

void ICloudPage::openSession()
{
    PreferenceData* prefs = PreferenceData::instance();
    QString backupCache;
    QString dataCache;
    prefs->makeCacheFolders(backupCache, dataCache);
    const QString config =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/cfg");
    // The folder has to exist before the session is opened with it.
    QDir().mkpath(config);
    // What open() returns decides whether the link to earlier downloads shows at the start; later
    // the number of backups decides it.
    ui->lbliCloudGotoScanCache->setVisible(m_session.open(backupCache, dataCache, config,
        prefs->iCloudDataCachePaths(), prefs->iCloudBackupCachePaths(), prefs->iCloudServer()));
    connect(&m_session, &ICloudSession::workerEnded, this, &ICloudPage::oniCloudLoadThreadFinished);
    connect(&m_session, &ICloudSession::resumeWanted, this, &ICloudPage::startiCloudDownload);
}

void ICloudPage::setupTable()
{
    ICloudTableWidget* table = ui->tableiCloudInfo;
    // The rows take the skin's height.
    table->verticalHeader()->setProperty("customHeight", true);
    table->verticalHeader()->setStyleSheet(QStringLiteral("/* */"));
    Framework::customizeWidgetStyle(table);
    // The columns have to exist before retranslateTable() runs, because header labels are set only
    // for columns the table has.
    table->setColumnCount(4);
    retranslateTable();
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Without tracking the table hears of mouse moves only while a button is held down, and the
    // action column could not follow the hovered row.
    table->setAttribute(Qt::WA_MouseTracking);
    table->setMouseTracking(true);
    table->verticalHeader()->hide();
    // A view does not take ownership of a column delegate, so its lifetime hangs on the parent
    // given here.
    m_pDelegate = new ICloudDownloadDelegate(m_host->helperParent());
    m_pDelegate->setOwner(m_host.get(), table);
    table->setItemDelegateForColumn(3, m_pDelegate);
    QHeaderView* header = table->horizontalHeader();
    header->setStretchLastSection(true);
    const double zoom = JxResourceMgr::getZoomDPI();
    header->setMinimumSectionSize(int(zoom * 130));
    const bool alt = isAltBrandLayout();
    // Wide enough for a device name with its model ("Anna's iPhone(iPhone 11)")
    // and an ordinary Apple ID; longer ones keep their tooltip.
    table->setColumnWidth(0, int(zoom * (alt ? 215 : 240)));
    table->setColumnWidth(1, int(zoom * (alt ? 170 : 163)));
    table->setColumnWidth(2, int(zoom * (alt ? 195 : 180)));
    // The page centres the table at its own size: wide enough that the
    // state column holds its button and delete mark without a scroll bar.
    int width = 2 * table->frameWidth() + int(zoom * 210);
    for (int column = 0; column < 3; ++column)
        width += table->columnWidth(column);
    // At zoom 1 the widths add up to 240 + 163 + 180 + 210 = 793, or 215 + 170 + 195 + 210 = 790
    // when alt is set, plus the frame on both sides. The 210 is what the stretched last column
    // gets at least.
    table->setMinimumWidth(width);
    header->setSortIndicatorShown(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A long name loses its middle, not its end: the end of two rows that
    // would read the same is what sets them apart.
    table->setTextElideMode(Qt::ElideMiddle);
    header->setDefaultAlignment(Qt::AlignCenter);

    connect(table, &QTableWidget::itemDoubleClicked, this, &ICloudPage::oniCloudDoubleClicked);
    // Green and yellow step in only where the host has no valid colour yet; a colour it already
    // holds is kept.
    if (!m_host->icloudDownloadedColor().isValid())
        m_host->storeDownloadedColor(Qt::green);
    if (!m_host->icloudDownloadPartColor().isValid())
        m_host->storeDownloadPartColor(Qt::yellow);
}

void ICloudPage::setupSignIn()
{
    // Return in either field starts the sign-in just like the button, but is not held back when
    // the button is disabled. onBtniCloudSignClicked() therefore checks for empty fields and a
    // missing service itself.
    connect(ui->btniCloudSign, &QAbstractButton::clicked, this, &ICloudPage::onBtniCloudSignClicked);
    connect(ui->leAppleID, &QLineEdit::textChanged, this, &ICloudPage::oniCloudAccountChanged);
    connect(ui->leAppleID, &QLineEdit::returnPressed, this, &ICloudPage::oniCloudPasswordReturnPressed);
    connect(ui->leApplePassword, &QLineEdit::textChanged, this, &ICloudPage::oniCloudPasswordChanged);
    connect(ui->leApplePassword, &QLineEdit::returnPressed, this, &ICloudPage::oniCloudPasswordReturnPressed);
    connect(ui->btnBackToLogin, &QAbstractButton::clicked, this, &ICloudPage::onBackToiCloudPage);
    connect(ui->btnDownloadiCloudStop, &QAbstractButton::clicked, this, &ICloudPage::onStopDownloadiCloudBackup);
    connect(ui->btniCloudExtractStop, &QAbstractButton::clicked, this, &ICloudPage::onStopiCloudExtract);
    ui->leApplePassword->setEchoMode(QLineEdit::Password);
    ui->leAppleID->setPlaceholder(QStringLiteral("example@icloud.com"));
    ui->leApplePassword->setPlaceholder(tr("Required"));
    ui->leAppleID->clear();
    ui->leApplePassword->clear();
    // Disabled last, after the fields were cleared; from here on oniCloudPasswordChanged() enables
    // the button when a service and a password are there.
    ui->btniCloudSign->setEnabled(false);
}

void ICloudPage::showServiceState()
{
    // Without a service there is nothing to sign in to: say so where the
    // sign-in result would show, instead of failing at the first try.
    if (!m_session.access()->isServiceAvailable()) {
        m_nVerifyState = NoService;
        updateLblVerify();
        ui->frmVerifyiCloud->show();
        ui->lbliCloudVerifyWatePic->hide();
        Log(kTag, 1, "No iCloud service address is set; sign-in is not offered");
    } else {
        ui->frmVerifyiCloud->hide();
    }
}

void ICloudPage::showLinkTexts(const QString& link, const QString& warn)
{
    // These texts were translated under the start screen's name. Each gets
    // all its values in one arg() call.
    const QString local = QStringLiteral("#");
    // The "#" in this link and in the one for signing out is not a page to open: both labels are
    // connected to slots that take no address.
    ui->lbliCloudGotoScanCache->setText(
        QCoreApplication::translate("frmRecoverStartup",
            "<a href=\"%1\" style=\"color:%2\">To view and scan the previously downloaded iCloud backup file&gt;&gt;</a>")
            .arg(local, link));
    ui->lbliCloudTip1->setText(
        QCoreApplication::translate("frmRecoverStartup",
            "1. <font color ='%1'>Please don't connect your device during the recovery</font>, "
            "in order to avoid the iCloud backup file being updated or modified.")
            .arg(warn));
    ui->lblLogout->setText(
        QCoreApplication::translate("frmRecoverStartup", "<a href=\"%1\" style=\"color:%2\">Sign Out</a>").arg(local, link));
}

void ICloudPage::retranslate()
{
    updateLblVerify();
    retranslateTable();
    ui->leApplePassword->setPlaceholder(QCoreApplication::translate("frmRecoverStartup", "Required"));
    retranslateProgress();
    ui->lblVerify->clear();
}

void ICloudPage::release()
{
    if (m_pChooser)
        m_pChooser->deleteLater();
    // A removal still running keeps the account access to the end of the program.
    const bool removing = m_deleteJob.isRunning();
    // The removal works with the session's account access on another thread. The job is let go
    // rather than waited for, and the session gets the same flag so that the access outlives it.
    // The flag is read once, before the job is released.
    if (removing)
        m_deleteJob.release();
    m_session.release(removing);
}

bool ICloudPage::eventFilter(QObject* watched, QEvent* event)
{
    // Looks at the events without consuming them: the view handles them as usual afterwards.
    if (watched == &m_view
        && (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show))
        syncServerAddress();
    return QObject::eventFilter(watched, event);
}

void ICloudPage::syncServerAddress()
{
    // A running worker keeps the address it started with. The change is not lost, because the next
    // activation of the window, change of the password or sign-in click compares again.
    if (!m_session.access() || m_session.worker())
        return;
    const QString server = PreferenceData::instance()->iCloudServer();
    if (server == m_session.access()->serverUrl())
        return;
    const bool signedIn = m_session.access()->isSignedIn();
    // Set before the page goes back to its account form: clearing the password there can lead
    // through oniCloudPasswordChanged() into this method again, and that inner call has to compare
    // with the new address.
    m_session.access()->setServerUrl(server);
    // A download that waits for the next sign-in was begun with the old address, so it must not
    // start by itself with the new one.
    m_session.clearPendingResume();
    Log(kTag, 1, "The iCloud service address changed in the settings");
    if (signedIn) {
        // The session belonged to the old address.
        m_session.signOut();
        onBackToiCloudPage();
    }
    const bool available = m_session.access()->isServiceAvailable();
    if (!available) {
        m_nVerifyState = NoService;
        updateLblVerify();
        ui->lbliCloudVerifyWatePic->hide();
        ui->frmVerifyiCloud->show();
    } else if (m_nVerifyState == NoService) {
        m_nVerifyState = VerifyNone;
        updateLblVerify();
        ui->frmVerifyiCloud->hide();
    }
    ui->btniCloudSign->setEnabled(available && !ui->leApplePassword->text().isEmpty());
}

void ICloudPage::setUrlOpenerForTest(UrlOpener opener)
{
    JxLinkOpener::setOpener(std::move(opener));
}

void ICloudPage::showEditionLinks(const QString& privacyUrl, const QString& forgotUrl, const QString& linkColour)
{
    // Translated under the start screen's name, where these texts have
    // always been.
    const auto trScreen = [](const char* text) { return QCoreApplication::translate("frmRecoverStartup", text); };
    // An edition without a privacy page gets the same sentence without the link. Where there is an
    // address it is escaped, since a quote or an ampersand in it would otherwise break the link's
    // markup.
    const QString privacy = privacyUrl.trimmed();
    ui->lbliCloudTip2->setText(privacy.isEmpty()
            ? trScreen("2. We fully respect your privacy. We NEVER record your Apple account info or content at any "
                       "time during your sessions.")
            : trScreen("2. We fully respect your privacy. We NEVER record your Apple account info or content at any "
                       "time during your sessions. For more details, please visit our <a href=\"%1\" "
                       "style=\"color:%2\">Privacy Policy</a>.")
                  .arg(privacy.toHtmlEscaped(), linkColour));
    // Without an address the text is empty and the label hidden, so no link is left that leads
    // nowhere.
    const QString forgot = forgotUrl.trimmed();
    ui->lbliCloudForgetPassword->setText(
        forgot.isEmpty() ? QString()
                         : trScreen("<a href=\"%1\" style=\"color:%2\">Forgot Apple ID or Password?</a>")
                               .arg(forgot.toHtmlEscaped(), linkColour));
    ui->lbliCloudForgetPassword->setVisible(!forgot.isEmpty());
}

// Strict parsing turns a malformed address into an invalid URL instead of repairing it into some
// other one. Returns what the opener answers.
bool ICloudPage::openWebPage(const QString& address)
{
    // The addresses come from the edition; the ui kit's opener hands only web
    // (and mail) addresses to the desktop and says so, with the address,
    // when nothing opened it.
    return JxLinkOpener::openWithoutWaiting(window(), QUrl(address.trimmed(), QUrl::StrictMode), this);
}

void ICloudPage::setState(bool retrievingList, bool downloading, bool listLoaded)
{
    m_session.setState(retrievingList, downloading, listLoaded);
}

void ICloudPage::pauseWork(bool pause)
{
    // The picture moves only while the worker does, so both are stopped and started together;
    // without a worker there is nothing to pause.
    if (!m_session.worker())
        return;
    QMovie* movie = m_host->downloadMovie();
    if (pause) {
        m_session.worker()->pause();
        if (movie)
            movie->stop();
    } else {
        m_session.worker()->resume();
        if (movie)
            movie->start();
    }
}

void ICloudPage::stopWork()
{
    // Only asks the worker to stop. The page leaves the progress view later, when the worker
    // reports its result.
    if (m_session.worker())
        m_session.worker()->stop();
}

bool ICloudPage::isWorkerRunning() const
{
    // A worker counts as running for as long as the session holds it, even if it has already
    // reported a result; starting another one is refused until then.
    return m_session.worker() != nullptr;
}

ICloudSession::LeaveQuestion ICloudPage::closeQuestion(bool tabShown) const
{
    // Being on the iCloud tab is not enough: the session is told yes only when the tab is shown
    // with its list page in front.
    return m_session.closeQuestion(tabShown
                                   && ui->stackedFromiCloud->currentWidget() == ui->pageFromiCloudBackupInfo);
}

ICloudSession::LeaveQuestion ICloudPage::homeQuestion() const
{
    return m_session.homeQuestion(ui->stackedFromiCloud->currentWidget() == ui->pageFromiCloudDownload);
}

void ICloudPage::stopForHome()
{
    stopWork();
    // The disabled button also keeps later progress reports from replacing the text below; see
    // showDownloadState().
    ui->btnDownloadiCloudStop->setEnabled(false);
    ui->lblDownloadiCloudStateInfo->setText(tr("Stopping, please wait..."));
}

bool ICloudPage::isDownloadSizeKnown() const
{
    return m_session.worker() && m_session.worker()->downloadTotal() > 0;
}

void ICloudPage::updateLblVerify()
{
    // Both labels start hidden, so at most one shows afterwards: lblVerify for work in progress,
    // lblError for the rest. The frame around them is left alone, and callers show or hide
    // frmVerifyiCloud themselves.
    ui->lblVerify->hide();
    ui->lblError->hide();
    switch (m_nVerifyState) {
    case VerifyNone:
        ui->lblVerify->clear();
        ui->lblError->clear();
        break;
    case Verifying:
        ui->lblVerify->setText(tr("Verifying..."));
        ui->lblVerify->show();
        break;
    case WrongCredentials:
        ui->lblError->setText(tr("Apple ID or Password is incorrect."));
        ui->lblError->show();
        break;
    case NoiTunes:
        ui->lblError->setText(tr("There is no iTunes installed!"));
        ui->lblError->show();
        break;
    case ConnectionError:
        ui->lblError->setText(tr("Internet Connection Error."));
        ui->lblError->show();
        break;
    case TwoFactor: {
        // A link only where the edition names a page that tells how; the
        // link takes the skin's colour like the page's other links.
        const QString url = JxProductInfo::instance()->extendParam(QStringLiteral("twostepUrl"), QString());
        const QColor link =
            m_host->linkColor().isValid() ? m_host->linkColor() : ui->lblError->palette().color(QPalette::Link);
        // Without an address the text tells what to do in words; with one, address and colour go
        // in together in one arg() call.
        if (url.isEmpty())
            ui->lblError->setText(tr("<html><head/><body><p>Two - Factor Authentication is turned on.</p><p>Turn it "
                                     "off for this Apple ID, then sign in again.</p></body></html>"));
        else
            ui->lblError->setText(
                tr("<html><head/><body><p>Two - Factor Authentication is turned on.</p><p>(<a href=\"%1\"><span "
                   "style=\" text-decoration: underline; color:%2;\">Turn off it and try again</span></a>)</p>"
                   "</body></html>")
                    .arg(url.toHtmlEscaped(), link.name()));
        ui->lblError->show();
        break;
    }
    case NoService:
        ui->lblError->setText(tr("The iCloud service is not available: no iCloud server is set. Enter the server's "
                                 "address in Preferences (main menu)."));
        ui->lblError->show();
        break;
    case SessionEnded:
        ui->lblError->setText(tr("The iCloud session has ended. Sign in again to resume the download."));
        ui->lblError->show();
        break;
    default: break;
    }
}

void ICloudPage::retranslateTable()
{
    ICloudTableWidget* table = ui->tableiCloudInfo;
    table->setHorizontalHeaderLabels(
        {tr("Name"), tr("Latest Backup Date"), tr("iCloud Account"), tr("State")});
    table->setTipText(tr("No relevant iCloud backup file found!"));
    ui->lbliCloudGetInfoTip->setText(m_session.isRetrievingList()
            ? tr("Retrieving iCloud backup file, please wait.")
            : tr("Select an iCloud backup file from list below to scan."));
    ICloudBackupRegistry* registry = ICloudBackupRegistry::instance();
    // A new name must not move its row while the rows are walked.
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* name = table->item(row, 0);
        if (!name)
            continue;
        // The first column's item leads to the entry by its registry index, since after sorting
        // the row number says nothing about it.
        const ICloudBackupEntry* entry = registry->entry(name->data(Qt::UserRole).toInt());
        if (!entry || !entry->backup)
            continue;
        const QString tip = toolTipOf(entry->backup->backupInfo());
        // The state column is left out: its delegate shows a tip of its own over the delete mark.
        for (int column = 0; column < 3; ++column)
            if (QTableWidgetItem* item = table->item(row, column))
                item->setToolTip(tip);
    }
    nameRows();
    if (sorting) {
        table->setSortingEnabled(true);
        table->sortByColumn(table->horizontalHeader()->sortIndicatorSection(),
                            table->horizontalHeader()->sortIndicatorOrder());
    }
    if (m_nVerifyState == NoService)
        updateLblVerify();
}

void ICloudPage::showDownloadState()
{
    // The disabled button doubles as the mark that the run is being stopped. startiCloudDownload()
    // has to enable it again, or the next download would read "Stopping" to its end.
    if (!ui->btnDownloadiCloudStop->isEnabled()) {
        ui->lblDownloadiCloudStateInfo->setText(tr("Stopping, please wait..."));
        return;
    }
    QString text;
    // A silent server comes before everything else; a known total means files are being fetched,
    // and an unknown one that the list is still being made.
    if (m_waitSeconds > 0)
        text = tr("Waiting for the iCloud server: nothing received for %1 s...").arg(m_waitSeconds);
    else if (isDownloadSizeKnown())
        text = tr("Downloading iCloud backup files, please wait...");
    else
        text = tr("Getting iCloud backup files, please wait...");
    // When 200 of 200 files changed, nothing is kept and the first sentence fits; with 3 of 200
    // the second names both numbers. The %n is filled in by tr(), which also picks the plural
    // form, and %1 by arg().
    if (m_changedFiles > 0 && m_changedFiles >= m_listFiles)
        text += QLatin1Char('\n')
            + tr("The backup changed on the iCloud server since the download began: its %n file(s) are "
                 "downloaded again.", nullptr, m_changedFiles);
    else if (m_changedFiles > 0)
        text += QLatin1Char('\n')
            + tr("The backup changed on the iCloud server since the download began: %n of its %1 files are "
                 "downloaded again, the others are kept.", nullptr, m_changedFiles)
                  .arg(m_listFiles);
    ui->lblDownloadiCloudStateInfo->setText(text);
}

void ICloudPage::retranslateProgress()
{
    // The progress lines are written by the running task, so the
    // translation has to follow the state they describe.
    showDownloadState();
    // The stop button of the extraction page serves as the same kind of mark as the one of the
    // download page.
    ui->lbliCloudExtractStateInfo->setText(ui->btniCloudExtractStop->isEnabled()
            ? tr("Download completed. Analyzing iCloud Backup file, please wait...")
            : tr("Stopping, please wait..."));
}

// ---- sign-in and list

void ICloudPage::oniCloudAccountChanged(const QString& text)
{
    QString cleaned = text.simplified();
    cleaned.remove(QLatin1Char(' '));
    if (cleaned != text) {
        ui->leAppleID->setText(cleaned);
        return;
    }
    // A new Apple ID makes an old sign-in error pointless, but it does not bring a missing service
    // back, so that notice stays.
    if (m_nVerifyState != NoService)
        ui->frmVerifyiCloud->hide();
}

void ICloudPage::oniCloudPasswordChanged(const QString& text)
{
    // The address is brought up to date first, because the button and the notice below depend on
    // whether it names a service.
    syncServerAddress();
    const bool service = m_session.access() && m_session.access()->isServiceAvailable();
    ui->btniCloudSign->setEnabled(service && !text.isEmpty());
    if (service)
        ui->frmVerifyiCloud->hide();
}

void ICloudPage::oniCloudPasswordReturnPressed()
{
    onBtniCloudSignClicked();
}

void ICloudPage::onBtniCloudSignClicked()
{
    // The fields are locked during a sign-in, but a Return key or a late click must not start a
    // second worker either.
    if (m_session.worker())
        return;
    syncServerAddress();
    // White space around the Apple ID is cut off, while the password goes on exactly as typed.
    const QString appleId = ui->leAppleID->text().trimmed();
    const QString password = ui->leApplePassword->text();
    m_session.setRetrievingList(false);
    m_session.setDownloading(false);
    if (appleId.isEmpty() || password.isEmpty()) {
        JxMessageBox::ask(window(), JxMessageBox::iconWarning, productName(),
            appleId.isEmpty() ? tr("Please enter Apple ID.") : tr("Please enter password."), JxMessageBox::Ok,
            JxMessageBox::Ok, JxMessageBox::Cancel, this, [](int) { });
        return;
    }
    if (!m_session.access() || !m_session.access()->isServiceAvailable()) {
        m_nVerifyState = NoService;
        updateLblVerify();
        ui->frmVerifyiCloud->show();
        return;
    }

    // Kept beyond the text field, which is cleared after the listing: the list page shows it, and
    // sessionEnded() fills it in again.
    m_appleId = appleId;
    m_nVerifyState = Verifying;
    updateLblVerify();
    ui->lbliCloudVerifyWatePic->show();
    // Locked until the outcome is known: oniCloudAuthFinished() opens the fields again after a
    // refusal, oniCloudLoadFinished() after the listing.
    ui->btniCloudSign->setEnabled(false);
    ui->leAppleID->setEnabled(false);
    ui->leApplePassword->setEnabled(false);
    // An empty table must not claim that there are no backups while the list is still to come;
    // oniCloudLoadFinished() turns the hint on again.
    ui->tableiCloudInfo->setTipEnabled(false);
    if (QMovie* movie = m_host->verifyMovie()) {
        ui->lbliCloudVerifyWatePic->setMovie(movie);
        movie->start();
    }
    ui->lbliCloudGotoScanCache->setEnabled(false);
    // Answered by lockTabs(3) in each outcome: a refused sign-in, or the end of the listing. A new
    // way out of the sign-in needs that call as well.
    m_host->lockTabs(2);
    ui->lblLogout->show();
    ui->frmVerifyiCloud->show();
    ThreadLoadiCloud* worker = m_session.startSignIn(appleId, password);
    connect(worker, &ThreadLoadiCloud::authResult, this, &ICloudPage::oniCloudAuthFinished);
    connect(worker, &ThreadLoadiCloud::loadiCloudFinished, this, &ICloudPage::oniCloudLoadFinished);
}

void ICloudPage::oniCloudAuthFinished(int code)
{
    QMovie* movie = m_host->verifyMovie();
    if (movie)
        movie->stop();
    // An accepted sign-in is only half the way: the same worker goes on to fetch the list, so the
    // list page is shown with the moving picture, and the fields stay locked until
    // oniCloudLoadFinished().
    if (code == CloudAccess::AuthOk) {
        if (movie) {
            ui->lbliCloudInfoVerifyPic->setMovie(movie);
            ui->lbliCloudInfoVerifyPic->show();
            movie->start();
        }
        UICommonUtils::instance()->reportModule(2);
        ui->stackedFromiCloud->setCurrentWidget(ui->pageFromiCloudBackupInfo);
        ui->btnBackToLogin->hide();
        ui->lblUserAccount->setText(m_appleId);
        ui->lblUserAccount->show();
        ui->frmVerifyiCloud->hide();
        m_session.setRetrievingList(true);
        ui->lbliCloudGetInfoTip->setText(tr("Retrieving iCloud backup file, please wait."));
    } else {
        switch (code) {
        case CloudAccess::AuthWrongCredentials: m_nVerifyState = WrongCredentials; break;
        case CloudAccess::AuthNoiTunes: m_nVerifyState = NoiTunes; break;
        case CloudAccess::AuthTwoFactor: m_nVerifyState = TwoFactor; break;
        // Every code without a case of its own is shown as a connection error.
        default: m_nVerifyState = ConnectionError; break;
        }
        updateLblVerify();
        ui->lbliCloudVerifyWatePic->hide();
        m_host->lockTabs(3);
        ui->leAppleID->setEnabled(true);
        ui->leApplePassword->setEnabled(true);
        ui->leApplePassword->clear();
        // Has to come after the password is cleared, since that runs oniCloudPasswordChanged(),
        // which hides this frame.
        ui->frmVerifyiCloud->show();
    }
    // After a refusal the field has just been cleared and the button stays off; after success the
    // password is still there until the listing ends.
    ui->btniCloudSign->setEnabled(!ui->leApplePassword->text().isEmpty());
    ui->lbliCloudGotoScanCache->setEnabled(true);
}

void ICloudPage::oniCloudLoadFinished(int result)
{
    if (QMovie* movie = m_host->verifyMovie())
        movie->stop();
    ui->lbliCloudInfoVerifyPic->hide();
    // Filled for every result, so after a failure the table shows what the session can still
    // offer.
    filliCloudTable();
    m_host->lockTabs(3);
    ui->leAppleID->setEnabled(true);
    ui->leApplePassword->setEnabled(true);
    ui->leAppleID->clear();
    ui->leApplePassword->clear();

    // Ends a round of listing: the tries start from zero, and a table without rows is allowed to
    // show its hint. A Yes to another try skips this, so that the count goes on.
    const auto finish = [this] {
        m_session.setRetryCount(0);
        if (ui->tableiCloudInfo->rowCount() == 0) {
            ui->tableiCloudInfo->setTipEnabled(true);
            ui->tableiCloudInfo->viewport()->update();
        }
    };

    if (result == 2) {
        // The offer comes with the count at 0, 1 and 2, and each Yes adds one; at 3 the final
        // message takes its place. Yes only leads back to the account page, where the user signs
        // in again.
        if (m_session.retryCount() < 3) {
            JxMessageBox::ask(window(), JxMessageBox::iconInformation, productName(),
                tr("Failure to obtain the backup file, try again?"), JxMessageBox::Yes | JxMessageBox::No,
                JxMessageBox::Yes, JxMessageBox::Cancel, this, [this, finish](int answer) {
                    if (answer == JxMessageBox::Yes) {
                        m_session.setRetryCount(m_session.retryCount() + 1);
                        ui->stackedFromiCloud->setCurrentWidget(ui->pageFromiCloudAccount);
                        return;
                    }
                    finish();
                });
            return;
        }
        JxMessageBox::ask(window(), JxMessageBox::iconInformation, productName(),
            tr("Retrieving iCloud backup files failed, please try another mode to recover."),
            JxMessageBox::Ok | JxMessageBox::Cancel, JxMessageBox::Ok, JxMessageBox::Cancel, this,
            [this](int answer) {
                if (answer == JxMessageBox::Ok)
                    emit wantsDevicePage();
            });
        finish();
        return;
    }
    // This is how a listing stopped by onLogout() ends: the sign-out asked for there is carried
    // out here.
    if (result == 1) {
        m_session.signOut();
        ui->lbliCloudGotoScanCache->setVisible(m_session.access()->getBackupCount() != 0);
        onBackToiCloudPage();
    } else if (result == 0) {
        m_session.setListLoaded(true);
    }
    finish();
    // A download that waited for this sign-in goes on once the sign-in
    // worker has ended (the session's resumeWanted); any other end of the
    // listing lets it wait for the next one.
    if (result != 0)
        m_session.clearPendingResume();
}

void ICloudPage::filliCloudTable()
{
    ICloudTableWidget* table = ui->tableiCloudInfo;
    const unsigned count = m_session.access() ? m_session.access()->getBackupCount() : 0;
    // The items go before the registry is emptied, because the indices they carry mean nothing
    // without its entries.
    table->clearContents();
    ICloudBackupRegistry* registry = ICloudBackupRegistry::instance();
    registry->clear();
    m_session.setRetrievingList(false);
    ui->lbliCloudGetInfoTip->setText(tr("Select an iCloud backup file from list below to scan."));
    // Rows are filled unsorted: with sorting on, each setItem would move its
    // row and the next items of that row would land in another one.
    table->setSortingEnabled(false);
    table->setRowCount(int(count));
    for (unsigned i = 0; i < count; ++i) {
        DeviceBackup* backup = m_session.access()->getBackup(i);
        const int index = registry->add(backup);
        // A missing backup still gets a row, filled from empty information, so that the number of
        // rows matches the count set above.
        const DeviceBackupInfo info = backup ? backup->backupInfo() : DeviceBackupInfo();
        const QString tip = toolTipOf(info);
        const int row = int(i);

        auto* name = new QTableWidgetItem(rowNameOf(info));
        const QString productClass = info.productClass;
        // The class is searched without regard to case; whatever names neither an iPad nor an
        // iPod, an empty class included, gets the iPhone icon.
        if (productClass.contains(QLatin1String("ipad"), Qt::CaseInsensitive))
            name->setIcon(m_host->iconiPad());
        else if (productClass.contains(QLatin1String("ipod"), Qt::CaseInsensitive))
            name->setIcon(m_host->iconiPod());
        else
            name->setIcon(m_host->iconiPhone());
        name->setToolTip(tip);
        name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);

        auto* date = new ICloudTableWidgetItem(dateTextOf(info));
        // The full backup time is kept beside the text, which goes down to the minute only.
        date->setData(Qt::UserRole + 1, info.backupTime);
        date->setToolTip(tip);
        date->setTextAlignment(Qt::AlignCenter);

        // Only the signed-in account's Apple ID is known: a download is
        // recorded without it.
        auto* account = new QTableWidgetItem(info.account.isEmpty() ? QStringLiteral("—") : info.account);
        account->setToolTip(tip);
        account->setTextAlignment(Qt::AlignCenter);

        auto* state = new ICloudTableWidgetItem(QString());
        state->setTextAlignment(Qt::AlignCenter);

        int column = 0;
        for (QTableWidgetItem* item : {static_cast<QTableWidgetItem*>(name), static_cast<QTableWidgetItem*>(date),
                 account, static_cast<QTableWidgetItem*>(state)}) {
            // All four items of a row carry the same index, so a click in any column, nameRows()
            // on the first and rowOfIndex() on the last find the same backup.
            item->setData(Qt::UserRole, index);
            table->setItem(row, column++, item);
        }
    }
    // Names are completed while sorting is still off; turning it on comes last.
    nameRows();
    table->setSortingEnabled(true);
    table->sortByColumn(1, Qt::DescendingOrder);
}

void ICloudPage::nameRows()
{
    // Called with sorting off: a new name must not move its row while the
    // rows are walked.
    ICloudTableWidget* table = ui->tableiCloudInfo;
    ICloudBackupRegistry* registry = ICloudBackupRegistry::instance();
    // Rows by what they would read: two backups of devices of one name and
    // model made in the same minute would be two identical lines.
    QMap<QString, QList<QPair<QTableWidgetItem*, DeviceBackup*>>> byText;
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* name = table->item(row, 0);
        // Rows without an item, an entry or a backup are passed over and keep the text they have.
        const ICloudBackupEntry* entry = name ? registry->entry(name->data(Qt::UserRole).toInt()) : nullptr;
        if (!entry || !entry->backup)
            continue;
        const DeviceBackupInfo info = entry->backup->backupInfo();
        // The line break keeps name and date apart in the key. Two rows "Phone (iPhone 8)" of the
        // same minute share a key and form a group of two, while a third from another minute stays
        // alone.
        byText[rowNameOf(info) + QLatin1Char('\n') + dateTextOf(info)].append({name, entry->backup});
    }
    for (const auto& rows : qAsConst(byText)) {
        QList<DeviceBackup*> group;
        for (const auto& row : rows)
            group << row.second;
        // A row alone in its group gets one empty detail, which also takes off an addition it may
        // carry from an earlier call, when another row still read the same.
        const QStringList details = rows.size() > 1 ? detailsApart(group) : QStringList{QString()};
        for (int i = 0; i < rows.size(); ++i)
            rows.at(i).first->setText(rowNameWith(rows.at(i).second->backupInfo(), details.at(i)));
    }
}

// Back to an empty account form, with table and registry emptied together so that no item is left
// with an index into nothing. Does not sign out: callers that end a session do that before.
void ICloudPage::onBackToiCloudPage()
{
    ui->stackedFromiCloud->setCurrentWidget(ui->pageFromiCloudAccount);
    ui->tableiCloudInfo->clearContents();
    ui->tableiCloudInfo->setRowCount(0);
    ICloudBackupRegistry::instance()->clear();
    ui->leAppleID->clear();
    ui->leApplePassword->clear();
    ui->btniCloudSign->setEnabled(false);
    ui->lbliCloudGotoScanCache->setVisible(m_session.access() && m_session.access()->getBackupCount() != 0);
}

void ICloudPage::slGoScanLocaliCouldCache()
{
    // The list page without a sign-in: the Back button takes the place of the account name and the
    // sign-out link, and the table is filled from the backups the account access already has.
    ui->btnBackToLogin->show();
    ui->lblUserAccount->hide();
    ui->lblLogout->hide();
    ui->lbliCloudInfoVerifyPic->hide();
    filliCloudTable();
    ui->stackedFromiCloud->setCurrentWidget(ui->pageFromiCloudBackupInfo);
    UICommonUtils::instance()->reportModule(2);
}

void ICloudPage::onLogout()
{
    JxMessageBox::ask(window(), JxMessageBox::iconQuestion, productName(), tr("Are you sure you want to sign out?"),
        JxMessageBox::Yes | JxMessageBox::No, JxMessageBox::Yes, JxMessageBox::Cancel, this, [this](int answer) {
            if (answer != JxMessageBox::Yes)
                return;
            // Looked at after the answer, not before the question: a worker may have ended or
            // started while the box was open.
            if (m_session.worker() && !m_session.isDownloading()) {
                // The listing ends as stopped, and its end signs out.
                m_session.worker()->stop();
                return;
            }
            if (m_session.worker())
                return; // a download runs: the list page is not where it is stopped
            m_session.signOut();
            onBackToiCloudPage();
        });
}

void ICloudPage::oniCloudLoadThreadFinished()
{
    // A question the worker asked and nobody answered has nothing left to
    // answer to.
    if (m_pWorkerQuestion)
        m_pWorkerQuestion->close();
}

// ---- the rows' actions

void ICloudPage::oniCloudDoubleClicked(QTableWidgetItem* item)
{
    if (!item)
        return;
    const ICloudBackupEntry* entry = ICloudBackupRegistry::instance()->entry(item->data(Qt::UserRole).toInt());
    if (!entry)
        return;
    // The same table of operations that the delegate's button uses, so a double click on any
    // column does what the button offers.
    oniCloudTableTriggerOperate(item->row(), ICloudBackupRegistry::operationForState(entry->state));
}

void ICloudPage::oniCloudTableTriggerOperate(int row, int operation)
{
    QTableWidgetItem* item = ui->tableiCloudInfo->item(row, 3);
    // The delegate's requests arrive queued, so the row may be gone by now. A second worker, or a
    // download during a removal, must not start from here.
    if (!item || operation == OpNone || m_session.worker() || m_deleteJob.isRunning())
        return;
    ICloudBackupRegistry* registry = ICloudBackupRegistry::instance();
    const ICloudBackupEntry* entry = registry->entry(item->data(Qt::UserRole).toInt());
    if (!entry || !entry->backup)
        return;
    DeviceBackup* backup = entry->backup;

    // Only fetching needs the extra software: scanning or deleting an iOS 9 backup that is already
    // here goes on without it.
    if (backup->isIos9() && (operation == OpDownload || operation == OpResume)
        && !CloudAccess::cloudKitDependentOk()) {
        JxMessageBox::ask(window(), JxMessageBox::iconInformation, productName(),
            tr("To download iOS 9 backup files, you need to install the iCloud for Windows first."),
            JxMessageBox::Ok | JxMessageBox::Cancel, JxMessageBox::Ok, JxMessageBox::Cancel, this, [this](int answer) {
                if (answer != JxMessageBox::Ok)
                    return;
                QString url = JxProductInfo::instance()->extendParam(QStringLiteral("iCloudDownloadUrl"), QString());
                // The edition's own page comes first, and the built-in address is used only when
                // it names none.
                if (url.isEmpty())
                    url = QLatin1String(kDefaultiCloudDownload);
                openWebPage(url);
            });
        return;
    }

    switch (operation) {
    case OpDownload: runChooser(backup); break;
    case OpResume:
        // A download the user starts gets its full number of tries, whatever an earlier one used
        // up.
        m_session.setRetryCount(0);
        startiCloudDownload(backup);
        break;
    case OpDelete: deleteLocaliCloudBackup(row, backup); break;
    case OpScan:
        // An unfinished download's files wait in the cache: unpack them
        // before the review reads the backup folder.
        if (m_session.access()->backupInLastDownload(backup))
            startiCloudUnpack(backup);
        else
            handOver(backup, true);
        break;
    default: break;
    }
}

void ICloudPage::runChooser(DeviceBackup* backup)
{
    // One chooser at a time: a second request while it is open is dropped.
    if (m_pChooser)
        return;
    auto* dialog = new DlgChooseiCloudDownload(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->ensurePolished();
    dialog->setBackup(backup);
    m_pChooser = dialog;
    connect(dialog, &QDialog::accepted, this, [this, dialog, backup] {
        QSet<int> toDownload;
        QSet<int> downloaded;
        // Read inside the accepted signal, while the dialog still exists; it deletes itself when
        // it closes.
        dialog->chosenTypes(toDownload, downloaded);
        // The list may have been refilled while the chooser was open.
        ICloudBackupRegistry* registry = ICloudBackupRegistry::instance();
        if (!registry->contains(backup))
            return;
        UICommonUtils::instance()->reportICloudTypes(toDownload + downloaded);
        // Recorded before the download or the hand-over begins, so that the registry already knows
        // the choice when either of them runs.
        registry->setTypeSets(backup, toDownload, downloaded);
        // One kind still to fetch is enough to start a download, and the kinds already here then
        // wait for its end. Only a choice made up entirely of downloaded kinds goes straight to
        // the hand-over. The chooser accepts no empty choice, so one of the two applies.
        if (!toDownload.isEmpty()) {
            m_session.setRetryCount(0);
            // Other kinds make another list: nothing of the last bar holds.
            m_progressHad.remove(backup);
            startiCloudDownload(backup);
        } else if (!downloaded.isEmpty()) {
            handOver(backup, true);
        }
    });
    dialog->open();
}

void ICloudPage::handOver(DeviceBackup* backup, bool fromTable)
{
    m_host->handOver(backup, fromTable);
}

void ICloudPage::deleteLocaliCloudBackup(int row, DeviceBackup* backup)
{
    if (!backup)
        return;
    // A local copy can be gigabytes and hours of download: ask first.
    const QString name = backup->backupInfo().deviceName.trimmed();
    JxMessageBox::ask(window(), JxMessageBox::iconQuestion, productName(),
        tr("Delete the downloaded iCloud backup of \"%1\" from this computer?").arg(name),
        JxMessageBox::Yes | JxMessageBox::No, JxMessageBox::No, JxMessageBox::Cancel, this,
        [this, row, backup](int answer) {
            // A worker may have started while the question was open, and its files must not be
            // removed under it.
            if (answer != JxMessageBox::Yes || m_session.worker())
                return;
            // The row may have moved or gone while the question was open.
            QTableWidgetItem* item = ui->tableiCloudInfo->item(row, 3);
            const ICloudBackupEntry* entry =
                item ? ICloudBackupRegistry::instance()->entry(item->data(Qt::UserRole).toInt()) : nullptr;
            // Comparing the backup, not just the row, keeps a Yes from hitting another backup that
            // has moved into this row.
            if (!entry || entry->backup != backup)
                return;
            doDelete(row, backup);
        });
}

int ICloudPage::rowOfIndex(int index) const
{
    // Finds where a backup stands now, since sorting may have moved it from the row it once had;
    // -1 when it is no longer listed.
    for (int row = 0; row < ui->tableiCloudInfo->rowCount(); ++row) {
        const QTableWidgetItem* item = ui->tableiCloudInfo->item(row, 3);
        if (item && item->data(Qt::UserRole).toInt() == index)
            return row;
    }
    return -1;
}

void ICloudPage::doDelete(int row, DeviceBackup* backup)
{
    // Index and folder are read before the job starts, because afterwards the row may stand
    // elsewhere and the local copy is gone. The row must have its state item, which the caller has
    // checked.
    const int index = ui->tableiCloudInfo->item(row, 3)->data(Qt::UserRole).toInt();
    const QString folder = backup->getBackupPath();
    // What a download of it had is going.
    m_progressHad.remove(backup);
    // A local copy can be many thousands of files: removed off the
    // interface thread, with the list held still meanwhile.
    ui->tableiCloudInfo->setEnabled(false);
    // Handed to the other thread as a plain pointer; release() sees to it that the access stays
    // alive while the job runs. The job takes no notice of its stop token, so a removal once begun
    // runs to its end.
    CloudAccess* access = m_session.access();
    m_deleteJob = Async::run(
        this, [access, backup](const StopToken&) { return access->deleteBackup(backup); },
        [this, backup, index, folder](bool deleted) {
            ui->tableiCloudInfo->setEnabled(true);
            ICloudBackupRegistry* registry = ICloudBackupRegistry::instance();
            const int now = rowOfIndex(index);
            if (deleted) {
                Log(kTag, 1, "Deleted the local copy of an iCloud backup");
                if (now >= 0)
                    ui->tableiCloudInfo->removeRow(now);
                registry->invalidate(index);
            } else {
                Log(kTag, 2, "The local copy of an iCloud backup was not deleted: %s",
                    m_session.access()->lastError().toUtf8().constData());
                // Part of the files may be gone, so the state is worked out anew and the row
                // stays, with its button to match.
                registry->refreshState(backup);
                ui->tableiCloudInfo->viewport()->update();
                JxMessageBox::ask(window(), JxMessageBox::iconWarning, productName(),
                    tr("The downloaded iCloud backup could not be deleted completely."), JxMessageBox::Ok,
                    JxMessageBox::Ok, JxMessageBox::Cancel, this, [](int) { });
            }
            // Only what is empty goes; the library's roots are made again on demand.
            if (!folder.isEmpty())
                QDir().rmpath(folder);
            ui->lbliCloudGotoScanCache->setVisible(m_session.access()->getBackupCount() != 0);
        });
}

void ICloudPage::startiCloudDownload(DeviceBackup* backup)
{
    // Chooser, resume button, a further try and the session's resumeWanted all lead here, so the
    // test for a running worker sits here and not with the callers.
    if (!backup || m_session.worker())
        return;
    ui->lbliCloudExtractStateInfo->setText(tr("Download completed. Analyzing iCloud Backup file, please wait..."));
    // Has to be enabled before showDownloadState() runs below, as a disabled button makes it write
    // "Stopping".
    ui->btnDownloadiCloudStop->setEnabled(true);
    ui->btniCloudExtractStop->setEnabled(true);
    // Counts of the last run would otherwise show up in this run's text, such as a warning about
    // changed files that were dealt with long ago.
    m_waitSeconds = 0;
    m_changedFiles = 0;
    m_listFiles = 0;
    // Whether everything is in the cache already takes a look at every
    // file: the worker finds out, and its first report picks the page.
    ui->stackedFromiCloud->setCurrentWidget(ui->pageFromiCloudDownload);
    if (QMovie* movie = m_host->downloadMovie()) {
        ui->lblFromiCloudDownloadPic->setMovie(movie);
        movie->start();
    }
    // A resumed download starts where its bar stood: the list is asked
    // again first, which takes a while with a slow server, and a bar back
    // at 0 in the meantime would look like everything was lost.
    const auto had = m_progressHad.constFind(backup);
    // With 300 of 1200 remembered the bar starts at 25. While m_showingHad is set, the progress of
    // the list leaves the bar alone; the first count with a known total ends that.
    m_showingHad = had != m_progressHad.constEnd() && had->total > 0;
    if (m_showingHad) {
        ui->lbliCloudDownloadRatio->setText(ratioText(had->done, had->total));
        ui->progressBariCloudDownload->setValue(percentOf(had->done, had->total));
    } else {
        ui->lbliCloudDownloadRatio->clear();
        ui->progressBariCloudDownload->setValue(0);
    }
    ui->progressBariCloudExtract->setValue(0);
    startWorker(backup, 1);
    // Comes after the start, because the text depends on the total of the worker that now runs.
    showDownloadState();
}

void ICloudPage::startiCloudUnpack(DeviceBackup* backup)
{
    // Works on files that are already here, so it skips the download page and goes straight to the
    // extraction page.
    if (!backup || m_session.worker())
        return;
    ui->lbliCloudExtractStateInfo->setText(tr("Download completed. Analyzing iCloud Backup file, please wait..."));
    ui->btniCloudExtractStop->setEnabled(true);
    ui->stackedFromiCloud->setCurrentWidget(ui->pageFromiCloudExtraction);
    ui->progressBariCloudExtract->setValue(0);
    startWorker(backup, 2);
}

void ICloudPage::startWorker(DeviceBackup* backup, int mode)
{
    // Mode 2 unpacks what is in the cache, any other mode downloads. If the session gives no
    // worker, nothing is connected and the tabs are not locked.
    ThreadLoadiCloud* worker = mode == 2 ? m_session.startUnpack(backup) : m_session.startDownload(backup);
    if (!worker)
        return;
    connectWorker(worker);
    m_host->lockTabs(2);
}

void ICloudPage::connectWorker(ThreadLoadiCloud* worker)
{
    // Download and unpacking share these connections and both end in onGotiCloudBackupResult(),
    // which tells them apart by the session's unpack flag.
    connect(worker, &ThreadLoadiCloud::sgTotalListFileProgress, this, &ICloudPage::onGotiCloudTotalListFileProgress);
    connect(worker, &ThreadLoadiCloud::sgListFileProgress, this, &ICloudPage::onGotiCloudListFileProgress);
    connect(worker, &ThreadLoadiCloud::sgTotalSize, this, &ICloudPage::onGotiCloudBackupTotalSize);
    connect(worker, &ThreadLoadiCloud::sgDownloadedSize, this, &ICloudPage::onGotiCloudBackupDownloadedSize);
    connect(worker, &ThreadLoadiCloud::sgTotalExtractSize, this, &ICloudPage::onGotiCloudTotalExtractSize);
    connect(worker, &ThreadLoadiCloud::sgExtractedSize, this, &ICloudPage::onGotiCloudExtractedSize);
    connect(worker, &ThreadLoadiCloud::sgDownloadResult, this, &ICloudPage::onGotiCloudBackupResult);
    connect(worker, &ThreadLoadiCloud::downloadNetworkError, this, &ICloudPage::oniCloudDownloadNetworkError);
    connect(worker, &ThreadLoadiCloud::sgWaitingForServer, this, &ICloudPage::onWaitingForServer);
    connect(worker, &ThreadLoadiCloud::sgBackupChanged, this, &ICloudPage::onBackupChanged);
}

// ---- progress

void ICloudPage::onGotiCloudTotalListFileProgress(qint64)
{
    // A list is being made, so files are to be fetched: the download page,
    // even when an earlier list had everything in the cache.
    if (m_session.worker() && ui->stackedFromiCloud->currentWidget() != ui->pageFromiCloudDownload) {
        ui->stackedFromiCloud->setCurrentWidget(ui->pageFromiCloudDownload);
        if (QMovie* movie = m_host->downloadMovie()) {
            ui->lblFromiCloudDownloadPic->setMovie(movie);
            movie->start();
        }
    }
    // The list's own progress would replace what a resumed download had.
    if (!m_showingHad)
        ui->progressBariCloudDownload->setValue(0);
    showDownloadState();
}

void ICloudPage::onGotiCloudListFileProgress(qint64 nSize)
{
    if (!m_session.worker() || m_showingHad)
        return;
    // The result is 0 while the total is unknown as well as for the first few files; leaving 0 out
    // keeps the bar from jumping back.
    const int percent = percentOf(nSize, m_session.worker()->listFilesTotal());
    if (percent > 0)
        ui->progressBariCloudDownload->setValue(percent);
}

void ICloudPage::onGotiCloudBackupTotalSize(qint64, bool bEnough, const QString& strPath)
{
    if (!m_session.worker())
        return;
    if (ui->stackedFromiCloud->currentWidget() != ui->pageFromiCloudDownload)
        ui->stackedFromiCloud->setCurrentWidget(ui->pageFromiCloudDownload);
    // The count of what is here already follows at once.
    if (!m_showingHad)
        ui->progressBariCloudDownload->setValue(0);
    showDownloadState();
    // Comes last because it replaces the text just written with the one for stopping.
    if (!bEnough)
        showNoSpace(true, strPath);
}

void ICloudPage::onGotiCloudBackupDownloadedSize(qint64 nSize)
{
    if (!m_session.worker())
        return;
    const qint64 total = m_session.worker()->downloadTotal();
    ui->lbliCloudDownloadRatio->setText(ratioText(nSize, total));
    // From the first count on, the bar is this run's (also when a changed
    // backup left less than the last run had).
    if (total > 0) {
        m_showingHad = false;
        ui->progressBariCloudDownload->setValue(percentOf(nSize, total));
        // Remembered for the next start of this backup: 600 of 2400 puts its bar at 25 from the
        // beginning. A new choice of kinds or a deletion forgets it.
        if (DeviceBackup* backup = m_session.worker()->backup())
            m_progressHad.insert(backup, {nSize, total});
    }
}

void ICloudPage::onWaitingForServer(int seconds)
{
    // A report from an earlier worker can still be under way when a new one has started; only the
    // present worker may change the text.
    if (!m_session.worker() || sender() != m_session.worker())
        return;
    // A report of 0 seconds brings the usual text back.
    m_waitSeconds = seconds;
    showDownloadState();
}

void ICloudPage::onBackupChanged(int changed, int total)
{
    if (!m_session.worker() || sender() != m_session.worker())
        return;
    // Kept in members so that a later change of the text, by a progress report or a new language,
    // still carries the second sentence.
    m_changedFiles = changed;
    m_listFiles = total;
    showDownloadState();
}

void ICloudPage::onGotiCloudTotalExtractSize(qint64, bool bEnough, const QString& strPath)
{
    if (!m_session.worker())
        return;
    // The moving picture belongs to the download page, which is left here.
    if (QMovie* movie = m_host->downloadMovie())
        movie->stop();
    ui->stackedFromiCloud->setCurrentWidget(ui->pageFromiCloudExtraction);
    if (!bEnough)
        showNoSpace(false, strPath);
}

void ICloudPage::onGotiCloudExtractedSize(qint64 nSize)
{
    if (!m_session.worker())
        return;
    const int percent = percentOf(nSize, m_session.worker()->extractTotal());
    if (percent > 0)
        ui->progressBariCloudExtract->setValue(percent);
}

void ICloudPage::showNoSpace(bool download, const QString& folder)
{
    // Disabling the button first makes the "Stopping" text last: progress reports that still come
    // in find the button off and write the same.
    if (download) {
        ui->btnDownloadiCloudStop->setEnabled(false);
        ui->lblDownloadiCloudStateInfo->setText(tr("Stopping, please wait..."));
    } else {
        ui->btniCloudExtractStop->setEnabled(false);
        ui->lbliCloudExtractStateInfo->setText(tr("Stopping, please wait..."));
    }
    m_bSpaceWarningShown = true;
    // The volume is named by its mount point: there are no drive letters here.
    const QString place = volumeOf(folder);
    // The place appears twice in each text, and one arg() call fills both.
    const QString text = download
        ? tr("\"%1\" has not enough space, which will cause the failure of downloading iCloud backup file. "
             "Please clean up \"%1\" first.")
        : tr("\"%1\" has not enough space, which will cause the failure of analyzing. Please clean up \"%1\" "
             "first.");
    JxMessageBox::ask(window(), JxMessageBox::iconInformation, productName(), text.arg(place), JxMessageBox::Ok,
        JxMessageBox::Ok, JxMessageBox::Cancel, this, [this](int) {
            // Whichever comes last brings the list back. If the notice is closed first, the run
            // still counts as downloading and showList() does it at the result; if the result came
            // first, showList() held back and it is done here.
            m_bSpaceWarningShown = false;
            // The run's end may have come while the notice was open; the
            // list comes back once it has.
            if (!m_session.isDownloading())
                ui->stackedFromiCloud->setCurrentWidget(ui->pageFromiCloudBackupInfo);
        });
}

// ---- the end of a download

void ICloudPage::onGotiCloudBackupResult(int result, int answer)
{
    m_session.setDownloading(false);
    // Backup and extraction state are taken from the worker right away, since a further try drops
    // that worker below.
    DeviceBackup* backup = m_session.worker() ? m_session.worker()->backup() : nullptr;
    const bool extractionStarted = m_session.worker() && m_session.worker()->extractionStarted();
    ICloudBackupRegistry* registry = ICloudBackupRegistry::instance();
    registry->refreshState(backup);
    if (QMovie* movie = m_host->downloadMovie())
        movie->stop();
    ui->tableiCloudInfo->viewport()->update();
    m_waitSeconds = 0;
    Log(kTag, 1, "Download ended with result %d (answer %d)", result, answer);

    // Handled ahead of the other results: trying again or handing over makes no sense until the
    // user has signed in.
    if (result == ICloudSessionEnded && backup) {
        sessionEnded(backup);
        return;
    }

    // An unpack run has no download to continue, so it ends here on its own, before the questions
    // about another try.
    if (m_session.isUnpackOnly()) {
        m_session.setUnpackOnly(false);
        m_host->lockTabs(3);
        if (result == ICloudDone && backup) {
            // The review reads the kinds the download was for; what of them
            // arrived is what it finds.
            registry->setTypeSets(backup, {},
                m_session.access()->typeSetForLastDownload(backup) + backup->downloadedTypes());
            handOver(backup, true);
        } else if (result == ICloudFailed) {
            JxMessageBox::ask(window(), JxMessageBox::iconWarning, productName(),
                tr("The downloaded part of this iCloud backup could not be unpacked. Resume the download or "
                   "delete it and download it again."),
                JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, [](int) { });
        }
        showList();
        return;
    }

    // Once extraction has begun, the download itself was complete enough to go on with, and
    // another try at fetching is not offered.
    if (result == ICloudFailed && !extractionStarted) {
        if (m_session.retryCount() < 3) {
            const auto decide = [this, backup](int chosen) {
                if (chosen == ICloudContinue) {
                    m_session.setRetryCount(m_session.retryCount() + 1);
                    // The worker that failed ends on its own; the new one
                    // starts once it has.
                    if (ThreadLoadiCloud* old = m_session.worker()) {
                        // Cut off first, so that late signals of the old worker no longer reach
                        // the page, then dropped, because startiCloudDownload() refuses to start
                        // while the session still holds a worker.
                        disconnect(old, nullptr, this, nullptr);
                        m_session.dropWorker();
                    }
                    startiCloudDownload(backup);
                    return;
                }
                m_session.setRetryCount(0);
                m_host->lockTabs(3);
                showList();
            };
            // Any answer the worker brings along was already given while it was running, so the
            // user is not asked twice. Until decide() runs, the tabs stay locked and the retry
            // count stays as it is.
            if (answer == ICloudNotAsked)
                askDownloadIncomplete(m_session.worker() && m_session.worker()->canExtract(), decide);
            else
                decide(answer);
            return;
        }
        // Reached with the count at 3, after three further tries. The method goes on below this
        // message: the count is reset, the tabs are released and the list is shown.
        JxMessageBox::ask(window(), JxMessageBox::iconInformation, productName(),
            tr("Download iCloud backup files failed, please try another mode to recover."),
            JxMessageBox::Ok | JxMessageBox::Cancel, JxMessageBox::Ok, JxMessageBox::Cancel, this,
            [this](int chosen) {
                if (chosen != JxMessageBox::Ok)
                    return;
                emit wantsDevicePage();
                m_host->lockTabs(3);
                m_host->showDevicePage();
            });
    }
    // Every result that has not returned above ends here, a stopped run included; only a finished
    // one is handed over.
    m_session.setRetryCount(0);
    if (result == ICloudDone && backup)
        handOver(backup, false);
    m_host->lockTabs(3);
    showList();
}

void ICloudPage::sessionEnded(DeviceBackup* backup)
{
    // The service forgot the session (it restarted, or the sign-in ran out):
    // the page must stop looking signed in, say so, and go on with the
    // download once the user has signed in again.
    m_session.sessionEnded(backup);
    m_host->lockTabs(3);
    onBackToiCloudPage();
    // Order matters: going back to the account page has just cleared the field, and filling it
    // runs oniCloudAccountChanged(), which hides the frame. The notice is therefore set and shown
    // after it.
    ui->leAppleID->setText(m_appleId);
    m_nVerifyState = SessionEnded;
    updateLblVerify();
    ui->lbliCloudVerifyWatePic->hide();
    ui->frmVerifyiCloud->show();
    // The Apple ID is filled in already, so only the password is left to type.
    ui->leApplePassword->setFocus();
    JxMessageBox::ask(window(), JxMessageBox::iconInformation, productName(),
        tr("The iCloud session has ended (the iCloud server may have restarted). Sign in again, and the download "
           "goes on from where it stopped."),
        JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, [](int) { });
}

void ICloudPage::showList()
{
    // While the notice about missing space is open the page stays where it is; the notice brings
    // up the list itself when it is closed.
    if (!m_bSpaceWarningShown)
        ui->stackedFromiCloud->setCurrentWidget(ui->pageFromiCloudBackupInfo);
}

void ICloudPage::oniCloudDownloadNetworkError(int* target)
{
    ThreadLoadiCloud* worker = m_session.worker();
    if (!worker || !target)
        return;
    // The worker waits for the number behind target. The guard turns null when the worker is
    // destroyed, so the answer is written through wakeUp() only while the worker exists. The box
    // is remembered so that the end of the worker can close it.
    QPointer<ThreadLoadiCloud> guard(worker);
    m_pWorkerQuestion = askDownloadIncomplete(worker->canExtract(), [guard, target](int answer) {
        // The worker stops waiting when it is stopped; an answer after its
        // end has nobody to go to.
        if (guard)
            guard->wakeUp(target, answer);
    });
}

QWidget* ICloudPage::askDownloadIncomplete(bool extractable, std::function<void(int)> done)
{
    QMap<int, QString> custom;
    QMap<int, QDialogButtonBox::StandardButton> standard;
    QList<int> order;
    QString text;
    custom.insert(ICloudContinue, tr("Continue"));
    order << ICloudContinue;
    if (extractable) {
        text = tr("iCloud backup file downloading incomplete. Please check your network connection. You can choose "
                  "to continue downloading or scan the downloaded part.");
        custom.insert(ICloudScanDownloaded, tr("Scan Downloads"));
        // With three choices the stop is the standard Cancel button; with two it is a button of
        // its own labelled "Stop". Both carry the same id, so callers need not tell them apart.
        standard.insert(ICloudStopAnswer, QDialogButtonBox::Cancel);
        order << ICloudScanDownloaded << ICloudStopAnswer;
    } else {
        text = tr("iCloud backup file downloading incomplete. Please check your network connection. You can choose "
                  "to continue downloading or stop.");
        custom.insert(ICloudStopAnswer, tr("Stop"));
        order << ICloudStopAnswer;
    }
    return DlgExtendMsgBox::ask(window(), productName(), text, custom, standard, order,
        ICloudContinue, ICloudStopAnswer, QString(), this, [done](int id, bool) {
            // Whatever else comes back, as from closing the box, counts as stop, so done() gets
            // one of three answers.
            done(id == ICloudContinue || id == ICloudScanDownloaded ? id : int(ICloudStopAnswer));
        });
}

void ICloudPage::onStopDownloadiCloudBackup()
{
    ThreadLoadiCloud* worker = m_session.worker();
    if (!worker)
        return;
    // Held while the user decides, so that no more is fetched for a download that may be given up.
    // Each answer has to end the pause, by stopping or by resuming.
    worker->pause();
    if (QMovie* movie = m_host->downloadMovie())
        movie->stop();
    const bool extractable = worker->canExtract();
    QMap<int, QString> custom;
    QMap<int, QDialogButtonBox::StandardButton> standard;
    QList<int> order;
    // The id 7 belongs to this box alone: it marks the "Stop" button and the default choice, and
    // the callback compares with it.
    custom.insert(7, tr("Stop"));
    order << 7;
    if (extractable) {
        custom.insert(ICloudScanDownloaded, tr("Scan Downloads"));
        order << ICloudScanDownloaded;
    }
    standard.insert(QDialogButtonBox::Cancel, QDialogButtonBox::Cancel);
    order << QDialogButtonBox::Cancel;
    const QString text = extractable
        ? tr("Downloading iCloud backup files. You can choose to stop the current downloading or scan the downloaded "
             "parts.")
        : tr("Downloading iCloud backup files. Are you sure to stop?");
    QPointer<ThreadLoadiCloud> guard(worker);
    DlgExtendMsgBox::ask(window(), productName(), text, custom, standard, order, 7, QDialogButtonBox::Cancel,
        QString(), this, [this, guard](int id, bool) {
            // The worker may have ended or been replaced while the box was open; the answer was
            // meant for that one and must not stop another.
            if (!guard || guard != m_session.worker())
                return;
            // Has to be set before stop(), so that the worker already knows when it stops that the
            // downloaded part is to be extracted.
            if (id == ICloudScanDownloaded)
                guard->setExtractDownloadedPart();
            if (id == 7 || id == ICloudScanDownloaded) {
                guard->stop();
                ui->btnDownloadiCloudStop->setEnabled(false);
                ui->lblDownloadiCloudStateInfo->setText(tr("Stopping, please wait..."));
                return;
            }
            // Cancel and closing the box both come here: the download goes on, and so does its
            // picture.
            guard->resume();
            if (QMovie* movie = m_host->downloadMovie())
                movie->start();
        });
}

void ICloudPage::onStopiCloudExtract()
{
    ThreadLoadiCloud* worker = m_session.worker();
    if (!worker)
        return;
    // Paused for the length of the question as in onStopDownloadiCloudBackup(), and the answer is
    // likewise dropped if the worker is no longer the present one.
    worker->pause();
    QPointer<ThreadLoadiCloud> guard(worker);
    JxMessageBox::ask(window(), JxMessageBox::iconQuestion, productName(), tr("Are you sure you want to stop analyzing?"),
        JxMessageBox::Yes | JxMessageBox::No, JxMessageBox::Yes, JxMessageBox::Cancel, this,
        [this, guard](int answer) {
            if (!guard || guard != m_session.worker())
                return;
            if (answer == JxMessageBox::Yes) {
                guard->stop();
                // Marks the stop for retranslateProgress(), which otherwise would write the
                // analyzing text again; the next start enables the button.
                ui->btniCloudExtractStop->setEnabled(false);
                ui->lbliCloudExtractStateInfo->setText(tr("Stopping, please wait..."));
            } else {
                guard->resume();
            }
        });
}
