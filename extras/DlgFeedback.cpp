#include "DlgFeedback.h"

#include "ServiceAddress.h"

#include "ui_DlgFeedback.h"

#include "CCommonUtils.h"
#include "ChildProcess.h"
#include "Clock.h"
#include "HiDpiImage.h"
#include "JxFileDialog.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "PreferenceData.h"
#include "ProgramLauncher.h"
#include "ResourcePaths.h"

#include <QCoreApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDomDocument>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMovie>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace {

QString g_senderForTest;
int g_waitLimitMs = DlgFeedback::kWaitLimitMs;
int g_feedbackWaitLimitMs = DlgFeedback::kFeedbackWaitLimitMs;
DlgFeedback::FileChooser g_chooserForTest;

// The sender's network-failure code: -4, which arrives as 252 on systems
// whose exit statuses are one byte.
bool isNetworkFailure(int code)
{
    return code == -4 || code == 252;
}

QString appDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString productName()
{
    return JxProductInfo::instance()->productName();
}

// A text of blanks says nothing: it counts as empty.
bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// As much of a log as the sender sends: its newest part.
constexpr qint64 kLogTailBytes = 4 * 1024 * 1024;

} // namespace

QString withoutHomeFolder(const QString& text, const QString& home)
{
    QString folder = QDir::cleanPath(QDir::fromNativeSeparators(home));
    // A home of "/" (or none) would turn every path into "~".
    if (folder.isEmpty() || folder == QLatin1String("/"))
        return text;
    QString out = text;
    // Only the folder itself: "/home/al" stays in "/home/alice". Both the
    // "/" and the native spelling are replaced.
    QStringList spellings{folder};
    if (QDir::toNativeSeparators(folder) != folder)
        spellings << QDir::toNativeSeparators(folder);
    for (const QString& spelling : spellings) {
        const QRegularExpression re(QRegularExpression::escape(spelling) + QStringLiteral("(?![\\w.\\-])"),
                                    QRegularExpression::UseUnicodePropertiesOption);
        out.replace(re, QStringLiteral("~"));
    }
    return out;
}

namespace {
// The copy of a log that is sent: its newest part from a line start, with
// the home folder written "~". The log itself stays as it is. False when the
// log is not a regular file or the copy could not be written.
bool writeSentLogCopy(const QString& log, const QString& copy)
{
    const QFileInfo info(log);
    if (info.isSymLink() || !info.isFile())
        return false;
    QFile in(log);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = in.size();
    QByteArray bytes;
    if (size > kLogTailBytes) {
        in.seek(size - kLogTailBytes);
        bytes = in.read(kLogTailBytes);
        const int newline = bytes.indexOf('\n');
        if (newline >= 0)
            bytes.remove(0, newline + 1);
    } else {
        bytes = in.read(kLogTailBytes);
    }
    const QByteArray scrubbed = withoutHomeFolder(QString::fromUtf8(bytes), QDir::homePath()).toUtf8();
    QSaveFile out(copy);
    return out.open(QIODevice::WriteOnly) && out.write(scrubbed) == scrubbed.size() && out.commit();
}
} // namespace

// ---------------------------------------------------------------- records

const QList<FeedbackRecord::FieldEntry>& FeedbackRecord::fieldTable()
{
    using R = FeedbackRecord;
    static const QList<FieldEntry> table = {
        {"url", &R::url, nullptr, nullptr, Text},
        {"brand_id", &R::brand_id, nullptr, nullptr, Text},
        {"product_id", nullptr, &R::product_id, nullptr, Integer},
        {"product_name", &R::product_name, nullptr, nullptr, Text},
        {"product_version", &R::product_version, nullptr, nullptr, Text},
        {"os", &R::os, nullptr, nullptr, Text},
        {"name", &R::name, nullptr, nullptr, Text},
        {"affiliate_id", &R::affiliate_id, nullptr, nullptr, Text},
        {"type", nullptr, &R::type, nullptr, Integer},
        {"level", nullptr, &R::level, nullptr, Integer},
        {"rating", nullptr, &R::rating, nullptr, Integer},
        {"email", &R::email, nullptr, nullptr, Text},
        {"content", &R::content, nullptr, nullptr, Text},
        {"log_file", &R::log_file, nullptr, nullptr, Text},
        {"attach_file", nullptr, nullptr, &R::attach_file, TextList},
        {"summary", &R::summary, nullptr, nullptr, Text},
    };
    return table;
}

QList<FeedbackRecord::FieldEntry> FeedbackRecord::fieldEntries() const
{
    const QList<FieldEntry>& table = fieldTable();
    auto find = [&table](const QString& name) -> const FieldEntry* {
        for (const FieldEntry& e : table)
            if (name == QLatin1String(e.name))
                return &e;
        return nullptr;
    };
    QList<FieldEntry> out;
    for (const QString& name : fields)
        if (const FieldEntry* e = find(name))
            out.append(*e);
    out.append(*find(QStringLiteral("url")));
    return out;
}

void FeedbackRecord::toXml(QByteArray& out) const
{
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"),
                                                    QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = doc.createElement(QStringLiteral("feedback"));
    doc.appendChild(root);
    auto add = [&doc, &root](const char* name, const QString& value) {
        QDomElement el = doc.createElement(QLatin1String(name));
        el.appendChild(doc.createTextNode(value));
        root.appendChild(el);
    };
    for (const FieldEntry& e : fieldEntries()) {
        switch (e.kind) {
        case Text:
            add(e.name, this->*(e.text));
            break;
        case Integer:
            add(e.name, QString::number(this->*(e.integer)));
            break;
        case TextList:
            for (const QString& item : this->*(e.list))
                add(e.name, item);
            break;
        }
    }
    out = doc.toByteArray(1);
}

bool isValidEmail(const QString& s)
{
    const int i = s.indexOf(QLatin1Char('@'));
    return i >= 1 && i < s.length() - 1;
}

void normalizeEmailEdit(QLineEdit* edit, const QString& text)
{
    QString t = text.simplified();
    t.remove(QLatin1Char(' '));
    if (t != text)
        edit->setText(t);
}

// ---------------------------------------------------------------- dialog

DlgFeedback::DlgFeedback(QWidget* parent)
    : JxDialogBase(parent, {}, false)
    , ui(new Ui::DlgFeedback)
    , m_record(new FeedbackRecord)
    , m_waitTimer(new ClockTimer(this))
{
    ui->setupUi(this);
    setWindowTitle(productName());
    ui->lblAddAttach->setTextFormat(Qt::RichText);
    ui->lblAddAttach->setOpenExternalLinks(false);
    ui->lblAddAttach->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setDynamicTexts();

    connect(ui->btnSubmit, &QPushButton::clicked, this, &DlgFeedback::onSubmit);
    connect(ui->btnSubmit_2, &QPushButton::clicked, this, &DlgFeedback::onSubmit2);
    connect(ui->leFeedbackEmail, &QLineEdit::textEdited, this, &DlgFeedback::onEmailChanged);
    connect(ui->leEmail2, &QLineEdit::textEdited, this, &DlgFeedback::onEmail2Changed);
    connect(ui->txtFeedbackContentsEdit, &QTextEdit::textChanged, this, &DlgFeedback::onContentChanged);
    connect(ui->txtEdit2, &QTextEdit::textChanged, this, &DlgFeedback::onContent2Changed);
    connect(ui->leName, &QLineEdit::textEdited, this, &DlgFeedback::onNameChanged);
    connect(ui->leSummary, &QLineEdit::textEdited, this, &DlgFeedback::oSummaryChanged);
    connect(ui->lblAddAttach, &QLabel::linkActivated, this, &DlgFeedback::onAddAttachment);
    connect(ui->chkAttachLog, &QCheckBox::stateChanged, this, &DlgFeedback::onLogStateChanged);
    // The box may show a long name shortened: its tip holds the whole one.
    connect(ui->cmbAttachs, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int row) {
        ui->cmbAttachs->setToolTip(ui->cmbAttachs->listWidget()->texts().value(row));
    });

    // One limit timer for the waited review, restarted by every attempt, so
    // an earlier attempt's limit can never end a later one.
    m_waitTimer->setSingleShot(true);
    connect(m_waitTimer, &ClockTimer::timeout, this, &DlgFeedback::onTimeOut);

    ui->tabWidget->setCurrentIndex(0);
    m_mask = new QLabel(ui->tabWidget);
    m_mask->setObjectName(QStringLiteral("reviewMaskLabel"));
    m_mask->setAlignment(Qt::AlignCenter);
    m_mask->hide();
    ui->frmRatingDescBg->hide();
    ui->lblLog->hide();
    ui->lblLog->setText(QStringLiteral("log.log"));
    postCreateDerivedDialog(true, false, nullptr);
}

DlgFeedback::~DlgFeedback()
{
    if (m_process) {
        // Ending the sender with the dialog: nobody is left to hear its
        // result, and nothing will send its file later.
        m_process->disconnect(this);
        m_process->kill();
        QFile::remove(m_feedbackPath);
    }
    removeSentLogCopies();
    qDeleteAll(m_stars);
    delete m_record;
    delete ui;
}

void DlgFeedback::setDynamicTexts()
{
    // The skin gives the link colour to the start screen, which hands it on;
    // before that the palette's link colour stands in.
    QColor link = PreferenceData::instance()->linkColor();
    if (!link.isValid())
        link = palette().color(QPalette::Link);
    ui->lblAddAttach->setText(tr("<a href=\"#attach\" style=\"color:%1;\">Add attachment</a>").arg(link.name()));
    const QString email = tr("Please enter your email address");
    const QString comment = tr("Please leave any comment, suggestion and error you encountered");
    ui->leFeedbackEmail->setPlaceholder(email);
    ui->txtFeedbackContentsEdit->setPlaceholder(comment);
    for (int i = 0; i < m_stars.size(); ++i)
        m_stars[i]->text = starText(i);
}

QString DlgFeedback::starText(int i) const
{
    switch (i) {
    case 0:
        return tr("Oh, poor!");
    case 1:
        return tr("Work hard, do better!");
    case 2:
        return tr("Good!");
    case 3:
        return tr("Great!");
    default:
        return tr("Excellent!");
    }
}

void DlgFeedback::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange) {
        // The form's retranslation empties what code wrote; write it again
        // and keep the error labels and the rating description as they were.
        const QString errors[] = {ui->lblEmailError->text(),  ui->lblContentError->text(),
                                  ui->lblErrorName->text(),   ui->lblEmailError_2->text(),
                                  ui->lblSummaryError->text(), ui->lblContentError_2->text()};
        ui->retranslateUi(this);
        ui->lblEmailError->setText(errors[0]);
        ui->lblContentError->setText(errors[1]);
        ui->lblErrorName->setText(errors[2]);
        ui->lblEmailError_2->setText(errors[3]);
        ui->lblSummaryError->setText(errors[4]);
        ui->lblContentError_2->setText(errors[5]);
        ui->lblLog->setText(QStringLiteral("log.log"));
        setWindowTitle(productName());
        setDynamicTexts();
        const int top = rating() - 1;
        if (top >= 0)
            ui->lblDescription->setText(m_stars[top]->text);
    }
    JxDialogBase::changeEvent(e);
}

// ---------------------------------------------------------------- pictures

void DlgFeedback::setRateCheckedPicture(const QString& path)
{
    m_checkedPath = path;
    m_checkedPix = CCommonUtils::getPixmapFromString(path);
}

void DlgFeedback::setRateUncheckedPicture(const QString& path)
{
    m_uncheckedPath = path;
    m_uncheckedPix = CCommonUtils::getPixmapFromString(path);
}

void DlgFeedback::setRateHoverPicture(const QString& path)
{
    m_hoverPath = path;
    m_hoverPix = CCommonUtils::getPixmapFromString(path);
}

void DlgFeedback::setReviewWaitingGif(const QString& path)
{
    const QString file = CCommonUtils::resolvePicturePath(path);
    delete m_movie;
    m_movie = new QMovie(file.isEmpty() ? path : file, QByteArray(), this);
    float ratio = 1.0f;
    m_waitingGifPath = resolveHiDpiImagePath(file.isEmpty() ? path : file, &ratio);
}

// ---------------------------------------------------------------- field edits

void DlgFeedback::onEmailChanged(const QString& text)
{
    normalizeEmailEdit(ui->leFeedbackEmail, text);
    ui->lblEmailError->clear();
}

void DlgFeedback::onEmail2Changed(const QString& text)
{
    normalizeEmailEdit(ui->leEmail2, text);
    ui->lblEmailError_2->clear();
}

void DlgFeedback::onContentChanged()
{
    ui->lblContentError->clear();
}

void DlgFeedback::onContent2Changed()
{
    ui->lblContentError_2->clear();
}

void DlgFeedback::onNameChanged(const QString&)
{
    ui->lblErrorName->clear();
}

void DlgFeedback::oSummaryChanged(const QString&)
{
    ui->lblSummaryError->clear();
}

void DlgFeedback::onLogStateChanged(int state)
{
    ui->lblLog->setVisible(state == Qt::Checked);
}

void DlgFeedback::onRadioStateChanged(bool on)
{
    if (on)
        ui->chkAttachLog->setChecked(false);
}

void DlgFeedback::onRadioTechStateChanged(bool on)
{
    ui->chkAttachLog->setChecked(on);
}

// ---------------------------------------------------------------- attachments

void DlgFeedback::onAddAttachment()
{
    // Starts where the user last attached from, else in the home folder.
    QString folder = JxSettings::instance()->value(SettingKeys::FeedbackAttachmentFolder, QString());
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString caption = tr("Attach Files");
    // "*" rather than "*.*": files without a dot must stay choosable.
    const QString filter = tr("All Files (*)");
    if (g_chooserForTest) {
        addAttachments(g_chooserForTest(this, caption, folder, filter));
        return;
    }
    // The program's framed chooser, shown without a nested event loop; the
    // choice arrives by callback.
    JxFileDialog::openFileNames(this, caption, folder, filter, this,
                                [this](const QStringList& files) { addAttachments(files); });
}

void DlgFeedback::addAttachments(const QStringList& files)
{
    if (files.isEmpty())
        return;
    JxSettings::instance()->setValue(SettingKeys::FeedbackAttachmentFolder, QFileInfo(files.first()).absolutePath());
    qint64 total = 0;
    for (const QVariant& v : ui->cmbAttachs->itemDatas())
        total += QFileInfo(v.toString()).size();
    for (const QString& f : files)
        total += QFileInfo(f).size();
    if (total > kAttachmentLimit) {
        tellUser(tr("The most size of attachment is less than 15MB. Your file size has surpassed the request."));
        return;
    }
    for (const QString& f : files) {
        // The file itself, not a link to it: the sender reads no links. The
        // list shows the name of what is sent, which for a link is the file
        // it points to.
        const QFileInfo chosen(f);
        const QString path =
            chosen.canonicalFilePath().isEmpty() ? chosen.absoluteFilePath() : chosen.canonicalFilePath();
        ui->cmbAttachs->appendItem(QFileInfo(path).fileName(), path);
    }
}

QString DlgFeedback::attachmentProblem(const QString& path)
{
    // The sender reads regular files only, never through a link; anything
    // else would be left out with a word to the server but none to the user.
    const QFileInfo fi(path);
    if (fi.isSymLink())
        return tr("it has been replaced by a link");
    if (!fi.exists())
        return tr("it no longer exists");
    if (!fi.isFile())
        return tr("it is not a regular file");
    if (!fi.isReadable())
        return tr("it cannot be read");
    return QString();
}

// ---------------------------------------------------------------- submission

void DlgFeedback::reject()
{
    // While a review is on its way, closing would end the sender mid-post
    // and drop the review unheard; the answer comes within the time limit.
    if (isWaitingForSender())
        return;
    JxDialogBase::reject();
}

void DlgFeedback::closeEvent(QCloseEvent* e)
{
    if (isWaitingForSender()) {
        e->ignore();
        return;
    }
    JxDialogBase::closeEvent(e);
}

bool DlgFeedback::feedbackComplete() const
{
    return isValidEmail(ui->leFeedbackEmail->text()) && !isBlank(ui->txtFeedbackContentsEdit->toPlainText());
}

bool DlgFeedback::reviewComplete() const
{
    return !isBlank(ui->leName->text()) && isValidEmail(ui->leEmail2->text()) && !isBlank(ui->leSummary->text())
        && !isBlank(ui->txtEdit2->toPlainText());
}

void DlgFeedback::tellUser(const QString& text)
{
    JxMessageBox::ask(this, JxMessageBox::iconInformation, productName(), text, JxMessageBox::Ok,
                      JxMessageBox::NoButton, JxMessageBox::Cancel, this, nullptr);
}

QString DlgFeedback::otherWayToReachUs() const
{
    // What the edition names for reaching its makers, best first; the text
    // stays in the form to be copied.
    JxProductInfo* info = JxProductInfo::instance();
    const QString language = JxResourceMgr::instance()->currentLanguage();
    const QString support = info->extendParam(QStringLiteral("supportUrl"), language).trimmed();
    if (!support.isEmpty())
        return tr("Your text is still in the form: please copy it and send it to our support team at %1 (also "
                  "\"Contact Support\" in the main menu).")
            .arg(support);
    const QString home = info->extendParam(QStringLiteral("homepageUrl"), language).trimmed();
    if (!home.isEmpty())
        return tr("Your text is still in the form: please copy it and reach us through our home page, %1.").arg(home);
    const QString company = info->companyFullName().trimmed();
    if (!company.isEmpty())
        return tr("Your text is still in the form: please copy it and send it to %1 by e-mail or through the place "
                  "where you got this program.")
            .arg(company);
    return tr("Your text is still in the form: please copy it and send it to the maker of this program by e-mail "
              "or through the place where you got it.");
}

bool DlgFeedback::checkAddresses(bool feedback, bool review)
{
    JxProductInfo* info = JxProductInfo::instance();
    // The sender refuses an address that is not HTTPS (or plain HTTP to this
    // computer); it would do so after the form had closed, unheard.
    auto usable = [info](const char* key) {
        const QString text = info->extendParam(QLatin1String(key), QString()).trimmed();
        return !text.isEmpty() && serviceaddress::isAllowed(QUrl(text, QUrl::StrictMode));
    };
    if (feedback && !usable("feedbackUrl")) {
        tellUser(tr("This edition has no address to send feedback to. Nothing was sent.") + QLatin1Char(' ')
                 + otherWayToReachUs());
        return false;
    }
    if (review && !usable("reviewUrl")) {
        tellUser(tr("This edition has no address to send reviews to. Nothing was sent.") + QLatin1Char(' ')
                 + otherWayToReachUs());
        return false;
    }
    return true;
}

void DlgFeedback::onSubmit()
{
    // One submission at a time, its retries included.
    if (isWaitingForSender() || !m_queue.isEmpty())
        return;
    if (!isValidEmail(ui->leFeedbackEmail->text())) {
        ui->lblEmailError->setText(tr("Invalid email address!"));
        return;
    }
    if (isBlank(ui->txtFeedbackContentsEdit->toPlainText())) {
        ui->lblContentError->setText(tr("Content can not be blank!"));
        return;
    }
    const bool both = reviewComplete();
    if (checkAddresses(true, both))
        sendAll(both ? QList<bool>{true, false} : QList<bool>{true});
}

void DlgFeedback::onSubmit2()
{
    // One submission at a time, its retries included.
    if (isWaitingForSender() || !m_queue.isEmpty())
        return;
    if (isBlank(ui->leName->text())) {
        ui->lblErrorName->setText(tr("Name can not be blank!"));
        return;
    }
    if (!isValidEmail(ui->leEmail2->text())) {
        ui->lblEmailError_2->setText(tr("Invalid email address!"));
        return;
    }
    if (isBlank(ui->leSummary->text())) {
        ui->lblSummaryError->setText(tr("Summary can not be blank!"));
        return;
    }
    if (isBlank(ui->txtEdit2->toPlainText())) {
        ui->lblContentError_2->setText(tr("Reviews can not be blank!"));
        return;
    }
    const bool both = feedbackComplete();
    if (checkAddresses(both, true))
        sendAll(both ? QList<bool>{true, false} : QList<bool>{false});
}

void DlgFeedback::sendAll(const QList<bool>& kinds)
{
    m_attachments.clear();
    if (!kinds.contains(true)) {
        startQueue(kinds);
        return;
    }
    // What cannot be sent is named now, while the user can still choose
    // other files; the rest goes.
    QStringList leftOut;
    for (const QVariant& v : ui->cmbAttachs->itemDatas()) {
        const QString path = v.toString();
        const QString problem = attachmentProblem(path);
        if (problem.isEmpty())
            m_attachments << path;
        else
            leftOut << tr("%1: %2").arg(QFileInfo(path).fileName(), problem);
    }
    if (leftOut.isEmpty()) {
        startQueue(kinds);
        return;
    }
    JxMessageBox::ask(this, JxMessageBox::iconQuestion, productName(),
                      tr("These attachments cannot be sent and would be left out:\n%1\n\nSend the feedback "
                         "without them?")
                          .arg(leftOut.join(QLatin1Char('\n'))),
                      JxMessageBox::Ok | JxMessageBox::Cancel, JxMessageBox::Cancel, JxMessageBox::Cancel, this,
                      [this, kinds](int answer) {
                          if (answer == JxMessageBox::Ok && !isWaitingForSender() && m_queue.isEmpty())
                              startQueue(kinds);
                      });
}

void DlgFeedback::startQueue(const QList<bool>& kinds)
{
    m_queue = kinds;
    m_reviewQueued = kinds.contains(false);
    m_feedbackQueued = kinds.contains(true);
    sendNext();
}

void DlgFeedback::sendNext()
{
    if (m_queue.isEmpty()) {
        // Everything was taken, at once or after a retry: the user hears so
        // before the form goes.
        const QString text = !m_reviewQueued ? tr("Your feedback has been sent successfully. Thank you!")
                             : m_feedbackQueued
                                 ? tr("Your feedback and your review have been submitted successfully. Thank you!")
                                 : tr("Your review has been submitted successfully. Thank you!");
        JxMessageBox::ask(this, JxMessageBox::iconInformation, productName(), text, JxMessageBox::Ok,
                          JxMessageBox::NoButton, JxMessageBox::Cancel, this, [this](int) { accept(); });
        return;
    }
    if (!submit(m_queue.first()))
        m_queue.clear();
}

namespace {
// Characters XML 1.0 cannot carry (most control characters, U+FFFE/U+FFFF,
// halves of surrogate pairs) would make the file unreadable for the sender,
// and the text would be lost; pasted terminal output brings them.
QString xmlSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF || (u < 0x20 && u != 0x9 && u != 0xA && u != 0xD)) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += c;
        }
    }
    return out;
}
} // namespace

bool DlgFeedback::submit(bool isFeedback)
{
    JxProductInfo* info = JxProductInfo::instance();
    removeSentLogCopies();
    // Chosen first: the copies of the logs go beside the file.
    m_feedbackPath = PreferenceData::instance()->feedbackConfigPath();
    FeedbackRecord& r = *m_record;
    r = FeedbackRecord();
    r.brand_id = info->brand();
    r.product_id = info->productID().toInt(); // 0 when not a number
    r.product_version = info->productVersion();
    r.product_name = info->productNativeName();
    r.affiliate_id = info->pureAffiliateID();
    r.fields = QStringList{QStringLiteral("brand_id"),     QStringLiteral("product_id"),
                           QStringLiteral("product_version"), QStringLiteral("product_name"),
                           QStringLiteral("affiliate_id"), QStringLiteral("os")};
    if (isFeedback) {
        r.url = info->extendParam(QStringLiteral("feedbackUrl"), QString());
        r.type = 3;
        r.level = 2;
        r.attach_file = m_attachments;
        r.email = xmlSafe(ui->leFeedbackEmail->text());
        r.content = xmlSafe(ui->txtFeedbackContentsEdit->toPlainText());
        if (ui->chkAttachLog->isChecked()) {
            r.attach_file << sentLogPath(appDataFolder() + QStringLiteral("/logRepair"));
            r.log_file = sentLogPath(appDataFolder() + QStringLiteral("/log/log.log"));
        }
        r.fields << QStringLiteral("type") << QStringLiteral("level") << QStringLiteral("attach_file")
                 << QStringLiteral("log_file") << QStringLiteral("email") << QStringLiteral("content");
    } else {
        r.url = info->extendParam(QStringLiteral("reviewUrl"), QString());
        r.email = xmlSafe(ui->leEmail2->text());
        r.content = xmlSafe(ui->txtEdit2->toPlainText());
        r.name = xmlSafe(ui->leName->text());
        r.summary = xmlSafe(ui->leSummary->text());
        r.rating = rating();
        r.fields << QStringLiteral("email") << QStringLiteral("content") << QStringLiteral("name")
                 << QStringLiteral("summary") << QStringLiteral("rating");
    }
    QByteArray bytes;
    r.toXml(bytes);
    if (bytes.size() > kMaxFeedbackFileBytes) {
        removeSentLogCopies();
        tellUser(tr("Your text is too long to be sent (at most about 1 MB). Please shorten it, or add it as an "
                    "attachment."));
        return false;
    }

    const QString testDir = JxResourceMgr::instance()->testOutputDir();
    if (!testDir.isEmpty() && QFileInfo(testDir).isDir()) {
        QFile copy(QDir(testDir).filePath(QStringLiteral("feedback.xml")));
        if (copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
            copy.write(bytes); // only a copy for tests: a failure changes nothing
    }

    QSaveFile file(m_feedbackPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        removeSentLogCopies();
        // The user's text stays in the form; nothing claims it was sent.
        tellUser(tr("Your %1 could not be saved to \"%2\" (%3), so it was not sent.")
                     .arg(isFeedback ? tr("feedback") : tr("review"), QDir::toNativeSeparators(m_feedbackPath),
                          file.errorString()));
        return false;
    }
    m_sendingFeedback = isFeedback;
    startSender(isFeedback);
    return true;
}

QString DlgFeedback::sentLogPath(const QString& log)
{
    // A log that is not there names nothing of the user's: the sender tells
    // the server it is missing.
    if (!QFileInfo::exists(log))
        return log;
    const QString dir = m_feedbackPath + QStringLiteral(".logs");
    QDir().mkpath(dir);
    m_logCopyDir = dir;
    const QString copy = dir + QLatin1Char('/') + QFileInfo(log).fileName();
    // A copy that could not be written is reported missing by the sender;
    // the log itself never goes in its place.
    if (!writeSentLogCopy(log, copy))
        QFile::remove(copy);
    return copy;
}

void DlgFeedback::removeSentLogCopies()
{
    if (m_logCopyDir.isEmpty())
        return;
    QDir(m_logCopyDir).removeRecursively();
    m_logCopyDir.clear();
}

void DlgFeedback::senderNotStarted()
{
    removeSentLogCopies();
    // Nothing will ever send this file; it must not keep the user's text,
    // which stays in the form.
    QFile::remove(m_feedbackPath);
    m_queue.clear();
    if (m_movie)
        m_movie->stop();
    m_mask->hide();
    tellUser(tr("The feedback sender \"%1\" could not be started, so your %2 was not sent.")
                 .arg(QDir::toNativeSeparators(senderProgram()), m_sendingFeedback ? tr("feedback") : tr("review")));
}

QString DlgFeedback::senderProgram()
{
    if (!g_senderForTest.isEmpty())
        return g_senderForTest;
    return resourcepaths::helperProgramPath(QLatin1String(resourcepaths::kFeedbackSenderProgram));
}

void DlgFeedback::setSenderProgramForTest(const QString& path)
{
    g_senderForTest = path;
}

void DlgFeedback::setWaitLimitMsForTest(int ms)
{
    g_waitLimitMs = ms > 0 ? ms : kWaitLimitMs;
    g_feedbackWaitLimitMs = ms > 0 ? ms : kFeedbackWaitLimitMs;
}

void DlgFeedback::setFileChooserForTest(FileChooser chooser)
{
    g_chooserForTest = std::move(chooser);
}

void DlgFeedback::startSender(bool isFeedback)
{
    const QStringList args{m_feedbackPath};
    m_mask->setGeometry(QRect(QPoint(0, 0), ui->tabWidget->size()));
    m_mask->show();
    m_mask->raise();
    if (m_movie) {
        m_mask->setMovie(m_movie);
        m_movie->start();
    }
    m_finished = false;
    m_exitCode = 0;
    m_waitTimer->start(isFeedback ? g_feedbackWaitLimitMs : g_waitLimitMs);

    // The sender belongs to the dialog: it ends with the program.
    auto* proc = new ChildProcess(this);
    // Nobody reads the sender's output; it must not fill a pipe and stall.
    proc->setStandardOutputFile(QProcess::nullDevice());
    proc->setStandardErrorFile(QProcess::nullDevice());
    m_process = proc;
    connect(proc, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &DlgFeedback::onProcessFinished);
    // A sender that cannot start never finishes: report it at once instead
    // of after the whole time limit.
    connect(proc, &QProcess::errorOccurred, this, [this, proc](QProcess::ProcessError err) {
        if (err != QProcess::FailedToStart || m_process != proc)
            return;
        m_waitTimer->stop();
        m_process = nullptr;
        proc->disconnect(this);
        proc->deleteLater();
        senderNotStarted();
    });
    ProgramLauncher::start(proc, senderProgram(), args, QIODevice::ReadWrite);
}

void DlgFeedback::onProcessFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!m_process || (sender() && sender() != m_process.data()))
        return;
    m_waitTimer->stop();
    m_process->deleteLater();
    m_process = nullptr;
    m_finished = true;
    m_exitCode = status == QProcess::NormalExit ? exitCode : -1;
    showResult(status == QProcess::NormalExit && exitCode == 0);
}

void DlgFeedback::onTimeOut()
{
    if (m_finished || !m_process)
        return;
    m_waitTimer->stop();
    QProcess* proc = m_process;
    m_process = nullptr;
    proc->disconnect(this);
    // Ended without waiting for it here; the object goes once it is gone.
    if (proc->state() == QProcess::NotRunning) {
        proc->deleteLater();
    } else {
        connect(proc, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), proc, &QObject::deleteLater);
        proc->kill();
    }
    m_exitCode = -1;
    showResult(false);
}

void DlgFeedback::showResult(bool ok)
{
    if (m_movie)
        m_movie->stop();
    m_mask->hide();
    // The sender has read them, or will not any more.
    removeSentLogCopies();
    if (ok) {
        // The sender removed the file it sent.
        if (!m_queue.isEmpty())
            m_queue.removeFirst();
        sendNext();
        return;
    }
    // Not sent: the text is still in the form, and a new attempt writes a
    // new file; this one must not stay behind with the user's name, address
    // and text, never to be sent.
    QFile::remove(m_feedbackPath);
    const QString text =
        m_finished && isNetworkFailure(m_exitCode)
            ? tr("Oops! Submission failed. Please check your network connection. Would you like to try again?")
            : tr("Oops! Submission failed for some unknown reason, would you like to try again?");
    JxMessageBox::ask(window(), JxMessageBox::iconQuestion, productName(), text, JxMessageBox::Ok | JxMessageBox::Cancel,
                      JxMessageBox::Ok, JxMessageBox::Cancel, this, [this](int answer) {
                          if (answer == JxMessageBox::Ok) {
                              sendNext();
                              return;
                          }
                          m_queue.clear();
                          accept();
                      });
}

// ---------------------------------------------------------------- stars

void DlgFeedback::buildRatingStars()
{
    if (!m_stars.isEmpty())
        return;
    ensurePolished();
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(ui->frmRating);
        label->setObjectName(QStringLiteral("lblStar%1").arg(i));
        label->setMouseTracking(true);
        label->setCursor(Qt::PointingHandCursor);
        auto* star = new RatingStar;
        star->label = label;
        star->text = starText(i);
        if (!m_expressionPattern.isEmpty())
            star->expression = CCommonUtils::getPixmapFromString(QString(m_expressionPattern).replace(
                QStringLiteral("%1"), QString::number(i)));
        label->setPixmap(m_uncheckedPix);
        label->installEventFilter(this);
        layout->addWidget(label);
        m_stars.append(star);
    }
    layout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ui->frmRating->setLayout(layout);
    adjustSize();
}

int DlgFeedback::starIndexOf(QObject* o) const
{
    for (int i = 0; i < m_stars.size(); ++i)
        if (m_stars[i]->label == o)
            return i;
    return -1;
}

bool DlgFeedback::eventFilter(QObject* watched, QEvent* e)
{
    const int index = starIndexOf(watched);
    if (index >= 0) {
        int kind = -1;
        if (e->type() == QEvent::MouseButtonRelease)
            kind = 0;
        else if (e->type() == QEvent::Enter)
            kind = 1;
        else if (e->type() == QEvent::Leave)
            kind = 2;
        if (kind >= 0) {
            m_pendingKind = kind;
            m_pendingIndex = index;
            QTimer::singleShot(0, this, &DlgFeedback::onUpdateStars);
        }
    }
    return JxDialogBase::eventFilter(watched, e);
}

void DlgFeedback::onUpdateStars()
{
    if (m_pendingIndex < 0)
        return;
    // Taken once: further queued calls of the same pass find nothing to do.
    const int index = m_pendingIndex;
    const int kind = m_pendingKind;
    m_pendingIndex = -1;
    if (kind == 0)
        onRatingChanged(index);
    else if (kind == 1)
        hoverStars(index);
    else
        unhoverStars(index);
}

void DlgFeedback::showStarPicture(int i)
{
    m_stars[i]->label->setPixmap(m_stars[i]->checked ? m_checkedPix : m_uncheckedPix);
}

void DlgFeedback::onRatingChanged(int k)
{
    if (k < 0 || k >= m_stars.size())
        return;
    const bool wasChecked = m_stars[k]->checked;
    for (int i = 0; i < m_stars.size(); ++i) {
        if (i < k)
            m_stars[i]->checked = true;
        else if (i == k)
            m_stars[i]->checked = !wasChecked;
        else
            m_stars[i]->checked = false;
        showStarPicture(i);
    }
    const int top = wasChecked ? k - 1 : k;
    if (top >= 0) {
        ui->lblDescription->setText(m_stars[top]->text);
        ui->lblExpression->setPixmap(m_stars[top]->expression);
        ui->frmRatingDescBg->show();
    } else {
        ui->lblExpression->clear();
        ui->frmRatingDescBg->hide();
    }
}

void DlgFeedback::hoverStars(int k)
{
    if (k < 0 || k >= m_stars.size())
        return;
    for (int i = m_stars.size() - 1; i >= 0; --i) {
        if (i > k) {
            showStarPicture(i);
            continue;
        }
        if (m_stars[i]->checked)
            break;
        if (i == k) {
            ui->lblExpression->setPixmap(m_stars[k]->expression);
            ui->frmRatingDescBg->hide();
        }
        m_stars[i]->label->setPixmap(m_hoverPix);
    }
}

void DlgFeedback::unhoverStars(int k)
{
    if (k >= m_stars.size())
        return;
    for (int i = k; i >= 0; --i) {
        if (m_stars[i]->checked) {
            if (i == k)
                return;
            ui->lblDescription->setText(m_stars[i]->text);
            ui->lblExpression->setPixmap(m_stars[i]->expression);
            ui->frmRatingDescBg->show();
            return;
        }
        showStarPicture(i);
    }
    ui->lblDescription->clear();
    ui->lblExpression->clear();
    ui->frmRatingDescBg->hide();
}

int DlgFeedback::rating() const
{
    int n = 0;
    while (n < m_stars.size() && m_stars[n]->checked)
        ++n;
    return n;
}
