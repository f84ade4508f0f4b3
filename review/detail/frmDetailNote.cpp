/*
 * Builds the note page and feeds its painted view. The setters only keep the record's state, the
 * title going straight into its hidden label; setNote stores the body and calls refresh, which
 * fills the labels and hands them to the view with the notice, fields and pieces. A language
 * change runs refresh again from the same stored state. The event filter passes the viewport's
 * width on to the view, which works out its own height.
 */
#include "frmDetailNote.h"

#include "DetailText.h"
#include "NoteWidget.h"

#include <CCommonUtils.h>
#include <ForceWrapLabel.h>
#include <Log.h>

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Constructing the layout with an owner installs it there, so the owner also deletes it. Spacing
// and margins are cleared because the style's defaults would otherwise apply.
template <class L>
L* bareLayout(QWidget* owner, const char* name)
{
    auto* l = new L(owner);
    l->setObjectName(QLatin1String(name));
    l->setSpacing(0);
    l->setContentsMargins(0, 0, 0, 0);
    return l;
}

} // namespace

frmDetailNote::frmDetailNote(QWidget* parent)
    : QFrame(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("frmDetailNote"));
    layoutDetailNoteFrame = bareLayout<QVBoxLayout>(this, "layoutDetailNoteFrame");
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent: setWidget below hands it to the scroll area, which then owns it.
    m_view = new NoteWidget();
    m_view->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    m_view->setGeometry(QRect(0, 0, 69, 69));
    verticalLayout = bareLayout<QVBoxLayout>(m_view, "verticalLayout");

    frmDetailNoteTitle = new QFrame(m_view);
    frmDetailNoteTitle->setObjectName(QStringLiteral("frmDetailNoteTitle"));
    layoutDetailNoteTitleFrame = bareLayout<QHBoxLayout>(frmDetailNoteTitle, "layoutDetailNoteTitleFrame");
    lblTitle = new QLabel(frmDetailNoteTitle);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setAlignment(Qt::AlignRight | Qt::AlignTop);
    layoutDetailNoteTitleFrame->addWidget(lblTitle);
    lblTitleValue = new ForceWrapLabel(frmDetailNoteTitle);
    lblTitleValue->setObjectName(QStringLiteral("lblTitleValue"));
    lblTitleValue->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblTitleValue->setWordWrap(true);
    layoutDetailNoteTitleFrame->addWidget(lblTitleValue);
    verticalLayout->addWidget(frmDetailNoteTitle);

    frmDetailNoteValue = new QFrame(m_view);
    frmDetailNoteValue->setObjectName(QStringLiteral("frmDetailNoteValue"));
    layoutDetailNoteValueFrame = bareLayout<QHBoxLayout>(frmDetailNoteValue, "layoutDetailNoteValueFrame");
    lblNote = new QLabel(frmDetailNoteValue);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setAlignment(Qt::AlignRight | Qt::AlignTop);
    layoutDetailNoteValueFrame->addWidget(lblNote);
    lblNoteValue = new ForceWrapLabel(frmDetailNoteValue);
    lblNoteValue->setObjectName(QStringLiteral("lblNoteValue"));
    lblNoteValue->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblNoteValue->setWordWrap(true);
    layoutDetailNoteValueFrame->addWidget(lblNoteValue);
    verticalLayout->addWidget(frmDetailNoteValue);
    verticalLayout->addItem(new QSpacerItem(20, 29, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_scrollArea->setWidget(m_view);
    layoutDetailNoteFrame->addWidget(m_scrollArea);
    retranslateUi();
    QMetaObject::connectSlotsByName(this);

    // Hidden, the two frames neither cover the painted rows nor take room in the layout, while
    // their labels can still be read for text, font and palette.
    frmDetailNoteTitle->hide();
    frmDetailNoteValue->hide();
    // A resizable widget would be sized by the scroll area, against the height the view sets for
    // itself after each layout.
    m_scrollArea->setWidgetResizable(false);
    m_view->setActive(true);
    lblTitleValue->setFixedWidth(detailScaled(181));
    lblNoteValue->setFixedWidth(detailScaled(181));
    // The view is as wide as the viewport, whatever width the page had when
    // it was built; its height follows its content.
    m_scrollArea->viewport()->installEventFilter(this);
}

frmDetailNote::~frmDetailNote() = default;

void frmDetailNote::retranslateUi()
{
    lblTitle->setText(QCoreApplication::translate("frmDetailNote", "Title"));
    lblNote->setText(QCoreApplication::translate("frmDetailNote", "Notes"));
}

void frmDetailNote::setLocked(bool locked)
{
    m_locked = locked;
}

void frmDetailNote::setDamaged(bool damaged)
{
    m_damaged = damaged;
}

void frmDetailNote::setTitle(const QString& title)
{
    lblTitleValue->setText(CCommonUtils::normalizeStringForSurrogate(title));
}

void frmDetailNote::setFields(const QList<QPair<QString, QString>>& fields)
{
    m_fields = fields;
}

void frmDetailNote::setNote(const QString& body, QList<VqNoteItem::NotePiece*>* pieces)
{
    m_body = body;
    // Copies the pointers, not the pieces. refresh reads through them again on a language change,
    // so they must stay valid until the next setNote; before the records are deleted, call setNote
    // with null, as detailViewsReset does.
    m_pieces = pieces ? *pieces : QList<VqNoteItem::NotePiece*>();
    refresh();
}

void frmDetailNote::refresh()
{
    QList<VqNoteItem::NotePiece*>* pieces = m_pieces.isEmpty() ? nullptr : &m_pieces;
    const QString body = CCommonUtils::normalizeStringForSurrogate(m_body);
    if (m_locked) {
        // Four lines down, level with where the body would start to read.
        lblNoteValue->setText(QStringLiteral("\n\n\n\n%1").arg(tr("The note is locked")));
        // The view paints pieces in place of the note value, so passing them would show the locked
        // content and hide the message. m_pieces itself is left alone for a later refresh.
        pieces = nullptr;
    } else {
        lblNoteValue->setText(body);
    }
    // A damaged body is the preview the notes database keeps: said above it.
    m_view->setNotice(!m_locked && m_damaged
                          ? tr("The body of this note is damaged; only its preview could be read.")
                          : QString());
    // Must come before setContent, as the notice above does: the view only stores both and reads
    // them there.
    m_view->setFields(m_fields);
    m_view->setContent(lblTitle, lblTitleValue, lblNote, lblNoteValue, pieces);
}

void frmDetailNote::changeEvent(QEvent* e)
{
    QFrame::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        Log("I18N:Detail", 1, " Before ui update");
        retranslateUi();
        Log("I18N:Detail", 1, " After ui update");
        // The view holds copies of the label texts, so the new language shows only after this. It
        // also translates the locked and damaged messages again; the labels in m_fields stay as
        // the caller gave them.
        refresh();
    }
}

bool frmDetailNote::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_scrollArea->viewport() && e->type() == QEvent::Resize) {
        const int w = m_scrollArea->viewport()->width();
        // Only the width is set here. If the viewport goes from 300 to 240, the view first becomes
        // 240 wide at its old height, then its resizeEvent wraps the texts anew and sets the
        // height that fits.
        if (w != m_view->width())
            m_view->resize(w, m_view->height());
    }
    return QFrame::eventFilter(watched, e);
}
