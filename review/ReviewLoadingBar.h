#pragma once
// The review screen's loading bar while its loading thread runs: the
// scanning text and animation, the progress bar polled every 500 ms, the
// elapsed time, and the pause, resume and stop buttons.

#include <QObject>
#include <QPointer>
#include <QString>

#include "ThreadLoadData.h"

class QAbstractButton;
class QLabel;
class QMovie;
class QProgressBar;
class QStackedWidget;
class ClockTimer;

class ReviewLoadingBar : public QObject {
    Q_OBJECT
public:
    // The widgets the bar drives; the screen's form owns them.
    struct Widgets {
        QStackedWidget* stack;       // the title area's pages
        QWidget* loadingPage;        // its page while loading
        QLabel* text;                // what is scanned
        QLabel* animation;
        QProgressBar* progress;
        QLabel* elapsed;
        QAbstractButton* pause;
        QAbstractButton* resume;
        QAbstractButton* stop;
    };
    // parent: the screen.
    ReviewLoadingBar(const Widgets& widgets, QObject* parent);
    ~ReviewLoadingBar() override;

    // Where the stop question is shown.
    void setParentWindow(QWidget* window) { m_parentWindow = window; }

    // The thread whose progress the bar shows; it is not owned.
    void setThread(ThreadLoadData* thread);
    ThreadLoadData* thread() const { return m_thread; }

    // What the bar says while loading, by source.
    static QString scanningText(bool deviceSource, bool cloudSource);
    // The animation's name: "restore" in restore mode, else "icloud" or
    // "itunes" by source, and for a device the kind of device named by the
    // product type ("ipad", "ipod", "iphone").
    static QString animationName(bool deviceSource, bool cloudSource, bool restoreMode, const QString& productType);
    // The animation file: the pattern's "%1" replaced by the name; on a
    // high-density screen the "@2x" file beside it when it exists, and the
    // scale its frames are drawn at.
    static QString animationFile(const QString& pattern, const QString& name, qreal devicePixelRatio, qreal* scale);

    // The loading page with its text, the animation running, the pause
    // button shown and the timer started.
    void begin(const QString& text, const QString& animationFile, qreal scale);
    // Stops the timer and the animation (the end of loading).
    void end();
    // While the loading waits for the user's answer the elapsed time holds;
    // afterwards it goes on from where it was (unless the loading is paused).
    void holdClock();
    void resumeClock();

    int elapsedTicks() const { return m_ticks; }
    bool isTimerActive() const;
    // The stop question is open (its answer is still to come).
    bool isQuestionOpen() const { return m_questionOpen; }

signals:
    // Every tick while loading: the screen refreshes its counts.
    void ticked();

public slots:
    void onTimerTick();
    void slotRangeChanged(int max);
    void slotFinished();
    void onTopLoadingPauseClicked();
    void onTopLoadingResumeClicked();
    // Asks whether to stop (the scan holds meanwhile) without waiting; the
    // answer stops the scan or lets it go on.
    void onTopLoadingStopClicked();

private:
    void onStopAnswered(bool stop);
    bool running() const;
    void startAnimation();
    void stopAnimation();

    Widgets m_w;
    // Ticks the elapsed time on the program's clock.
    ClockTimer* m_timer;
    QPointer<ThreadLoadData> m_thread;
    QMovie* m_movie = nullptr;
    QWidget* m_parentWindow = nullptr;
    int m_ticks = 0;
    bool m_questionOpen = false;
};
