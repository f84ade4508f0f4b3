// What the review shows by mode: the kinds, the bottom buttons, the tree's
// pictures, the loading animation and the suggestion after a scan.

#include "frmRecoverReview.h"
#include <QPainter>
#include "ui_frmRecoverReview.h"

#include "CCommonUtils.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "ReviewLoadingBar.h"
#include "ThreadLoadData.h"
#include "VqBackup.h"
#include "DataTypeId.h"
#include "VqData.h"

#include <QDate>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeWidget>
#include <QWindow>

namespace {
// Deleted items found in all, between which the other ways are suggested.
const int kFewDeletedMin = 1;
const int kFewDeletedMax = 10;
} // namespace

// Each control follows the session's restore mode: recovery shows Recover and the deleted-only
// filter, restore mode shows Export, Restore and the display-deleted box. Every control is set on
// each call, so the call can be repeated after a mode change.
void frmRecoverReview::updateRestoreModeButtons()
{
    ui->btnRecover->setVisible(!m_session->restoreMode());
    ui->btnExportPC->setVisible(m_session->restoreMode());
    ui->btnRestore->setVisible(m_session->restoreMode());
    ui->checkDisplayDeleted->setVisible(m_session->restoreMode());
    ui->checkOnlyDisplayDeleted->setVisible(!m_session->restoreMode());
}

// Maps a product type to the name put into the skin's device picture pattern: "iPad13,4" gives
// "ipad". Whatever holds neither iPad nor iPod, an empty string included, falls through to
// "iphone".
QString frmRecoverReview::deviceKindName(const QString& productType)
{
    if (productType.contains(QLatin1String("iPad"), Qt::CaseInsensitive))
        return QStringLiteral("ipad");
    if (productType.contains(QLatin1String("iPod"), Qt::CaseInsensitive))
        return QStringLiteral("ipod");
    return QStringLiteral("iphone");
}

// A null icon stands for both a skin without a pattern and a picture that could not be loaded, so
// callers test only isNull().
QIcon frmRecoverReview::treeIcon(const QString& name) const
{
    if (m_skin.treeNodeIcon.isEmpty())
        return QIcon();
    const QPixmap pixmap = CCommonUtils::getPixmapFromString(m_skin.treeNodeIcon.arg(name));
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QIcon frmRecoverReview::deviceTreeIcon(const QString& kindName) const
{
    QIcon icon = treeIcon(kindName);
    if (icon.isNull())
        return icon;
    // The device's picture is a thin outline: the style's own selected look
    // tints it with the selection's colour, where it fades into the row's
    // background (in the dark skin it is gone). Selected, it is drawn in
    // the selected row's text colour instead, as the name beside it.
    const QPixmap normal = icon.pixmap(icon.availableSizes().value(0));
    QPixmap selected(normal.size());
    // With the same pixel ratio on both pixmaps the copy is drawn one to one.
    selected.setDevicePixelRatio(normal.devicePixelRatio());
    // A new pixmap has undefined content; the fill gives it the zero alpha that the tinting below
    // depends on.
    selected.fill(Qt::transparent);
    QPainter painter(&selected);
    painter.drawPixmap(0, 0, normal);
    // SourceIn keeps the alpha already drawn and replaces the colour, so the outline's shape stays
    // and only its tint changes.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter works in logical units while size() counts device pixels; at a ratio of 2 the
    // rectangle is twice as large as needed and is clipped.
    painter.fillRect(QRect(QPoint(0, 0), normal.size()), ui->treeList->palette().color(QPalette::Active, QPalette::HighlightedText));
    painter.end();
    icon.addPixmap(selected, QIcon::Selected);
    return icon;
}

// Keeps the pattern for treeIcon() and sizes the picture column from a sample. If the sample
// cannot be loaded, the pattern is still kept and the tree's sizes stay as they were.
void frmRecoverReview::setTreeNodeIcon(const QString& pattern)
{
    m_skin.treeNodeIcon = pattern;
    const QPixmap sample = CCommonUtils::getPixmapFromString(pattern.arg(0));
    if (sample.isNull())
        return;
    // Logical width plus a margin of 4, then zoomed: a sample 40 pixels wide at ratio 2 gives 20,
    // then 24, and at zoom 1.5 the column is 36.
    const int width = int((sample.width() / sample.devicePixelRatio() + 4) * JxResourceMgr::getZoomDPI());
    ui->treeList->setColumnWidth(1, width);
    ui->treeList->setIconSize(sample.size() / sample.devicePixelRatio());
}

void frmRecoverReview::setTreeGrouTextFontSize(int pointSize)
{
    m_skin.treeGroupTextFontSize = pointSize;
    applyHeadingFonts();
}

// Starts from the tree's own font on each call, so repeated calls do not add up. Without a skin
// size the heading is one step larger, 9 points becoming 10; a font set in pixels reports a point
// size of -1 and grows by one pixel instead.
QFont frmRecoverReview::headingFont() const
{
    // The headings stand out by size alone, as the skin asks.
    QFont font = ui->treeList->font();
    if (m_skin.treeGroupTextFontSize > 0)
        font.setPointSize(m_skin.treeGroupTextFontSize);
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() + 1);
    else
        font.setPixelSize(font.pixelSize() + 1);
    return font;
}

// Touches column 0 of the first top-level item and of its direct children marked DT_Group; an
// empty tree is left alone.
void frmRecoverReview::applyHeadingFonts()
{
    QTreeWidgetItem* root = ui->treeList->topLevelItem(0);
    if (!root)
        return;
    root->setFont(0, headingFont());
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->data(0, Qt::UserRole).toInt() == DT_Group)
            root->child(i)->setFont(0, headingFont());
}

void frmRecoverReview::setDeviceTypePixture(const QString& pattern)
{
    m_skin.deviceTypePicture = pattern;
    updateDevicePicture();
}

// Without results or a pattern the pixmap stays null, which clears the picture of an earlier
// device from the label.
void frmRecoverReview::updateDevicePicture()
{
    QPixmap picture;
    if (m_session->results() && !m_skin.deviceTypePicture.isEmpty())
        picture = CCommonUtils::getPixmapFromString(
            m_skin.deviceTypePicture.arg(deviceKindName(m_session->results()->backupProperty(VqBackup::PropProductType))));
    ui->lblDeviceInfoPix->setPixmap(picture);
}

void frmRecoverReview::setTreeFirstColumnWidth(int width)
{
    m_skin.treeFirstColumnWidth = width;
    // Zero or a negative width is remembered but leaves the column as it is.
    if (width > 0)
        ui->treeList->setColumnWidth(0, width);
}

// Returns an empty path when the skin has no animation or the chosen file does not exist. The
// scale is set to 1 first, so it holds a usable value on the early return too.
QString frmRecoverReview::scanAnimationFile(qreal* scale) const
{
    *scale = 1;
    if (m_skin.gifScanIcon.isEmpty())
        return QString();
    const QString productType = m_session->results() ? m_session->results()->backupProperty(VqBackup::PropProductType) : QString();
    const QString name = ReviewLoadingBar::animationName(m_session->sourceKind() == DeviceSource, m_session->sourceKind() == CloudSource,
                                                         m_session->restoreMode(), productType);
    // The window handle is null until the native window exists; until then the widget's own ratio
    // is used.
    const qreal ratio = windowHandle() ? windowHandle()->devicePixelRatio() : devicePixelRatioF();
    const QString file = ReviewLoadingBar::animationFile(m_skin.gifScanIcon, name, ratio, scale);
    return QFileInfo::exists(file) ? file : QString();
}

void frmRecoverReview::suggestOtherWays()
{
    if (m_session->restoreMode() || !m_session->results())
        return;
    // A missing or non-numeric parameter converts to 0, so the suggestion is off unless the
    // product turns it on.
    if (JxProductInfo::instance()->extendParam(QStringLiteral("isRecommendOtherWayScanning"), QString()).toInt() == 0)
        return;
    int deleted = 0;
    // A kind without data gives null and adds nothing to the sum.
    for (int kind = 0; kind < DT_Count; ++kind)
        if (VqData* data = m_session->results()->getVqData(kind))
            deleted += data->allDeletedCount();
    // Both bounds are included: 1 and 10 deleted items lead to the suggestion, 0 and 11 do not.
    if (deleted < kFewDeletedMin || deleted > kFewDeletedMax)
        return;
    const QString today = QDate::currentDate().toString(QStringLiteral("MMddyyyy"));
    JxSettings* settings = JxSettings::instance();
    if (settings->value(SettingKeys::LastSuggestionDay).trimmed() == today)
        return;
    const QString device = tr("Recover from iOS Device");
    const QString iTunes = tr("Recover from iTunes Backup File");
    const QString iCloud = tr("Recover from iCloud Backup File");
    // The way just used is never suggested: a device scan gets iTunes and iCloud, a cloud scan
    // gets device and iTunes, and other sources keep the defaults, device and iCloud.
    QString first = device;
    QString second = iCloud;
    if (m_session->sourceKind() == DeviceSource) {
        first = iTunes;
        second = iCloud;
    } else if (m_session->sourceKind() == CloudSource) {
        second = iTunes;
    }
    // Stored only once the message is certain to be shown, so a scan that fails a check above does
    // not use up the day's one suggestion.
    settings->setValue(SettingKeys::LastSuggestionDay, today);
    information(tr("The Scanning is finish, you can preview all the existing data and lost data in "
                   "your device.If you don't find the data that you looking for, you can try with other "
                   "ways %1 or %2.")
                    .arg(first, second));
}
