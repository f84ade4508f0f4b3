#pragma once
// Product recommendations: a singleton created once at start-up that asks
// the edition's recommendation server (when it names one) for its list.

#include <QObject>
#include <QPointer>

class QNetworkReply;

class JxRecommend : public QObject {
    Q_OBJECT
public:
    static JxRecommend* instance();
    static void release();

    bool requestStarted() const { return m_started; }

private:
    JxRecommend();
    void startRequest();

    QPointer<QNetworkReply> m_reply;
    bool m_started = false;
};
