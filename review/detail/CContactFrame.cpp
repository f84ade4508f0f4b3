#include "CContactFrame.h"

#include "CContactWidget.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

CContactFrame::CContactFrame(QWidget* parent)
    : QFrame(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CContactFrameClass"));
    resize(400, 300);
    m_layout = new QVBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("verticalLayout_2"));
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(false);
    m_card = new CContactWidget();
    m_card->setObjectName(QStringLiteral("contactContents"));
    m_card->setGeometry(QRect(0, 0, 380, 280));
    m_scrollArea->setWidget(m_card);
    m_layout->addWidget(m_scrollArea);
    QMetaObject::connectSlotsByName(this);
    // The bar has no geometry yet; its width is the one the style gives it.
    m_card->setScrollBarWidth(m_scrollArea->verticalScrollBar()->sizeHint().width());
    // The area does not resize its widget; the card takes the viewport's
    // width here and lays its texts out again for it.
    m_scrollArea->viewport()->installEventFilter(this);
}

CContactFrame::~CContactFrame() = default;

void CContactFrame::clear()
{
    m_card->clear();
    m_card->setContact(nullptr, nullptr);
}

bool CContactFrame::setContact(VqContactItem* item, IBackupContact* reader)
{
    m_card->setContact(item, reader);
    return true;
}

bool CContactFrame::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_scrollArea->viewport() && e->type() == QEvent::Resize) {
        const int w = m_scrollArea->viewport()->width();
        if (w != m_card->width())
            m_card->resize(w, m_card->height());
    }
    return QFrame::eventFilter(watched, e);
}
