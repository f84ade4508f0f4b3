#pragma once
// Pieces shared by the two conversation views (message threads and WhatsApp
// chats): style value parsing, text measuring, the bubble layout of a
// message row and border-image drawing.

#include <QList>
#include <QMargins>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>

class QFont;
class QPainter;

class QAbstractItemDelegate;
class QAbstractItemModel;
class QListView;

namespace chatview {

// "top,right,bottom,left" -> margins; an empty text or fewer than four parts
// leave `current` unchanged; a part that is no number counts as 0.
QMargins parseBorder(const QString& text, const QMargins& current);
// The margins written back in the order top,right,bottom,left.
QString borderText(const QMargins& m);

// Pictures of a "*"-separated list of picture specifications; the list is
// replaced only when the text has at least `minimum` parts.
QList<QPixmap> parsePictures(const QString& text, int minimum, const QList<QPixmap>& current);
// The picture of a one-picture specification.
QPixmap parsePicture(const QString& text);

// Size of `text` wrapped at `limit` pixels with `font`. *wrapMode starts as
// the row's mode; when a word does not fit at word boundaries it becomes
// Qt::TextWrapAnywhere (and stays so for the row).
QSize measureText(const QString& text, const QFont& font, int limit, int* wrapMode);

// Logical size of a picture (its pixel size over its device pixel ratio),
// shrunk to `maxWidth` keeping the aspect ratio when wider (maxWidth < 0: no
// limit).
QSize logicalSize(const QPixmap& pm, int maxWidth = -1);

// Draws `pm` stretched into `target` as nine pieces: corners at their size,
// edges stretched along their length, the centre both ways. Borders are
// logical pixels; the picture's device pixel ratio is honoured.
void drawBorderPicture(QPainter* p, const QRect& target, const QPixmap& pm, const QMargins& borders);

// Where the parts of a message row go.
struct BubbleLayout {
    QRect name;     // sender line; null when the row has none
    QRect bubble;
    QRect picture;  // attachment picture or icon; empty when none
    QRect text;
    QRect failMark; // null unless a sent message failed
};

struct BubbleInput {
    QRect row;
    int lineSpacing = 0;
    bool nameLine = false;
    bool sent = false;
    bool failed = false;   // only meaningful for sent messages
    QSize failMarkSize;    // already multiplied by the zoom factor
    QSize content;
    QSize picture;
    QSize text;
    QMargins padding;      // zero when the bubble gets none
};

BubbleLayout layoutBubble(const BubbleInput& in);

// A picture size a file may claim and still be decoded: backup data can
// hold a tiny file that claims a gigantic picture.
bool decodableSize(const QSize& pixels);

// The list of a conversation view: nothing selectable or editable, icons
// that follow the mouse, rows that follow the pane's width, and a long
// conversation laid out a batch at a time between events.
void setUpConversationList(QListView* view, QAbstractItemDelegate* delegate, QAbstractItemModel* model);

} // namespace chatview
