#pragma once
// The password help pop-ups (iTunes backup password, locked-note password)
// and the rule by which their owners show them: created once with no parent,
// placed 20 pixels below the mouse pointer at their own size, with the
// picture of the current language, shown and raised. Owners hide them when
// the mouse leaves the link and delete them with themselves.
//
// Both pop-ups are one form and one implementation (PasswordHelpPopup); the
// two classes only name the pop-up and give its texts.

#include "JxResourceMgr.h"
#include "JxWidgetBase.h"

#include <QCursor>
#include <QString>

class QLabel;

namespace Ui {
class frmPasswordHelp;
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

class PasswordHelpPopup : public JxWidgetBase
{
    Q_OBJECT
public:
    ~PasswordHelpPopup() override;
    void setPicture(const QString& path);

protected:
    struct Texts {
        QString title;
        QString info;
        QString tip;
    };
    PasswordHelpPopup(QWidget* parent, const QString& objectName, const Texts& texts);

private:
    Ui::frmPasswordHelp* ui;
};

class frmiTunesPassword : public PasswordHelpPopup
{
    Q_OBJECT
public:
    explicit frmiTunesPassword(QWidget* parent = nullptr);
};

class frmNotePassword : public PasswordHelpPopup
{
    Q_OBJECT
public:
    explicit frmNotePassword(QWidget* parent = nullptr);
};
