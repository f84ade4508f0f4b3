/*
 * Pictures go from file to screen in two stages. loadCurrent() turns the current position into a
 * file item and has readPicture() decode it in the background; the completion step keeps the
 * result in m_loaded, unturned, and render() derives from it the turned and fitted m_shown that
 * the view paints. Quarter turns repeat just the second stage, so no file is read again. The view
 * borrows m_shown, so it must be given another pointer, or null, before that image is deleted.
 * Source, index map, media roots and protection have to be set before setCurrentIndex(), which
 * starts a read with whatever is set then.
 */
#include "dlgPreviewImage.h"

#include "CCommonUtils.h"
#include "ConfinedPath.h"
#include "JxResourceMgr.h"
#include "Log.h"
#include "PhotoExif.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqFileItem.h"

#include <QEvent>
#include <memory>
#include <utility>
#include <QHBoxLayout>
#include <QPainter>
#include <QSpacerItem>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

FrmPreviewImage::FrmPreviewImage(QWidget* parent) : QFrame(parent) {}

QSize FrmPreviewImage::sizeHint() const
{
    // The dialog takes its fixed size from its contents; give the picture room.
    const double zoom = JxResourceMgr::getZoomDPI();
    // loadCurrent() also takes this as the least view size when it chooses how large to decode.
    return QSize(int(640 * zoom), int(480 * zoom));
}

void FrmPreviewImage::setImage(QImage* image)
{
    // The pointer is kept, not the pixels, so the caller must keep the image alive until it sets
    // another one or null.
    m_image = image;
    update();
}

void FrmPreviewImage::setNote(const QString& note)
{
    m_note = note;
    update();
}

void FrmPreviewImage::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!m_image) {
        if (m_note.isEmpty())
            return;
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap, m_note);
        return;
    }
    QPainter p(this);
    // Centres the picture without scaling it: 360 by 480 in a 640 by 480 view starts at x = 140, y
    // = 0. A larger picture would get a negative offset and lose its edges evenly.
    const QRect r((width() - m_image->width()) / 2, (height() - m_image->height()) / 2,
                  m_image->width(), m_image->height());
    p.drawImage(r, *m_image);
}

dlgPreviewImage::dlgPreviewImage(QWidget* parent) : JxDialogBase(parent, {}, false)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("dlgPreviewImage"));
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("layoutPreviewImageDialog"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("jxDialogExClient"));
    outer->addWidget(client);
    auto* v = new QVBoxLayout(client);
    v->setObjectName(QStringLiteral("verticalLayout"));
    v->setSpacing(0);
    v->setContentsMargins(0, 0, 0, 0);

    auto* container = new QFrame(client);
    container->setObjectName(QStringLiteral("frmPreviewImageContainer"));
    auto* cl = new QVBoxLayout(container);
    cl->setObjectName(QStringLiteral("layoutPreviewImageContainerFrame"));
    cl->setSpacing(0);
    cl->setContentsMargins(0, 0, 0, 0);
    frmPreviewImage = new FrmPreviewImage(container);
    frmPreviewImage->setObjectName(QStringLiteral("frmPreviewImage"));
    cl->addWidget(frmPreviewImage);
    v->addWidget(container, 1);

    auto* buttons = new QFrame(client);
    buttons->setObjectName(QStringLiteral("frmPreviewImageButton"));
    auto* bl = new QHBoxLayout(buttons);
    bl->setObjectName(QStringLiteral("layoutPreviewImageButtonFrame"));
    bl->setSpacing(0);
    bl->setContentsMargins(0, 0, 0, 0);
    // This stretch and its twin after the last button share the spare width, which keeps the four
    // buttons centred.
    bl->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto makeButton = [buttons, bl](const char* name) {
        auto* b = new QToolButton(buttons);
        b->setObjectName(QLatin1String(name));
        bl->addWidget(b);
        return b;
    };
    btnPrev = makeButton("btnPrev");
    btnPrev->setShortcut(QKeySequence(QStringLiteral("Left")));
    btnNext = makeButton("btnNext");
    btnNext->setShortcut(QKeySequence(QStringLiteral("Right")));
    btnRotateLeft = makeButton("btnRotateLeft");
    btnRotateRight = makeButton("btnRotateRight");
    bl->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    v->addWidget(buttons);

    // Has to come after the view and all four buttons exist, since it uses their pointers
    // unchecked.
    retranslateUi();
    connect(btnPrev, &QToolButton::clicked, this, &dlgPreviewImage::gotoPrev);
    connect(btnNext, &QToolButton::clicked, this, &dlgPreviewImage::gotoNext);
    connect(btnRotateLeft, &QToolButton::clicked, this, &dlgPreviewImage::rotateLeft);
    connect(btnRotateRight, &QToolButton::clicked, this, &dlgPreviewImage::rotateRight);
    postCreateDerivedDialog(true, false, nullptr);
}

dlgPreviewImage::~dlgPreviewImage()
{
    // The view is a child widget and outlives this body, so it must let go of m_shown before the
    // image is deleted.
    frmPreviewImage->setImage(nullptr);
    delete m_loaded;
    delete m_shown;
}

void dlgPreviewImage::retranslateUi()
{
    setWindowTitle(tr("Photo Viewer"));
    btnPrev->setToolTip(tr("Previous"));
    btnNext->setToolTip(tr("Next"));
    btnRotateLeft->setToolTip(tr("Rotate Counterclockwise"));
    btnRotateRight->setToolTip(tr("Rotate Clockwise"));
    // The note's text is in the old language, so it is chosen again from the state: a note that is
    // set while nothing loads can only be the unreadable one, and an empty note stays empty.
    if (m_loading)
        frmPreviewImage->setNote(tr("Loading the picture..."));
    else if (!frmPreviewImage->note().isEmpty())
        frmPreviewImage->setNote(unreadableNote());
}

void dlgPreviewImage::changeEvent(QEvent* event)
{
    JxDialogBase::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        Log("I18N:Preview", 1, " Before ui update");
        retranslateUi();
        Log("I18N:Preview", 1, " After ui update");
    }
}

void dlgPreviewImage::setSource(VqData* data, VqBackup* backup)
{
    // Both pointers are borrowed: the dialog does not delete them, and each later move to another
    // picture uses them again.
    m_data = data;
    m_backup = backup;
}

void dlgPreviewImage::setCurrentIndex(int position)
{
    m_current = position;
    loadCurrent();
}

namespace {

// Result handed from the background read to the dialog. A null image means the picture could not
// be read; rotation is in clockwise degrees and is not yet applied to the image.
struct Picture {
    QImage image;
    int rotation = 0;
};

// Runs off the interface thread: the file may first have to be decrypted
// from the backup, and a camera's picture takes long to decode. The picture
// comes back no larger than `box` on either side (the view's longer side,
// so a quarter turn still fills it), which keeps turning it cheap.
Picture readPicture(const QString& path, const std::shared_ptr<VqBackup::FileMaker>& maker, const QStringList& roots,
                    bool protect, int storedRotation, const QSize& box)
{
    Picture out;
    if (maker && maker->names(path))
        maker->make(path);  // a file that could not be written is not readable below
    // The backup's data (or a link inside the backup) may point outside
    // the scan: such a picture is not opened.
    if (confinedPath(path, roots, PathRoots::Want::RegularFile).isEmpty())
        return out;
    // The EXIF read and the decoding must both stay between the two protectMediaFile() calls; a
    // return added between them would skip the second call.
    if (protect)
        CCommonUtils::protectMediaFile(path, false);
    out.rotation = storedRotation;
    // A negative angle means that none is stored. A stored 0 counts as an answer and keeps EXIF
    // from being asked.
    if (out.rotation < 0) {
        PhotoExif exif;
        out.rotation = exif.loadFromFile(path) ? exif.getRotateAngle() : 0;
    }
    CCommonUtils::imageSafeLoad(out.image, path);
    if (protect)
        CCommonUtils::protectMediaFile(path, true);
    // Pictures are only ever shrunk here; one that already fits the box keeps its size.
    if (!out.image.isNull() && !box.isEmpty() && (out.image.width() > box.width() || out.image.height() > box.height()))
        out.image = out.image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return out;
}

} // namespace

void dlgPreviewImage::loadCurrent()
{
    btnPrev->setEnabled(m_current != 0);
    // With five pictures the last position is 4, and 4 + 1 < 5 fails, so Next goes off there.
    btnNext->setEnabled(m_current + 1 < m_imageMap.size());
    // The picture of the previous position goes at once: until the new one
    // is read the view shows none rather than the wrong one.
    showNothing();
    m_load = AsyncHandle();  // a picture still being read for another position is dropped
    // Positions count through the map, which gives the row in m_data. A missing row item and one
    // that is not a file both end in the branch below.
    const int row = m_imageMap.value(m_current, 0);
    auto* file = m_data ? dynamic_cast<VqFileItem*>(m_data->at(row, true)) : nullptr;
    if (!file) {
        m_loading = false;
        frmPreviewImage->setNote(unreadableNote());
        // Sent before setCurrentIndex() returns, unlike the signal of a background read, so
        // listeners must be connected beforehand.
        emit pictureLoaded(m_current, false);
        return;
    }
    const QString path = file->filePath();
    int stored = -1;
    // On failure the angle is put back to -1, whatever the call left in it, so that readPicture()
    // turns to EXIF.
    if (!(m_backup && m_backup->getPhotoRotateAngle(path, stored)))
        stored = -1;
    // Before the dialog is first laid out the view may not have its size yet.
    const QSize view = frmPreviewImage->size().expandedTo(frmPreviewImage->sizeHint());
    // For a 640 by 480 view the box is 640 by 640: a 3000 by 4000 photo arrives as 480 by 640 and,
    // turned by 90 degrees, fills the view exactly.
    const int side = qMax(view.width(), view.height());
    const int position = m_current;
    m_loading = true;
    frmPreviewImage->setNote(tr("Loading the picture..."));
    // The reading step works on copies and touches no member of the dialog; everything that
    // changes members or widgets belongs in the completion step.
    m_load = Async::run(
        this,
        [path, maker = m_backup ? m_backup->fileMaker() : nullptr, roots = m_mediaRoots, protect = m_protectMedia,
         stored, side](const StopToken&) { return readPicture(path, maker, roots, protect, stored, QSize(side, side)); },
        [this, position](Picture picture) {
            // Cleared before the signal, so a listener already sees isLoading() as false. The
            // rotation must likewise be set before render(), which reads it.
            m_loading = false;
            m_rotation = picture.rotation;
            delete m_loaded;
            m_loaded = picture.image.isNull() ? nullptr : new QImage(std::move(picture.image));
            const bool shown = render();
            frmPreviewImage->setNote(shown ? QString() : unreadableNote());
            emit pictureLoaded(position, shown);
        });
}

QString dlgPreviewImage::unreadableNote()
{
    return tr("The file cannot be previewed, please recover to view it.");
}

void dlgPreviewImage::showNothing()
{
    frmPreviewImage->setImage(nullptr);
    delete m_shown;
    m_shown = nullptr;
    delete m_loaded;
    m_loaded = nullptr;
    m_rotation = 0;
}

bool dlgPreviewImage::render()
{
    // Each call starts again from m_loaded, so repeated turns do not add up resampling losses. On
    // a false return m_shown and the view are left as they were.
    if (!m_loaded || m_loaded->isNull())
        return false;
    QTransform t;
    t.rotate(m_rotation);
    QImage img = m_loaded->transformed(t, Qt::SmoothTransformation);
    if (img.isNull())
        return false;
    const QSize view = frmPreviewImage->size();
    // Fitting comes after turning because a quarter turn swaps the sides: 640 by 480 becomes 480
    // by 640, which a 640 by 480 view shows as 360 by 480.
    if (img.width() > view.width() || img.height() > view.height()) {
        img = img.scaled(view, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (img.isNull())
            return false;
    }
    // The view gets the new image before the old one is deleted, so it does not hold a dangling
    // pointer.
    QImage* old = m_shown;
    m_shown = new QImage(img);
    frmPreviewImage->setImage(m_shown);
    delete old;
    return true;
}

void dlgPreviewImage::gotoPrev()
{
    // At the first position the index stays put and the same picture is read again.
    if (m_current > 0)
        --m_current;
    loadCurrent();
}

void dlgPreviewImage::gotoNext()
{
    if (m_current + 1 < m_imageMap.size())
        ++m_current;
    loadCurrent();
}

void dlgPreviewImage::rotateLeft()
{
    // Keeps a quarter-turn angle within 0 to 270: 0 goes to 270, and 270 to 180.
    m_rotation = m_rotation == 0 ? 270 : m_rotation - 90;
    render();
}

void dlgPreviewImage::rotateRight()
{
    m_rotation = m_rotation == 270 ? 0 : m_rotation + 90;
    // Without a loaded picture this draws nothing; an angle changed during a read is replaced by
    // that picture's own when the read completes.
    render();
}
