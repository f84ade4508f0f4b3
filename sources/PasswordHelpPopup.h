#pragma once
// The two password help pop-ups (iTunes backup password, locked-note
// password) and the rule by which their owners show them: created once with
// no parent, placed 20 pixels below the mouse pointer at their own size,
// with the picture of the current language, shown and raised. Owners hide
// them when the mouse leaves the link and delete them with themselves.

#include "JxResourceMgr.h"
#include "JxWidgetBase.h"

#include <QCursor>
#include <QString>

class QLabel;

namespace Ui {
class frmiTunesPassword;
class frmNotePassword;
}

namespace PasswordHelp {
// Shows the picture at path in label; a path that gives no picture (a
// language without its own) keeps what the label showed before.
void setPicture(QLabel* label, const QString& path);

// The showing rule; pattern holds "%1" where the language code belongs.
template <class Popup>
Popup* show(Popup*& popup, const QString& pattern)
{
    if (!popup)
        popup = new Popup(nullptr);
    popup->ensurePolished();
    const QSize size = popup->size();
    popup->setGeometry(QRect(QCursor::pos() + QPoint(0, 20), size));
    popup->setPicture(pattern.arg(JxResourceMgr::instance()->currentLanguage()));
    popup->show();
    popup->raise();
    return popup;
}
} // namespace PasswordHelp

class frmiTunesPassword : public JxWidgetBase
{
    Q_OBJECT
public:
    explicit frmiTunesPassword(QWidget* parent = nullptr);
    ~frmiTunesPassword() override;
    void setPicture(const QString& path);

private:
    Ui::frmiTunesPassword* ui;
};

class frmNotePassword : public JxWidgetBase
{
    Q_OBJECT
public:
    explicit frmNotePassword(QWidget* parent = nullptr);
    ~frmNotePassword() override;
    void setPicture(const QString& path);

private:
    Ui::frmNotePassword* ui;
};
