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
    return QSize(int(640 * zoom), int(480 * zoom));
}

void FrmPreviewImage::setImage(QImage* image)
{
    m_image = image;
    update();
}

void FrmPreviewImage::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!m_image)
        return;
    QPainter p(this);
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

    retranslateUi();
    connect(btnPrev, &QToolButton::clicked, this, &dlgPreviewImage::gotoPrev);
    connect(btnNext, &QToolButton::clicked, this, &dlgPreviewImage::gotoNext);
    connect(btnRotateLeft, &QToolButton::clicked, this, &dlgPreviewImage::rotateLeft);
    connect(btnRotateRight, &QToolButton::clicked, this, &dlgPreviewImage::rotateRight);
    postCreateDerivedDialog(true, false, nullptr);
}

dlgPreviewImage::~dlgPreviewImage()
{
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
    m_data = data;
    m_backup = backup;
}

void dlgPreviewImage::setCurrentIndex(int position)
{
    m_current = position;
    loadCurrent();
}

bool dlgPreviewImage::loadCurrent()
{
    const int row = m_imageMap.value(m_current, 0);
    auto* file = m_data ? dynamic_cast<VqFileItem*>(m_data->at(row, true)) : nullptr;
    if (!file)
        return false;
    delete m_loaded;
    m_loaded = new QImage();
    const QString path = file->filePath();
    // Normally made by the thumbnail loader already.
    if (m_backup)
        m_backup->ensureFile(path);
    if (confinedPath(path, m_mediaRoots, PathRoots::Want::RegularFile).isEmpty()) {
        // The backup's data (or a link inside the backup) points outside the
        // scan: shown as unreadable.
        frmPreviewImage->setImage(nullptr);
        delete m_shown;
        m_shown = nullptr;
        btnPrev->setEnabled(m_current != 0);
        btnNext->setEnabled(m_current + 1 < m_imageMap.size());
        return false;
    }
    if (m_protectMedia)
        CCommonUtils::protectMediaFile(path, false);
    m_rotation = 0;
    if (!(m_backup && m_backup->getPhotoRotateAngle(path, m_rotation))) {
        PhotoExif exif;
        m_rotation = exif.loadFromFile(path) ? exif.getRotateAngle() : 0;
    }
    CCommonUtils::imageSafeLoad(*m_loaded, path);
    if (m_protectMedia)
        CCommonUtils::protectMediaFile(path, true);
    btnPrev->setEnabled(m_current != 0);
    btnNext->setEnabled(m_current + 1 < m_imageMap.size());
    if (m_loaded->isNull()) {
        // An unreadable file shows an empty view rather than the previous picture.
        frmPreviewImage->setImage(nullptr);
        delete m_shown;
        m_shown = nullptr;
        return false;
    }
    return render();
}

bool dlgPreviewImage::render()
{
    if (!m_loaded || m_loaded->isNull())
        return false;
    QTransform t;
    t.rotate(m_rotation);
    QImage img = m_loaded->transformed(t, Qt::SmoothTransformation);
    if (img.isNull())
        return false;
    const QSize view = frmPreviewImage->size();
    if (img.width() > view.width() || img.height() > view.height()) {
        img = img.scaled(view, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (img.isNull())
            return false;
    }
    QImage* old = m_shown;
    m_shown = new QImage(img);
    frmPreviewImage->setImage(m_shown);
    delete old;
    return true;
}

void dlgPreviewImage::gotoPrev()
{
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
    m_rotation = m_rotation == 0 ? 270 : m_rotation - 90;
    render();
}

void dlgPreviewImage::rotateRight()
{
    m_rotation = m_rotation == 270 ? 0 : m_rotation + 90;
    render();
}
