/*
 * Moves a frameless dialog through the stages of an injection and decides when it may close. The
 * caller picks a page with setStep(), then progress reports raise the bar until it is full, which
 * switches to the preparation page and starts the animation. The animation's path can arrive
 * before or after that page is shown, so both setGifIndeterminate() and onInjectProgress() may
 * start it.
 */
#include "dlgInject.h"

#include "ui_dlgInject.h"

#include "HiDpiImage.h"
#include "Log.h"

#include <QCloseEvent>
#include <QEvent>
#include <QMovie>
#include <QTimer>

namespace {
const int kScale = 300; // three steps of 100
}

dlgInject::dlgInject(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , ui(new Ui::dlgInject)
{
    ui->setupUi(this);
}

dlgInject::~dlgInject()
{
    // The movie is created without a parent and QLabel does not take ownership, so it must be
    // deleted here.
    delete m_movie;
    delete ui;
}

void dlgInject::setGifIndeterminate(const QString& path)
{
    float scale = 1.0f;
    m_gifIndeterminate = resolveHiDpiImagePath(path, scale);
    m_scale = scale;
    // The skin may name the animation only once the dialog is polished,
    // after the preparation page is already up.
    if (ui->stackedWidget->currentWidget() == ui->pagePrepare)
        startIndeterminate();
}

void dlgInject::setStep(int step)
{
    if (step < 0 || step > 2) {
        accept();
        return;
    }
    // The delay is read now, so a later setEnteredMs() does not change a wait already begun.
    if (step == 0)
        QTimer::singleShot(m_enteredMs, this, &QDialog::accept);
    if (step == 1) {
        ui->pgsInject->setMaximum(kScale);
        ui->pgsInject->setValue(0);
    }
    ui->stackedWidget->setCurrentIndex(step);
}

void dlgInject::onInjectProgress(int step, int percent)
{
    // Step 1 at 50 percent gives 150 of 300; step 2 at 100 gives 300 and fills the bar.
    const int v = step * 100 + percent;
    Log("ScanMode", 0, "injection progress %d", v);
    // The bar never moves back, whatever order the reports come in.
    if (ui->pgsInject->value() < v)
        ui->pgsInject->setValue(qMin(v, kScale));
    if (v < kScale)
        return;
    ui->pgsInject->setValue(kScale);
    if (ui->stackedWidget->currentWidget() == ui->pagePrepare && m_movie)
        return; // already preparing: the animation keeps running
    ui->stackedWidget->setCurrentWidget(ui->pagePrepare);
    startIndeterminate();
}

void dlgInject::startIndeterminate()
{
    // The label lets go of the old movie before it is deleted; with an empty path it then stays
    // without one.
    if (m_movie) {
        ui->lblPrepareGIF->setMovie(nullptr);
        delete m_movie;
        m_movie = nullptr;
    }
    if (m_gifIndeterminate.isEmpty())
        return;
    m_movie = new QMovie(m_gifIndeterminate);
    const QSize size = ui->lblPrepareGIF->size();
    m_movie->setScaledSize(QSize(qRound(size.width() * m_scale), qRound(size.height() * m_scale)));
    ui->lblPrepareGIF->setMovie(m_movie);
    m_movie->start();
}

void dlgInject::reject()
{
    if (ui->stackedWidget->currentWidget() == ui->pageDFU)
        QDialog::reject();
}

void dlgInject::closeEvent(QCloseEvent* event)
{
    if (ui->stackedWidget->currentWidget() == ui->pageDFU) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
}

void dlgInject::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        Log("I18N:Inject", 1, " Before ui update");
        ui->retranslateUi(this);
        Log("I18N:Inject", 1, " After ui update");
    }
}
