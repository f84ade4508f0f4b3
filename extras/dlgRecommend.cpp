/*
 * Shows the recommendation held by JxRecommend and carries out the user's choice. The constructor
 * only sets up the fixed controls; buildContent() adds the title and tip rows and must be called
 * separately, once, since each call appends another set of rows. The picture is painted in
 * eventFilter(), not set on the label. Links in the texts and the download button both end in
 * openWebPage(), and accept() as well as reject() store the state of the "don't remind" box.
 */
#include "dlgRecommend.h"
#include "ui_dlgRecommend.h"

#include "Framework.h"
#include "JxLinkOpener.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxRecommend.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QSpacerItem>
#include <QUrl>

namespace {
// Callers pass a distinct object name for each label, by which a style sheet can address it. The
// parent owns the label.
QLabel* textLabel(QWidget* parent, const QString& name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}
} // namespace

dlgRecommend::dlgRecommend(QWidget* parent)
    : JxDialogBase(parent, {}, false)
    , ui(new Ui::dlgRecommend)
{
    ui->setupUi(this);
    Framework::customizeWidgetStyle(ui->frmControl);
    // Both buttons lead to accept(), which decides between launching and downloading by
    // installedPath(), not by the button pressed.
    connect(ui->btnDownload, &QToolButton::clicked, this, &dlgRecommend::accept);
    connect(ui->btnLaunch, &QToolButton::clicked, this, &dlgRecommend::accept);
    postCreateDerivedDialog(true, false, nullptr);
}

dlgRecommend::~dlgRecommend()
{
    // Frees only the structure of pointers; the widgets are children of the dialog and go with it.
    delete ui;
}

QString dlgRecommend::withLinkColor(QString text) const
{
    // The texts carry the placeholder "$COLOR" where their markup needs the link colour; name()
    // gives it as "#rrggbb". The colour is read while the rows are built, so a later change of
    // m_colorLink does not reach labels already made.
    return text.replace(QLatin1String("$COLOR"), m_colorLink.name());
}

void dlgRecommend::openLink(const QString& link)
{
    openWebPage(this, link);
}

void dlgRecommend::openWebPage(QWidget* over, const QString& link)
{
    // The texts and the address come from a server: only web pages are
    // opened. Anything else, and a page no browser took, is told over
    // `over` with the address, never dropped without a word.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    // An address that strict parsing refuses, or an empty one, leaves an empty scheme and so gets
    // the same message as "mailto:" or "file:". The message shows the link as received, not the
    // parsed form.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        JxMessageBox::ask(over, JxMessageBox::iconWarning, JxProductInfo::instance()->productName(),
                          JxLinkOpener::notOpenableText(link), JxMessageBox::Ok, JxMessageBox::Ok,
                          JxMessageBox::Cancel, over, nullptr);
        return;
    }
    JxLinkOpener::openWithoutWaiting(over, url, over);
}

void dlgRecommend::buildContent()
{
    JxRecommend* recommend = JxRecommend::instance();
    // Without this filter the label would stay blank, because its pixmap is never set.
    ui->lblIcon->installEventFilter(this);
    float scale = 1;
    // The size is in logical pixels: a 400 by 300 picture with scale 2 reserves 200 by 150.
    // eventFilter() computes its target the same way, so the two must be changed together.
    const QPixmap picture = recommend->pixmapForScreen(&scale);
    // Without a skin the label has no size of its own.
    if (!picture.isNull())
        ui->lblIcon->setMinimumSize(int(picture.width() / scale), int(picture.height() / scale));

    const QString title = recommend->title();
    if (!title.isEmpty()) {
        auto* frame = new QFrame(ui->frmText);
        frame->setObjectName(QStringLiteral("frmTitle"));
        auto* layout = new QHBoxLayout(frame);
        layout->setObjectName(QStringLiteral("layoutTitleFrame"));
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
        QLabel* label = textLabel(frame, QStringLiteral("lblTitle"), withLinkColor(title));
        // Replaces the top alignment that textLabel() gives, which the tips keep.
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setWordWrap(true);
        // A QLabel does not open links itself by default; it emits this signal, so clicks in the
        // markup pass the scheme check of openWebPage().
        connect(label, &QLabel::linkActivated, this, &dlgRecommend::openLink);
        layout->addWidget(label);
        ui->layoutTextFrame->addWidget(frame);
    }
    const QStringList tips = recommend->tips();
    // Counted from 1 because the number is shown and is part of the object names; the list itself
    // is read at i - 1.
    for (int i = 1; i <= tips.size(); ++i) {
        auto* frame = new QFrame(ui->frmText);
        frame->setObjectName(QStringLiteral("frmTips%1").arg(i));
        auto* layout = new QHBoxLayout(frame);
        layout->setObjectName(QStringLiteral("layoutTips%1Frame").arg(i));
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(textLabel(frame, QStringLiteral("lblTips%1").arg(i), QStringLiteral("%1. ").arg(i)));
        QLabel* text = textLabel(frame, QStringLiteral("lblTipsText%1").arg(i), withLinkColor(tips.at(i - 1)));
        text->setWordWrap(true);
        connect(text, &QLabel::linkActivated, this, &dlgRecommend::openLink);
        layout->addWidget(text);
        // Item 1 is the tip's text: it takes all spare width, while the "1. " before it keeps its
        // own.
        layout->setStretch(1, 1);
        ui->layoutTextFrame->addWidget(frame);
    }
    // Takes up the spare height so that the rows stay together at the top.
    ui->layoutTextFrame->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    const bool installed = !recommend->installedPath().isEmpty();
    ui->btnDownload->setVisible(!installed);
    ui->btnLaunch->setVisible(installed);
}

bool dlgRecommend::eventFilter(QObject* watched, QEvent* event)
{
    // Painting on the label from here is allowed because its paint event is being handled.
    // Returning true keeps the label's own painting from following, also when there is no picture.
    if (watched == ui->lblIcon && event->type() == QEvent::Paint) {
        float scale = 1;
        const QPixmap picture = JxRecommend::instance()->pixmapForScreen(&scale);
        if (!picture.isNull()) {
            QPainter painter(ui->lblIcon);
            painter.drawPixmap(QRect(0, 0, int(picture.width() / scale), int(picture.height() / scale)), picture);
        }
        return true;
    }
    return JxDialogBase::eventFilter(watched, event);
}

void dlgRecommend::accept()
{
    JxRecommend* recommend = JxRecommend::instance();
    const QString path = recommend->installedPath();
    // This dialog closes now: what could not be done is told over the
    // window it was opened from.
    QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    if (!path.isEmpty()) {
        // No arguments: a path with blanks is not taken for a command line.
        if (!QProcess::startDetached(path, QStringList()))
            JxMessageBox::ask(over, JxMessageBox::iconWarning, JxProductInfo::instance()->productName(),
                              tr("The program \"%1\" could not be started.").arg(QDir::toNativeSeparators(path)),
                              JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, over, nullptr);
    } else {
        // Runs before the box is stored and the dialog closes, so a message about an unusable link
        // can appear while the dialog is still open.
        openWebPage(over, recommend->link());
    }
    // Written in both directions: an unticked box stores false and so takes back an earlier "don't
    // remind me".
    recommend->setDontRemind(ui->chkDontRemindAgain->isChecked());
    JxDialogBase::accept();
}

void dlgRecommend::reject()
{
    // Declining the offer keeps the choice too, so ticking the box and closing is enough to stop
    // the reminders.
    JxRecommend::instance()->setDontRemind(ui->chkDontRemindAgain->isChecked());
    JxDialogBase::reject();
}
