#include "frmButtonWithProgress.h"
#include "ui_frmButtonWithProgress.h"

#include "RecommendHelper.h"
#include "UICommonUtils.h"

#include <QEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

frmButtonWithProgress::frmButtonWithProgress(int index, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::frmButtonWithProgress)
{
    ui->setupUi(this);
    ui->btnApp->setObjectName(QStringLiteral("btnApp%1").arg(index));
    connect(ui->btnApp, &QAbstractButton::clicked, this, &frmButtonWithProgress::onBtnRecClicked);
    // The space above the button stays put, so that the buttons of a row
    // line up whether or not a name wraps onto more lines.
    ui->verticalSpacer->changeSize(20, 16, QSizePolicy::Minimum, QSizePolicy::Fixed);
    const bool sideBySide = isAltBrandLayout();
    // The skin sizes the two layouts differently.
    setProperty("sideBySide", sideBySide);
    if (sideBySide) {
        // Button and name side by side at the left.
        ui->lblName->hide();
        ui->hlayout->removeItem(ui->horizontalSpacer);
        ui->hlayout->removeItem(ui->horizontalSpacer_2);
        delete ui->horizontalSpacer;
        delete ui->horizontalSpacer_2;
        ui->horizontalSpacer = nullptr;
        ui->horizontalSpacer_2 = nullptr;
        // The name takes the room the button does not need.
        ui->hlayout->setStretchFactor(ui->lblName_2, 1);
    } else {
        ui->lblName_2->hide();
    }
}

frmButtonWithProgress::~frmButtonWithProgress()
{
    delete ui;
}

void frmButtonWithProgress::setInfo(RecommendHelper* object, const QString& name, const QString& tooltip,
                                    const QString& id)
{
    ui->lblName->setText(name);
    ui->lblName_2->setText(name);
    ui->btnApp->setToolTip(tooltip);
    m_object = object;
    m_id = id;
}

void frmButtonWithProgress::setProductIcon(const QString& path)
{
    m_icon = QIcon();
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        // The largest picture of the file (an .ico holds several sizes).
        QImageReader reader(path);
        QPixmap best;
        for (int i = 0, n = qMax(1, reader.imageCount()); i < n; ++i) {
            if (i > 0 && !reader.jumpToNextImage())
                break;
            const QImage image = reader.read();
            if (!image.isNull() && image.width() * image.height() > best.width() * best.height())
                best = QPixmap::fromImage(image);
        }
        if (!best.isNull())
            m_icon = QIcon(best);
    }
    // The skin sets every tile's picture when it polishes the button (and
    // again with each change of skin): the product's own comes back after.
    ui->btnApp->removeEventFilter(this);
    if (!m_icon.isNull()) {
        ui->btnApp->installEventFilter(this);
        ui->btnApp->ensurePolished();
        ui->btnApp->setIcon(m_icon);
    }
}

bool frmButtonWithProgress::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->btnApp && !m_icon.isNull()
        && (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange))
        ui->btnApp->setIcon(m_icon);
    return QWidget::eventFilter(watched, event);
}

void frmButtonWithProgress::onBtnRecClicked()
{
    if (m_object)
        m_object->openProduct(m_id, window());
}

void frmButtonWithProgress::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && m_object) {
        const RecommendProduct p = m_object->product(m_id, QString());
        ui->lblName->setText(p.productName);
        ui->lblName_2->setText(p.productName);
        ui->btnApp->setToolTip(p.tooltip);
    }
}
