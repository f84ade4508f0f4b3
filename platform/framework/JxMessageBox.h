#pragma once
// The framework's message box. Standard buttons use the Qt values
// (Ok 0x400, Yes 0x4000, No 0x10000, Cancel 0x400000, RestoreDefaults 0x8000000).
//
// Test seam: a stand-in for the user (setStandIn, filled by the tests from
// tests/support) is offered every box first; a box it answers is not shown.
// It also hears every box's answer, its own or a user's.
//
// The box is one of the framework's dialogs: drawn frame and title bar, the
// text in "frmContent", the buttons in "frmButtonBoxBackGround", and its
// pictures named by the skin (informationPix, questionPix, warningPix).

#include "JxDialogBase.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <QString>

class QLabel;
class QDialogButtonBox;

class JxMessageBox : public JxDialogBase {
    Q_OBJECT
    Q_PROPERTY(QString informationPix READ informationPix WRITE setInformationPix)
    Q_PROPERTY(QString questionPix READ questionPix WRITE setQuestionPix)
    Q_PROPERTY(QString warningPix READ warningPix WRITE setWarningPix)
public:
    enum StandardButton {
        NoButton = 0,
        Ok = 0x400,
        Yes = 0x4000,
        Retry = 0x80000,
        No = 0x10000,
        Cancel = 0x400000,
        RestoreDefaults = 0x8000000
    };
    enum Icon { iconNone = 0, iconInformation = 1, iconQuestion = 2, iconWarning = 3 };
    static const int iconSize = 48;

    explicit JxMessageBox(QWidget* parent = nullptr);
    ~JxMessageBox() override;

    void setMsgTitle(const QString& title);
    void setLabelInfo(const QString& text);
    void setIcon(int icon);
    void setButtons(int buttons);
    void setDefaultButton(int button);
    void setEscapeButton(int button);
    int exec() override;

    // Paths of the skin's pictures for the three kinds of box.
    QString informationPix() const { return m_pix[0]; }
    void setInformationPix(const QString& path) { setPix(0, path); }
    QString questionPix() const { return m_pix[1]; }
    void setQuestionPix(const QString& path) { setPix(1, path); }
    QString warningPix() const { return m_pix[2]; }
    void setWarningPix(const QString& path) { setPix(2, path); }

    static int information(QWidget* parent, const QString& title, const QString& text,
                           int buttons = Ok, int defaultBtn = Ok, int escapeBtn = Cancel, bool = false);
    static int warning(QWidget* parent, const QString& title, const QString& text,
                       int buttons = Ok, int defaultBtn = Ok, int escapeBtn = Cancel, bool = false);
    static int question(QWidget* parent, const QString& title, const QString& text,
                        int buttons = Yes | No, int defaultBtn = Yes, int escapeBtn = Cancel, bool = false);

    // The box without waiting: shown window-modal over parent, and the
    // pressed button (the escape button when closed) handed to `done` on
    // context's thread, unless context is gone by then. The test seam answers
    // as for exec(), by a queued call. Returns the open box, null when the
    // seam answered.
    static JxMessageBox* ask(QWidget* parent, int icon, const QString& title, const QString& text, int buttons,
                             int defaultBtn, int escapeBtn, QObject* context, std::function<void(int)> done);

    struct Record {
        QString title;
        QString text;
        int icon = 0;
        int buttons = 0;
        int defaultButton = 0;
        int escapeButton = 0;
        int answer = 0;
    };
    class StandIn {
    public:
        virtual ~StandIn() = default;
        // True when it answers `asked` itself (the button in asked.answer).
        virtual bool answer(Record& asked) = 0;
        // The box has its answer (the stand-in's or a user's).
        virtual void answered(const Record& record) = 0;
    };
    // Null: every box waits for a user.
    static void setStandIn(StandIn* standIn);

private:
    void setPix(int index, const QString& path);
    void showIcon();

    QString m_pix[3];
    int m_buttons = Ok;
    int m_default = 0;
    int m_escape = 0;
    int m_icon = 0;
    int m_clicked = 0;
    QString m_title;
    QLabel* m_iconLabel;
    QLabel* m_label;
    QDialogButtonBox* m_box;
};
