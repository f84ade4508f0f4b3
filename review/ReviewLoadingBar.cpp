#include "ReviewLoadingBar.h"
#include "Clock.h"
#include "ui_frmRecoverReview.h"

#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "ThreadLoadData.h"
#include "Log.h"

#include <QFileInfo>
#include <QMovie>
#include <QTime>

#include <cmath>

namespace {
// The bar's texts belong to the review screen's translations.
QString trScreen(const char* text)
{
    return QCoreApplication::translate("frmRecoverReview", text);
}
} // namespace

ReviewLoadingBar::ReviewLoadingBar(Ui::frmRecoverReview* form, QObject* parent)
    : QObject(parent)
    , ui(form)
    , m_timer(new ClockTimer(this))
{
    m_timer->setInterval(500);
    connect(m_timer, &ClockTimer::timeout, this, &ReviewLoadingBar::onTimerTick);
    connect(ui->btnTopLoadingPause, &QToolButton::clicked, this, &ReviewLoadingBar::onTopLoadingPauseClicked);
    connect(ui->btnTopLoadingResume, &QToolButton::clicked, this, &ReviewLoadingBar::onTopLoadingResumeClicked);
    connect(ui->btnTopLoadingStop, &QToolButton::clicked, this, &ReviewLoadingBar::onTopLoadingStopClicked);
}

// The form's widgets may be gone already (the screen deletes its children in
// order); the animation is a child of the bar and the label only watches it.
ReviewLoadingBar::~ReviewLoadingBar() = default;

void ReviewLoadingBar::setThread(ThreadLoadData* thread)
{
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
    ui->lblTopLoadingProgressText->setText(text);
    stopAnimation();
    // Without a picture (none in the skin) the label stays empty.
    if (!animationFile.isEmpty()) {
        m_movie = new QMovie(animationFile, QByteArray(), this);
        // Before the page is first shown the label has no laid-out size yet;
        // a size the skin fixes is the one it will get.
        ui->lblTopLoadingGIF->ensurePolished();
        QSize label = ui->lblTopLoadingGIF->size();
        if (ui->lblTopLoadingGIF->minimumSize() == ui->lblTopLoadingGIF->maximumSize()
            && !ui->lblTopLoadingGIF->minimumSize().isEmpty())
            label = ui->lblTopLoadingGIF->minimumSize();
        m_movie->setScaledSize(QSize(int(std::lround(label.width() * scale)), int(std::lround(label.height() * scale))));
        ui->lblTopLoadingGIF->setMovie(m_movie);
        m_movie->start();
    }
    ui->stackedTop->setCurrentWidget(ui->pageTopLoading);
    ui->btnTopLoadingPause->show();
    ui->btnTopLoadingResume->hide();
    m_ticks = 0;
    m_timer->start();
}

void ReviewLoadingBar::end()
{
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
    if (ui->lblTopLoadingGIF->movie() == m_movie)
        ui->lblTopLoadingGIF->setMovie(nullptr);
    delete m_movie;
    m_movie = nullptr;
}

void ReviewLoadingBar::onTimerTick()
{
    if (!running())
        return;
    ++m_ticks;
    if (ui->pgsTopLoadingProgress->maximum() != 0) {
        ui->pgsTopLoadingProgress->setValue(int(m_thread->progress()));
        ui->pgsTopLoadingProgress->repaint();
    }
    const QString elapsed = QTime(0, 0).addSecs(m_ticks / 2).toString(QStringLiteral("HH:mm:ss"));
    ui->lblTopLoadingProgressTime->setText(trScreen("Elapsed time: %1").arg(elapsed));
    emit ticked();
}

void ReviewLoadingBar::slotRangeChanged(int max)
{
    ui->pgsTopLoadingProgress->setRange(0, max);
}

void ReviewLoadingBar::slotFinished()
{
    ui->pgsTopLoadingProgress->setValue(ui->pgsTopLoadingProgress->maximum());
}

void ReviewLoadingBar::onTopLoadingPauseClicked()
{
    if (!running())
        return;
    m_timer->stop();
    if (m_movie)
        m_movie->setPaused(true);
    ui->btnTopLoadingPause->hide();
    ui->btnTopLoadingResume->show();
    m_thread->pause();
}

void ReviewLoadingBar::onTopLoadingResumeClicked()
{
    if (!running())
        return;
    m_timer->start();
    startAnimation();
    ui->btnTopLoadingPause->show();
    ui->btnTopLoadingResume->hide();
    m_thread->resume();
}

void ReviewLoadingBar::onTopLoadingStopClicked()
{
    if (!running() || m_questionOpen)
        return;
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
        if (stop) {
            m_thread->stop();
        } else if (m_thread->resume()) {
            // A pause made before the question stays in force otherwise.
            m_timer->start();
            startAnimation();
        }
    }
    m_questionOpen = false;
}
