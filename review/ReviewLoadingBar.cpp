/*
 * Drives the review's loading page while a ThreadLoadData works. setThread attaches the thread,
 * begin shows the page and starts the clock and animation, and end halts both. Between them a
 * timer pulls the thread's progress into the bar and counts the elapsed time, while the buttons
 * pause, resume or stop the thread. Stopping goes through a question first; while it is open,
 * m_questionOpen keeps resumeClock from starting the clock and a second question from opening.
 */
#include "ReviewLoadingBar.h"
#include "Clock.h"

#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "ThreadLoadData.h"
#include "Log.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTime>

#include <cmath>

namespace {
// The bar's texts belong to the review screen's translations.
QString trScreen(const char* text)
{
    return QCoreApplication::translate("frmRecoverReview", text);
}
} // namespace

ReviewLoadingBar::ReviewLoadingBar(const Widgets& widgets, QObject* parent)
    : QObject(parent)
    , m_w(widgets)
    , m_timer(new ClockTimer(this))
{
    m_timer->setInterval(500);
    connect(m_timer, &ClockTimer::timeout, this, &ReviewLoadingBar::onTimerTick);
    connect(m_w.pause, &QAbstractButton::clicked, this, &ReviewLoadingBar::onTopLoadingPauseClicked);
    connect(m_w.resume, &QAbstractButton::clicked, this, &ReviewLoadingBar::onTopLoadingResumeClicked);
    connect(m_w.stop, &QAbstractButton::clicked, this, &ReviewLoadingBar::onTopLoadingStopClicked);
}

// The form's widgets may be gone already (the screen deletes its children in
// order); the animation is a child of the bar and the label only watches it.
ReviewLoadingBar::~ReviewLoadingBar() = default;

void ReviewLoadingBar::setThread(ThreadLoadData* thread)
{
    // The earlier thread is cut off first, so its late signals cannot change the bar of the new
    // one. Passing null only detaches.
    if (m_thread)
        disconnect(m_thread, nullptr, this, nullptr);
    m_thread = thread;
    if (!thread)
        return;
    connect(thread, &ThreadLoadData::signalRangeChanged, this, &ReviewLoadingBar::slotRangeChanged);
    connect(thread, &ThreadLoadData::signalFinished, this, &ReviewLoadingBar::slotFinished);
}

QString ReviewLoadingBar::scanningText(bool deviceSource, bool cloudSource)
{
    if (deviceSource)
        return trScreen("Scanning device, please wait...");
    if (cloudSource)
        return trScreen("Scanning iCloud, please wait...");
    return trScreen("Scanning backup, please wait...");
}

QString ReviewLoadingBar::animationName(bool deviceSource, bool cloudSource, bool restoreMode,
                                        const QString& productType)
{
    // The order decides: restore mode wins over the source, and a device over iCloud. A product
    // type such as "iPad7,5" gives "ipad"; a device type naming neither iPad nor iPod, even an
    // empty one, gives "iphone".
    if (restoreMode)
        return QStringLiteral("restore");
    if (deviceSource) {
        if (productType.contains(QLatin1String("iPad"), Qt::CaseInsensitive))
            return QStringLiteral("ipad");
        if (productType.contains(QLatin1String("iPod"), Qt::CaseInsensitive))
            return QStringLiteral("ipod");
        return QStringLiteral("iphone");
    }
    return cloudSource ? QStringLiteral("icloud") : QStringLiteral("itunes");
}

QString ReviewLoadingBar::animationFile(const QString& pattern, const QString& name, qreal devicePixelRatio,
                                        qreal* scale)
{
    QString file = pattern.arg(name);
    qreal used = 1;
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    if (devicePixelRatio > 1 && dot > 0) {
        const QString hiDpi = file.left(dot) + QStringLiteral("@2x") + file.mid(dot);
        if (QFileInfo::exists(hiDpi)) {
            file = hiDpi;
            used = devicePixelRatio;
        }
    }
    if (scale)
        *scale = used;
    Log("Review", 0, "device icon: %s", qPrintable(file));
    return file;
}

void ReviewLoadingBar::begin(const QString& text, const QString& animationFile, qreal scale)
{
    m_w.text->setText(text);
    stopAnimation();
    // Without a picture (none in the skin) the label stays empty.
    if (!animationFile.isEmpty()) {
        m_movie = new QMovie(animationFile, QByteArray(), this);
        // Before the page is first shown the label has no laid-out size yet;
        // a size the skin fixes is the one it will get.
        m_w.animation->ensurePolished();
        QSize label = m_w.animation->size();
        if (m_w.animation->minimumSize() == m_w.animation->maximumSize()
            && !m_w.animation->minimumSize().isEmpty())
            label = m_w.animation->minimumSize();
        // The label's size is in logical pixels, so a label of 100 x 80 at scale 1.5 gets frames
        // of 150 x 120.
        m_movie->setScaledSize(QSize(int(std::lround(label.width() * scale)), int(std::lround(label.height() * scale))));
        m_w.animation->setMovie(m_movie);
        m_movie->start();
    }
    m_w.stack->setCurrentWidget(m_w.loadingPage);
    m_w.pause->show();
    m_w.resume->hide();
    m_ticks = 0;
    m_timer->start();
}

void ReviewLoadingBar::end()
{
    // The movie is only stopped, not deleted, so its picture stays on the label until
    // stopAnimation or the next begin removes it.
    m_timer->stop();
    if (m_movie)
        m_movie->stop();
}

void ReviewLoadingBar::holdClock()
{
    m_timer->stop();
}

void ReviewLoadingBar::resumeClock()
{
    // The clock restarts only if the scan is really moving; a paused thread or an open stop
    // question keeps it held.
    if (m_thread && m_thread->isRunning() && !m_thread->isPaused() && !m_questionOpen)
        m_timer->start();
}

bool ReviewLoadingBar::isTimerActive() const
{
    return m_timer->isActive();
}

bool ReviewLoadingBar::running() const
{
    return m_thread && m_thread->isRunning();
}

void ReviewLoadingBar::startAnimation()
{
    if (m_movie)
        m_movie->start();
}

void ReviewLoadingBar::stopAnimation()
{
    if (!m_movie)
        return;
    m_movie->stop();
    // The label is cleared only if it still shows this movie, so one set by others is left alone.
    if (m_w.animation->movie() == m_movie)
        m_w.animation->setMovie(nullptr);
    delete m_movie;
    m_movie = nullptr;
}

void ReviewLoadingBar::onTimerTick()
{
    if (!running())
        return;
    ++m_ticks;
    // A maximum of 0 is Qt's busy indicator, which has no value to set.
    if (m_w.progress->maximum() != 0) {
        m_w.progress->setValue(int(m_thread->progress()));
        m_w.progress->repaint();
    }
    // Two ticks make a second: 125 ticks give 62 seconds, shown as 00:01:02. As ticks are counted,
    // not wall time, pauses add nothing.
    const QString elapsed = QTime(0, 0).addSecs(m_ticks / 2).toString(QStringLiteral("HH:mm:ss"));
    m_w.elapsed->setText(trScreen("Elapsed time: %1").arg(elapsed));
    emit ticked();
}

void ReviewLoadingBar::slotRangeChanged(int max)
{
    m_w.progress->setRange(0, max);
}

void ReviewLoadingBar::slotFinished()
{
    // Progress is only polled on ticks, so the last value may lag behind; the bar is filled here.
    m_w.progress->setValue(m_w.progress->maximum());
}

void ReviewLoadingBar::onTopLoadingPauseClicked()
{
    if (!running())
        return;
    m_timer->stop();
    if (m_movie)
        m_movie->setPaused(true);
    m_w.pause->hide();
    m_w.resume->show();
    m_thread->pause();
}

void ReviewLoadingBar::onTopLoadingResumeClicked()
{
    if (!running())
        return;
    m_timer->start();
    // Starting a paused QMovie continues from the frame it was held at.
    startAnimation();
    m_w.pause->show();
    m_w.resume->hide();
    m_thread->resume();
}

void ReviewLoadingBar::onTopLoadingStopClicked()
{
    if (!running() || m_questionOpen)
        return;
    // Set before the question opens, so a resumeClock call meanwhile leaves the clock stopped.
    m_questionOpen = true;
    m_timer->stop();
    if (m_movie)
        m_movie->setPaused(true);
    // The scan holds while the user decides.
    m_thread->pause();
    JxMessageBox::ask(
        m_parentWindow, JxMessageBox::iconQuestion, JxProductInfo::instance()->productName(),
        trScreen("Scanning process cannot be resumed.\nAre you sure you want to stop the scanning?"),
        JxMessageBox::Yes | JxMessageBox::No, JxMessageBox::NoButton, JxMessageBox::Cancel, this,
        [this](int answer) { onStopAnswered(answer == JxMessageBox::Yes); });
}

void ReviewLoadingBar::onStopAnswered(bool stop)
{
    // The thread may have ended by itself while the question was open.
    if (m_thread) {
        // After a yes the clock and animation stay halted; they restart only when the thread
        // reports that it resumed.
        if (stop) {
            m_thread->stop();
        } else if (m_thread->resume()) {
            // A pause made before the question stays in force otherwise.
            m_timer->start();
            startAnimation();
        }
    }
    // Cleared on every path, even with no thread left, or the stop button would stay dead for the
    // next loading.
    m_questionOpen = false;
}
