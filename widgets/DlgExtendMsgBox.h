#pragma once
// Message dialog whose buttons carry integer ids chosen by the caller
// (custom texts or standard buttons); exec() returns the id of the clicked
// button, or the escape id (when set, else 0) when closed without a click.
// Optionally a "don't remind me" check box.
//
// Test seam: answers queued with pushAnswer() are returned by the next runs
// of exec() without showing the dialog.

#include "JxDialogBase.h"

#include <QDialogButtonBox>
#include <QList>
#include <QMap>
#include <QStringList>

#include <functional>

class QAbstractButton;
namespace Ui {
class DlgExtendMsgBox;
}

class DlgExtendMsgBox : public JxDialogBase {
    Q_OBJECT
public:
    explicit DlgExtendMsgBox(QWidget* parent = nullptr);
    ~DlgExtendMsgBox() override;

    void addButton(const QString& text, int id, bool isDefault);
    // id -1: the standard button's own value is its result.
    void addStandardButton(QDialogButtonBox::StandardButton button, int id, bool isDefault);
    void setTitleAndText(const QString& title, const QString& text);
    void setQuestionIcon();
    void setRemindCheckBox(bool visible, const QString& text);
    bool isRemindChecked() const;
    void setEscapeId(int id);
    int exec() override;

    // The box without waiting: the buttons in `order` (an id in neither map
    // is left out, one in both gives the custom button first), shown
    // window-modal over parent, and the chosen id with the check box's state handed to `done` on context's
    // thread, unless context is gone by then. The test seam answers as for
    // exec(), by a queued call (the check box then reads unticked). Returns
    // the open box, null when the seam answered.
    static DlgExtendMsgBox* ask(QWidget* parent, const QString& title, const QString& text,
                                QMap<int, QString> customButtons,
                                QMap<int, QDialogButtonBox::StandardButton> standardButtons, QList<int> order,
                                int defaultId, int escapeId, const QString& checkText, QObject* context,
                                std::function<void(int id, bool checked)> done);

    static void pushAnswer(int id);
    static int pendingAnswers();
    // Texts of the boxes asked through ask(), oldest first (the last 50).
    static QStringList askedTexts();
    static void clearAskedTexts();

public slots:
    void done(int nRet) override;
    void onBtnClicked();

private:
    void placeButton(QAbstractButton* button, int id, bool isDefault);
    void setIconFromMessageBox(bool question);

    Ui::DlgExtendMsgBox* ui;
    QMap<QAbstractButton*, int> m_buttonIds;
    QDialogButtonBox* m_factory = nullptr;
    int m_escapeId = -1;
    bool m_clicked = false;
};
