#pragma once
// A closable band at the top of the review's data area warning, once per
// kind and review, that deleted records of the kind on screen may show wrong
// times and garbled text. It takes its own room in the area's layout, so it
// covers none of the page below it.

#include <QFrame>
#include <QSet>

class ClockTimer;
class VqData;

namespace Ui {
class FrmDataInvalidTip;
}

class FrmDataInvalidTip : public QFrame {
    Q_OBJECT
    // Kept for skins that set them; the data area's layout places the tip.
    Q_PROPERTY(int topSpace READ topSpace WRITE setTopSpace)
    Q_PROPERTY(int leftSpace READ leftSpace WRITE setLeftSpace)
public:
    explicit FrmDataInvalidTip(QWidget* parent = nullptr);
    ~FrmDataInvalidTip() override;

    // True when the tip should be shown for data now (its text is set); the
    // caller shows and places it then, and hides it otherwise.
    bool tryShow(VqData* data);
    // The tip stays until closed: the longest single-shot interval.
    void restartTimer();
    // A new review shows the tip again for every kind.
    void resetShown();

    int topSpace() const { return m_topSpace; }
    void setTopSpace(int v) { m_topSpace = v; }
    int leftSpace() const { return m_leftSpace; }
    void setLeftSpace(int v) { m_leftSpace = v; }

    // How the tip names the records of a kind ("contacts"); empty for a
    // kind it is never shown for.
    static QString kindWords(int kind);

    VqData* lastData() const { return m_data; }
    ClockTimer* closeTimer() const { return m_timer; }

public slots:
    void closeFrm();

protected:
    void changeEvent(QEvent* event) override;

private:
    QString tipText() const;

    Ui::FrmDataInvalidTip* ui;
    ClockTimer* m_timer;
    QSet<int> m_eligible;
    QSet<int> m_shown;
    VqData* m_data = nullptr;
    int m_kind = -1;
    int m_topSpace = 0;
    int m_leftSpace = 0;
};
