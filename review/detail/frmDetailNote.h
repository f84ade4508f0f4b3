#pragma once
// Note page of the review's detail pane: "Title" and "Notes" of a note,
// calendar event or reminder, painted by a NoteWidget inside a vertical
// scroll area. The four labels only carry texts, fonts and colours for the
// skin; the painted view is as wide as the area's viewport.

#include <VqRecords.h>

#include <QFrame>
#include <QList>
#include <QPair>

class ForceWrapLabel;
class NoteWidget;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

class frmDetailNote : public QFrame
{
    Q_OBJECT
public:
    explicit frmDetailNote(QWidget* parent = nullptr);
    ~frmDetailNote() override;

    // Take effect at the next setNote. A damaged note's body is the preview
    // the notes database keeps, shown under a notice that says so.
    void setLocked(bool locked);
    void setDamaged(bool damaged);
    void setTitle(const QString& title);
    // The record's other fields (label, value) shown under the title.
    void setFields(const QList<QPair<QString, QString>>& fields);
    // pieces: the record's pieces (not owned), null when it has none.
    void setNote(const QString& body, QList<VqNoteItem::NotePiece*>* pieces);
    void refresh();

    NoteWidget* noteWidget() const { return m_view; }
    QScrollArea* scrollArea() const { return m_scrollArea; }

protected:
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void retranslateUi();

    QVBoxLayout* layoutDetailNoteFrame;
    QScrollArea* m_scrollArea;
    NoteWidget* m_view;
    QVBoxLayout* verticalLayout;
    QFrame* frmDetailNoteTitle;
    QHBoxLayout* layoutDetailNoteTitleFrame;
    QLabel* lblTitle;
    ForceWrapLabel* lblTitleValue;
    QFrame* frmDetailNoteValue;
    QHBoxLayout* layoutDetailNoteValueFrame;
    QLabel* lblNote;
    ForceWrapLabel* lblNoteValue;

    bool m_locked = false;
    bool m_damaged = false;
    QString m_body;
    QList<QPair<QString, QString>> m_fields;
    QList<VqNoteItem::NotePiece*> m_pieces;
};
