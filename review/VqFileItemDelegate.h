#pragma once
// Paints one cell of the thumbnail grid (state background, thumbnail, detail
// button, check box, caption) and handles the mouse on it: checking, the
// photo-detail pop-up, tooltips, entering an app folder and the image preview.

#include "DetailInfoDelegate.h"

#include <QItemDelegate>
#include <QPixmap>

class FrmDetailInfo;
class ThreadLoadThumbnail;
class VqBackup;
class VqData;
class VqFileItem;

class VqFileItemDelegate : public QItemDelegate, public DetailInfoDelegate {
    Q_OBJECT
    Q_INTERFACES(DetailInfoDelegate)
public:
    explicit VqFileItemDelegate(QWidget* view);
    ~VqFileItemDelegate() override;

    void setItemSize(int width, int height);
    void setThumbnailSize(int width, int height);
    // Up to four integers "top,right,bottom,left" as in style sheets.
    void setItemPadding(const QString& text);
    void setItemBackground(const QString& path);
    void setDetailInfoTipPicture(const QString& path);
    void setSource(VqData* data, VqBackup* backup);
    void setThumbnailLoader(ThreadLoadThumbnail* loader);
    void setParentWindow(QWidget* window) { m_parentWindow = window; }
    void setRestoreMode(bool restore) { m_restoreMode = restore; }
    void setProtectMedia(bool protect) { m_protectMedia = protect; }
    // Folders the preview may open pictures in (none: no picture).
    void setMediaRoots(const QStringList& roots) { m_mediaRoots = roots; }
    void setViewportCorrect(int value) { m_viewportCorrect = value; }
    int viewportCorrect() const { return m_viewportCorrect; }
    int itemWidth() const { return m_itemWidth; }
    int itemHeight() const { return m_itemHeight; }

    int paddingTop() const { return m_padTop; }
    int paddingRight() const { return m_padRight; }
    int paddingBottom() const { return m_padBottom; }
    int paddingLeft() const { return m_padLeft; }
    FrmDetailInfo* detailInfo() const { return m_detail; }

    // Cell rectangles for an option rectangle (view coordinates).
    QRect cellRect(const QRect& optionRect) const;
    QRect thumbnailRect(const QRect& optionRect) const;
    QRect checkBoxRect(const QStyleOptionViewItem& option) const;
    // The cell's width: the skin's, or what a camera's file name needs.
    int cellWidth() const;
    QRect captionRect(const QStyleOptionViewItem& option) const;
    QRect detailButtonRect(const QRect& optionRect) const;

    // A file name shortened to `width` so that names differing near their
    // end stay apart: the start of the stem, "…", the end of the stem and
    // the whole extension ("IMG…0011.JPG"). A name that fits is unchanged.
    static QString elideFileName(const QString& name, const QFontMetrics& fm, int width);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Mouse events are handled only while true (false while a scan loads).
    bool m_interactive = true;

public slots:
    // Puts the detail pop-up away (the list calls it when the mouse leaves).
    void hideDetailInfo() override;
    void slotSaveItemBackground(int type, QPixmap* im);

signals:
    void sgItemChanged();
    void sgEnterFolder(int nIdx);
    void signalSaveItemBackground(int type, QPixmap* im) const;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    VqFileItem* fileItemAt(const QModelIndex& index) const;
    bool offersDetail(const QModelIndex& index) const;
    const QImage* thumbnailToDraw(const QModelIndex& index) const;
    void placeDetail(const QPoint& p);
    void startPreview(const QModelIndex& index);

    QWidget* m_view;
    int m_itemWidth = 0;
    int m_itemHeight = 0;
    int m_padTop = -1;
    int m_padRight = -1;
    int m_padBottom = -1;
    int m_padLeft = -1;
    QString m_background;
    int m_thumbWidth = 0;
    int m_thumbHeight = 0;
    QPixmap* m_bgCache[3] = {nullptr, nullptr, nullptr};
    QPixmap m_detailPicture;
    QWidget* m_parentWindow = nullptr;
    VqData* m_data = nullptr;
    VqBackup* m_backup = nullptr;
    bool m_protectMedia = false;
    QStringList m_mediaRoots;
    bool m_restoreMode = false;
    int m_viewportCorrect = 0;
    ThreadLoadThumbnail* m_loader = nullptr;
    FrmDetailInfo* m_detail = nullptr;
};
