#pragma once
// Contact page of the review's detail pane: a vertical scroll area around
// the painted contact card. The card is as wide as the area's viewport and
// as tall as its content.

#include <QFrame>

class CContactWidget;
class IBackupContact;
class QScrollArea;
class QVBoxLayout;
class VqContactItem;

class CContactFrame : public QFrame
{
    Q_OBJECT
public:
    explicit CContactFrame(QWidget* parent = nullptr);
    ~CContactFrame() override;

    void clear();
    bool setContact(VqContactItem* item, IBackupContact* reader);

    CContactWidget* card() const { return m_card; }
    QScrollArea* scrollArea() const { return m_scrollArea; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QVBoxLayout* m_layout;
    QScrollArea* m_scrollArea;
    CContactWidget* m_card;
};
