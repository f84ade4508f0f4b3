#pragma once
// Pop-up with the details of a photo or video (name, size, format, date
// taken, place taken, camera model), shown next to the mouse pointer over a
// thumbnail's detail button. It is never hidden: put away means 0 x 0 at
// (-1000, -1000), so it can come back without a show/hide flicker.

#include <QFrame>

class QLabel;
class VqBackup;
class VqData;

class FrmDetailInfo : public QFrame {
    Q_OBJECT
public:
    explicit FrmDetailInfo(QWidget* parent = nullptr);

    bool isShown() const { return m_shown; }
    void setBackup(VqBackup* backup) { m_backup = backup; }
    void setItemData(VqData* data) { m_data = data; }
    // Fills and sizes the pop-up for a filtered row index, or puts it away.
    void showDetail(bool show, int index);

protected:
    void leaveEvent(QEvent* event) override;

private:
    void retranslateUi();
    // Sizes the pop-up to its rows.
    void fitToContents();
    static void setValueText(QLabel* label, const QString& text);
    QLabel* addRow(const char* rowName, const char* keyName, const char* valueName, QLabel** key);

    bool m_shown = false;
    quint64 m_fitGeneration = 0;
    VqBackup* m_backup = nullptr;
    VqData* m_data = nullptr;
    QLabel* lblNameKey = nullptr;
    QLabel* lblNameValue = nullptr;
    QLabel* lblSizeKey = nullptr;
    QLabel* lblSizeValue = nullptr;
    QLabel* lblFormatKey = nullptr;
    QLabel* lblFormatValue = nullptr;
    QLabel* lblTimeKey = nullptr;
    QLabel* lblTimeValue = nullptr;
    QLabel* lblLocateKey = nullptr;
    QLabel* lblLocateValue = nullptr;
    QLabel* lblDeviceKey = nullptr;
    QLabel* lblDeviceTypeValue = nullptr;
};
