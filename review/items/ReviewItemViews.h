#pragma once
// The item views of the review's data page: the table's header and delegate,
// the thumbnail grid (its delegate, default pictures, listed items and the
// thumbnail loader), the folders media files may be read from, the thread
// background searches run on and the data-invalid tip. The screen keeps the
// kind shown and the models; this class owns the views' state and the
// loaders' lifetimes: a replaced loader is stopped and retired, and at the
// end every loader and search gets a bounded time to end, after which it is
// left to end alone with what it still reads kept alive.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class CheckBoxHeaderView;
class FrmDataInvalidTip;
class QImage;
class QListWidgetItem;
class QWidget;
class ThreadLoadThumbnail;
class VqBackup;
class VqData;
class VqFileItem;
class VqFileItemDelegate;
class VqTableDelegate;
namespace Ui {
class frmRecoverReview;
}

class ReviewItemViews : public QObject {
    Q_OBJECT
public:
    // Sets up the header, delegates and tip of the screen's form.
    ReviewItemViews(Ui::frmRecoverReview* ui, QObject* parent);
    ~ReviewItemViews() override;

    CheckBoxHeaderView* header() const { return m_pHeader; }
    VqTableDelegate* tableDelegate() const { return m_pTableDelegate; }
    VqFileItemDelegate* fileDelegate() const { return m_pFileDelegate; }
    FrmDataInvalidTip* dataInvalidTip() const { return m_pDataInvalidTip; }
    // The one thread background searches run on.

    // A review starts: the grid's delegate takes the review's mode, and the
    // scan's files are read only from its working folder and the backup
    // folder it reads.
    void start(const QString& workFolder, const QString& backupFolder, bool restoreMode, bool protectMedia,
               QWidget* parentWindow);
    void setInteractive(bool on);
    QStringList mediaRoots() const { return m_mediaRoots; }

    // ---- thumbnail grid
    int thumbnailWidth() const { return m_nThumbWidth; }
    int thumbnailHeight() const { return m_nThumbHeight; }
    void setThumbnailSize(int width, int height);
    QString defaultPicture(const QString& key) const { return m_defaultPictures.value(key); }
    void setDefaultPicture(const QString& key, const QString& path);
    // The default picture of a file row, by its type and name (owned here).
    QImage* defaultThumbnail(VqFileItem* item);
    // Lists the rows of data in the grid and starts a loader for their
    // pictures; a file outside the media folders is listed by name only.
    void listFiles(VqData* data, VqBackup* store, bool protectMedia);
    // The rows listed in the grid, in the loader's order.
    const QList<QListWidgetItem*>& listedItems() const { return m_listedItems; }
    ThreadLoadThumbnail* loader() const { return m_pThumbLoader; }
    int generation() const { return m_nThumbGeneration; }
    // A picture for listed row pos; taken only from the current loader and
    // of its generation.
    void updateThumbnail(const QObject* from, int pos, QImage* image, int generation);
    // Stops the current loader; it is deleted once it has ended.
    void retireLoader();
    // The grid is emptied and forgets its rows.
    void clearList();

    // Stopped loaders still run (they read only their own copies).
    bool isBusy() const;
    // The screen goes: its loaders are let go without a wait; a search still
    // running holds the store itself and ends alone.
    void waitForEnd(std::shared_ptr<VqBackup> store);

signals:
    // The user's selection in the thumbnail grid changed (not while the grid
    // is filled).
    void gridSelectionChanged();

private slots:
    void onLoaderThumbnail(int pos, QImage* image, int generation);

private:
    void startLoader(const QList<VqFileItem*>& items, VqBackup* store, bool protectMedia);

    Ui::frmRecoverReview* ui;
    CheckBoxHeaderView* m_pHeader = nullptr;
    VqTableDelegate* m_pTableDelegate = nullptr;
    VqFileItemDelegate* m_pFileDelegate = nullptr;
    FrmDataInvalidTip* m_pDataInvalidTip = nullptr;
    ThreadLoadThumbnail* m_pThumbLoader = nullptr;
    QList<QPointer<ThreadLoadThumbnail>> m_retiredLoaders;
    int m_nThumbGeneration = 0;
    QList<QListWidgetItem*> m_listedItems;
    int m_nThumbWidth = 110;
    int m_nThumbHeight = 110;
    // Default pictures of file rows by property name, and their images.
    QHash<QString, QString> m_defaultPictures;
    QHash<QString, QImage*> m_defaultImages;
    QStringList m_mediaRoots;
};
