#pragma once
// Photo viewer of the thumbnail grid: the images of the current list one at a
// time, with previous/next (also Left/Right keys) and quarter turns; each
// picture is turned by its stored or EXIF rotation and fitted into the view.

#include "AsyncTask.h"
#include "JxDialogBase.h"

#include <QFrame>
#include <QMap>

class QToolButton;
class VqBackup;
class VqData;

class FrmPreviewImage : public QFrame {
    Q_OBJECT
public:
    explicit FrmPreviewImage(QWidget* parent = nullptr);
    void setImage(QImage* image);
    QImage* image() const { return m_image; }
    // Said in the middle of the view while no picture shows.
    void setNote(const QString& note);
    QString note() const { return m_note; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage* m_image = nullptr; // not owned
    QString m_note;
};

class dlgPreviewImage : public JxDialogBase {
    Q_OBJECT
public:
    explicit dlgPreviewImage(QWidget* parent = nullptr);
    ~dlgPreviewImage() override;

    void setProtectMedia(bool protect) { m_protectMedia = protect; }
    // Pictures are opened only inside these folders (none: no picture).
    void setMediaRoots(const QStringList& roots) { m_mediaRoots = roots; }
    void setSource(VqData* data, VqBackup* backup);
    void setImageMap(const QMap<int, int>& map) { m_imageMap = map; }
    void setCurrentIndex(int position);

    int currentPosition() const { return m_current; }
    // A picture is being read (decrypted, decoded) off the interface thread.
    bool isLoading() const { return m_loading; }
    int rotation() const { return m_rotation; }
    const QImage* shownImage() const { return m_shown; }
    FrmPreviewImage* view() const { return frmPreviewImage; }

signals:
    // The picture of `position` was read: shown, or not readable.
    void pictureLoaded(int position, bool shown);

public slots:
    void gotoPrev();
    void gotoNext();
    void rotateLeft();
    void rotateRight();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
    void loadCurrent();
    void showNothing();
    static QString unreadableNote();
    bool render();

    bool m_protectMedia = false;
    QStringList m_mediaRoots;
    VqData* m_data = nullptr;
    VqBackup* m_backup = nullptr;
    QMap<int, int> m_imageMap;
    int m_current = -1;
    QImage* m_loaded = nullptr;
    int m_rotation = 0;
    QImage* m_shown = nullptr;
    bool m_loading = false;
    AsyncHandle m_load;

    FrmPreviewImage* frmPreviewImage = nullptr;
    QToolButton* btnPrev = nullptr;
    QToolButton* btnNext = nullptr;
    QToolButton* btnRotateLeft = nullptr;
    QToolButton* btnRotateRight = nullptr;
};
