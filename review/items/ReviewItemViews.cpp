#include "ReviewItemViews.h"

#include <QCoreApplication>
#include "ReviewSession.h"
#include "ui_frmRecoverReview.h"

#include "AsyncTask.h"
#include "CheckBoxHeaderView.h"
#include "ConfinedPath.h"
#include "FrmDataInvalidTip.h"
#include "ReviewRoles.h"
#include "ThreadLoadThumbnail.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqFileItem.h"
#include "VqFileItemDelegate.h"
#include "VqTableDelegate.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QTableView>

namespace {
// How long the end of the screen waits for searches and loaders together.
} // namespace

ReviewItemViews::ReviewItemViews(Ui::frmRecoverReview* ui, QObject* parent)
    : QObject(parent), ui(ui)
{
    m_pHeader = new CheckBoxHeaderView(Qt::Horizontal, ui->tblData);
    m_pHeader->setCheckSection(0);
    m_pHeader->setSortIndicatorShown(true);
    m_pHeader->setSectionsClickable(true);
    m_pHeader->setStretchLastSection(true);
    m_pHeader->setHighlightSections(false);
    ui->tblData->verticalHeader()->setProperty("customHeight", true);
    ui->tblData->setHorizontalHeader(m_pHeader);
    // The view sorts through the header only while sorting is switched on
    // after the header is in place.
    ui->tblData->setSortingEnabled(false);
    ui->tblData->setSortingEnabled(true);
    m_pTableDelegate = new VqTableDelegate(parent);
    ui->tblData->setItemDelegate(m_pTableDelegate);

    m_pFileDelegate = new VqFileItemDelegate(ui->lstData);
    m_pFileDelegate->setViewportCorrect(-5);
    m_pFileDelegate->setItemSize(120, 150);
    m_pFileDelegate->setItemPadding(QStringLiteral("12,5"));
    m_pFileDelegate->setThumbnailSize(m_nThumbWidth, m_nThumbHeight);
    ui->lstData->setItemDelegate(m_pFileDelegate);
    ui->lstData->setMouseTracking(true);
    ui->lstData->viewport()->setAttribute(Qt::WA_Hover);
    ui->lstData->setUniformItemSizes(true);
    connect(ui->lstData, &QListWidget::itemSelectionChanged, this, &ReviewItemViews::gridSelectionChanged);


    // Above the data pages, in the layout: a shown tip takes its own room.
    m_pDataInvalidTip = new FrmDataInvalidTip(ui->frmMainRight);
    m_pDataInvalidTip->hide();
    ui->layoutMainRightFrame->insertWidget(0, m_pDataInvalidTip);
}

ReviewItemViews::~ReviewItemViews()
{
    qDeleteAll(m_defaultImages);
}

void ReviewItemViews::start(const QString& workFolder, const QString& backupFolder, bool restoreMode,
                            bool protectMedia, QWidget* parentWindow)
{
    // Checks wait for the end of loading.
    m_pFileDelegate->m_interactive = false;
    m_pFileDelegate->setRestoreMode(restoreMode);
    m_pFileDelegate->setProtectMedia(protectMedia);
    m_pFileDelegate->setParentWindow(parentWindow);
    // Files of the scan are read from its working folder (decrypted or
    // extracted copies) and from the backup folder it reads; a path the
    // backup's data points anywhere else is not opened.
    m_mediaRoots.clear();
    if (!workFolder.isEmpty())
        m_mediaRoots << workFolder;
    if (!backupFolder.isEmpty())
        m_mediaRoots << backupFolder;
    m_pFileDelegate->setMediaRoots(m_mediaRoots);
    m_pDataInvalidTip->resetShown();
    m_pDataInvalidTip->hide();
}

void ReviewItemViews::setInteractive(bool on)
{
    m_pFileDelegate->m_interactive = on;
}

// ------------------------------------------------------- default pictures

void ReviewItemViews::setThumbnailSize(int width, int height)
{
    m_nThumbWidth = width;
    m_nThumbHeight = height;
    m_pFileDelegate->setThumbnailSize(m_nThumbWidth, m_nThumbHeight);
}

void ReviewItemViews::setDefaultPicture(const QString& key, const QString& path)
{
    m_defaultPictures.insert(key, path);
    // Rows keep the old picture's address, so the old one stays alive.
}

QImage* ReviewItemViews::defaultThumbnail(VqFileItem* item)
{
    if (!item)
        return nullptr;
    QString key;
    switch (item->fileType()) {
    case VqFileItem::Photo: key = QStringLiteral("defaultPhotoImg"); break;
    case VqFileItem::Video: key = QStringLiteral("defaultVideo"); break;
    case VqFileItem::Audio: key = QStringLiteral("defaultAudio"); break;
    case VqFileItem::Folder: key = QStringLiteral("defaultFolderImg"); break;
    case VqFileItem::VCard: key = QStringLiteral("defaultVCFImg"); break;
    default: {
        key = QStringLiteral("defaultOther");
        const QString suffix = QFileInfo(item->value(0)).suffix().toLower();
        if (suffix.contains(QLatin1String("doc")))
            key = QStringLiteral("defaultDocImg");
        if (suffix.contains(QLatin1String("xls")))
            key = QStringLiteral("defaultExcelImg");
        if (suffix.contains(QLatin1String("pdf")))
            key = QStringLiteral("defaultPDFImg");
        break;
    }
    }
    const QString path = m_defaultPictures.value(key);
    const QString cacheKey = key + QLatin1Char('|') + path;
    auto it = m_defaultImages.constFind(cacheKey);
    if (it != m_defaultImages.constEnd())
        return it.value();
    QImage* image = path.isEmpty()
        ? nullptr
        : ThreadLoadThumbnail::loadScaledImage(path, false, m_nThumbWidth, m_nThumbHeight, 0, nullptr);
    m_defaultImages.insert(cacheKey, image);
    return image;
}

// ------------------------------------------------------------ the grid

void ReviewItemViews::listFiles(VqData* data, VqBackup* store, bool protectMedia)
{
    retireLoader();
    disconnect(ui->lstData, &QListWidget::itemSelectionChanged, this, &ReviewItemViews::gridSelectionChanged);
    ui->lstData->clear();
    ui->lstData->setMovement(QListView::Static);
    m_pFileDelegate->setSource(data, store);

    VqAbstractItem* selected = data->selectedItem();
    QListWidgetItem* remembered = nullptr;
    QList<VqFileItem*> files;
    const int n = data->count(1);
    // Only sorts the rows: the loader itself refuses ".." steps as well.
    const PathRoots confined(m_mediaRoots, PathRoots::ParentSteps::Resolve);
    ui->lstData->setUpdatesEnabled(false);
    for (int c = 0; c < n; ++c) {
        auto* row = dynamic_cast<VqFileItem*>(data->at(c, true));
        if (!row)
            continue;
        row->setThumbnailDefault(defaultThumbnail(row));
        auto* item = new QListWidgetItem(row->value(0));
        // The caption may be shortened; the whole name is a hover away.
        item->setToolTip(row->value(0));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setData(ItemIndexRole, c);
        item->setData(DeletedRole, row->flag(ItemDeleted));
        item->setData(ThumbnailRole, qint64(quintptr(row->thumbnail())));
        item->setCheckState(row->isFolder() ? data->getFolderItemCheckState(row)
                                            : (row->flag(ItemChecked) ? Qt::Checked : Qt::Unchecked));
        ui->lstData->addItem(item);
        m_listedItems << item;
        // A file the backup's data places outside the scan's folders is
        // shown by name only; its picture is never read.
        // A file an encrypted backup's scan left to be made on demand is
        // looked at by the loader once it is there.
        const auto there = [&](const QString& path) {
            return confined.contains(path, PathRoots::Want::RegularFile) || (store && store->isMadeOnDemand(path));
        };
        const bool readable = row->isFolder()
            || (there(row->filePath()) && (row->thumbFilePath().isEmpty() || there(row->thumbFilePath())));
        files << (readable ? row : nullptr);
        if (row == selected)
            remembered = item;
    }
    ui->lstData->setUpdatesEnabled(true);
    if (remembered) {
        remembered->setSelected(true);
        ui->lstData->setCurrentItem(remembered, QItemSelectionModel::NoUpdate);
        ui->lstData->scrollToItem(remembered);
    }
    connect(ui->lstData, &QListWidget::itemSelectionChanged, this, &ReviewItemViews::gridSelectionChanged);
    startLoader(files, store, protectMedia);
    ui->stackedDataList->setCurrentWidget(ui->pageDataList);
}

void ReviewItemViews::startLoader(const QList<VqFileItem*>& items, VqBackup* store, bool protectMedia)
{
    ++m_nThumbGeneration;
    m_pThumbLoader = new ThreadLoadThumbnail(parent(), m_nThumbGeneration);
    m_pThumbLoader->setThumbnailSize(m_nThumbWidth, m_nThumbHeight);
    m_pThumbLoader->setProtectMedia(protectMedia);
    m_pThumbLoader->setBackup(store);
    m_pThumbLoader->setMediaRoots(m_mediaRoots);
    connect(m_pThumbLoader, &ThreadLoadThumbnail::signalUpdateThumbnail, this, &ReviewItemViews::onLoaderThumbnail);
    m_pThumbLoader->setItems(items);
    m_pThumbLoader->start();
    m_pFileDelegate->setThumbnailLoader(m_pThumbLoader);
}

void ReviewItemViews::onLoaderThumbnail(int pos, QImage* image, int generation)
{
    updateThumbnail(sender(), pos, image, generation);
}

void ReviewItemViews::updateThumbnail(const QObject* from, int pos, QImage* image, int generation)
{
    if (!m_pThumbLoader || from != m_pThumbLoader || generation != m_nThumbGeneration)
        return;
    if (pos < 0 || pos >= m_listedItems.size())
        return;
    QListWidgetItem* item = m_listedItems.at(pos);
    if (!item || ui->lstData->row(item) < 0)
        return;
    item->setData(ThumbnailRole, qint64(quintptr(image)));
}

void ReviewItemViews::retireLoader()
{
    if (m_pThumbLoader) {
        // The loader ends within one picture and, once stopped, writes into
        // nothing of the screen; it is deleted once it has ended, so the
        // screen never waits for it. Its late results are not taken.
        disconnect(m_pThumbLoader, nullptr, this, nullptr);
        m_pThumbLoader->stop();
        connect(m_pThumbLoader, &ThreadLoadThumbnail::finished, m_pThumbLoader, &QObject::deleteLater);
        if (!m_pThumbLoader->isRunning())
            m_pThumbLoader->deleteLater();
        m_retiredLoaders.removeAll(QPointer<ThreadLoadThumbnail>());
        m_retiredLoaders << m_pThumbLoader;
        m_pThumbLoader = nullptr;
    }
    m_pFileDelegate->setThumbnailLoader(nullptr);
    m_listedItems.clear();
}

void ReviewItemViews::clearList()
{
    retireLoader();
    ui->lstData->clear();
    m_pFileDelegate->setSource(nullptr, nullptr);
}

bool ReviewItemViews::isBusy() const
{
    for (const QPointer<ThreadLoadThumbnail>& loader : m_retiredLoaders)
        if (loader && loader->isRunning())
            return true;
    return false;
}

void ReviewItemViews::waitForEnd(std::shared_ptr<VqBackup> store)
{
    retireLoader();
    // Searches are never waited for either: a running one holds the store
    // it reads until it has ended, and its answer is dropped with the search.
    Q_UNUSED(store)
    // Loaders are never waited for: their work reads only its own copies
    // and ends alone.
    for (const QPointer<ThreadLoadThumbnail>& loader : qAsConst(m_retiredLoaders))
        delete loader.data();
    m_retiredLoaders.clear();
}
