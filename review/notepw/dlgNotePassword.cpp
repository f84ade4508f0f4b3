/*
 * Lists a device's locked notes and lets the user type passwords until all are open or the user
 * skips. setNote() fills the table; OK checks the input and starts one test off the user-interface
 * thread, whose result comes back through onNoteDecrypted(). A password that opened a note goes
 * into the shared NotePasswordCache, where the caller finds it after the dialog has closed. While
 * a test runs, done() only records the wish to close, and the test's end carries it out. UDID and
 * state icons should be set before the notes, because the rows are built at once.
 */
#include "dlgNotePassword.h"
#include "ui_dlgNotePassword.h"

#include "CCommonUtils.h"
#include "Framework.h"
#include "HiDpiImage.h"
#include "IosNote.h"
#include "JxResourceMgr.h"
#include "Log.h"
#include "NotePasswordCache.h"
#include "NotePasswordTest.h"
#include "PasswordHelpPopup.h"
#include "ReviewRoles.h"
#include "VqTableModel.h"

#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMovie>
#include <QStandardItemModel>
#include <QStyle>

namespace {
enum Column { ColTitle = 0, ColTime = 1, ColState = 2 };
// Widths at zoom 1, in the order of Column; refreshNoteTable() scales them.
const int kColumnWidths[3] = {163, 163, 130};
// Sort words of the state column: the same in every language.
const char kUnlockedWord[] = "Unlocked";
const char kLockedWord[] = "locked";
// How long a dialog that goes waits for a test told to stop: one key
// derivation is well under a second, even on a loaded machine.
const int kTestEndWaitMs = 10000;
} // namespace

dlgNotePassword::dlgNotePassword(QWidget* parent)
    : JxDialogBase(parent, Qt::WindowFlags(), false)
    , ui(new Ui::dlgNotePassword)
{
    ui->setupUi(this);
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("dlgNotePassword"));
    Framework::customizeWidgetStyle(ui->tbNotes);
    // The field starts empty and textChanged comes only with a change, so the initial state is set
    // by hand.
    ui->btnSet->setEnabled(false);
    m_pMovie = new QMovie(this);
    connect(ui->btnOk, &QPushButton::clicked, this, &dlgNotePassword::onBtnOkClicked);
    connect(ui->btnSet, &QToolButton::clicked, this, &dlgNotePassword::onBtnOkClicked);
    connect(ui->btnSkip, &QPushButton::clicked, this, &dlgNotePassword::onBtnSkipClicked);
    connect(ui->ledCode, &QLineEdit::textChanged, this, &dlgNotePassword::onLedCodeTextChanged);
    ui->lblTip->installEventFilter(this);
    ui->lblGif->hide();
    ui->ledCode->setPlaceholder(tr("Please enter the password"));
    postCreateDerivedDialog(true, false, nullptr);
}

dlgNotePassword::~dlgNotePassword()
{
    if (!m_test.isNull() && !m_test.waitFor(kTestEndWaitMs)) {
        // Only when the dialog goes with its parent (the program ends) while
        // a test still runs: told to stop, it ends after the key derivation
        // under way and keeps a shared notes object alive until then.
        Log("NOTEPASSWORD", 1, "The notes password test still runs; it ends on its own");
    }
    // The icons are plain heap objects with no QObject parent to free them, so the dialog deletes
    // them itself.
    delete m_pHelp;
    delete m_pIconLocked;
    delete m_pIconUnlocked;
    delete m_pIconDeletedLocked;
    delete m_pIconDeletedUnlocked;
    delete ui;
}

void dlgNotePassword::setUdid(const QString& udid)
{
    m_strUdid = udid;
}

// The movie runs from here on, but its label stays hidden until a test starts. An empty path
// leaves the movie stopped.
void dlgNotePassword::setLoadingMovie(const QString& path)
{
    m_strMoviePath = resolveHiDpiImagePath(path, static_cast<float*>(nullptr));
    m_pMovie->stop();
    if (m_strMoviePath.isEmpty())
        return;
    m_pMovie->setFileName(m_strMoviePath);
    ui->lblGif->setMovie(m_pMovie);
    m_pMovie->start();
}

// Takes four paths separated by "*": locked, unlocked, deleted and locked, deleted and unlocked.
// With another number of parts the present icons stay. Rows copy their icon when built or
// refreshed, so a later change does not reach existing rows by itself.
void dlgNotePassword::setStateIcons(const QString& icons)
{
    const QStringList parts = icons.split(QLatin1Char('*'));
    if (parts.size() != 4)
        return;
    delete m_pIconLocked;
    delete m_pIconUnlocked;
    delete m_pIconDeletedLocked;
    delete m_pIconDeletedUnlocked;
    m_pIconLocked = new QIcon(parts.at(0).trimmed());
    m_pIconUnlocked = new QIcon(parts.at(1).trimmed());
    m_pIconDeletedLocked = new QIcon(parts.at(2).trimmed());
    m_pIconDeletedUnlocked = new QIcon(parts.at(3).trimmed());
}

// The deleter does nothing, so the test can hold this object like a shared one without owning it.
// Such a copy does not prolong its life: the object must also outlast a test that runs on after
// the destructor's wait.
void dlgNotePassword::setNote(IosNote* note)
{
    // Not owned: the caller keeps it beyond the dialog.
    m_keptNote = std::shared_ptr<IosNote>(note, [](IosNote*) {});
    m_pNote = note;
    refreshNoteTable();
}

// The raw pointer serves the dialog's own reading; the shared one is copied into each test, which
// keeps the notes alive even if the dialog goes first.
void dlgNotePassword::setNote(const std::shared_ptr<IosNote>& note)
{
    m_pNote = note.get();
    m_keptNote = note;
    refreshNoteTable();
}

void dlgNotePassword::setTipText(const QString& text)
{
    ui->lblTip->setText(text);
}

// Null until setStateIcons() has accepted a list, so callers check before they dereference.
QIcon* dlgNotePassword::stateIcon(bool deleted, bool unlocked) const
{
    if (deleted)
        return unlocked ? m_pIconDeletedUnlocked : m_pIconDeletedLocked;
    return unlocked ? m_pIconUnlocked : m_pIconLocked;
}

// False without a notes object, but true for an empty list: a database with no locked notes counts
// as finished.
bool dlgNotePassword::allUnlocked() const
{
    if (!m_pNote)
        return false;
    for (const IosNote::CryptedNote* note : m_pNote->getCryptedNote())
        if (!note->unlocked)
            return false;
    return true;
}

// Builds the whole table anew, for a new notes object. After a test refreshLockStates() is used
// instead, which keeps the rows.
void dlgNotePassword::refreshNoteTable()
{
    if (!m_pNote)
        return;
    ui->tbNotes->reset();
    // accept() does not leave this function; the table is still filled after it.
    if (allUnlocked())
        accept();

    auto* model = new QStandardItemModel(0, 3, this);
    model->setHorizontalHeaderLabels({tr("Title"), tr("Time"), tr("State")});
    for (const IosNote::CryptedNote* note : m_pNote->getCryptedNote()) {
        const QDateTime time = CCommonUtils::buildDateTimeBase2001(double(note->time));
        auto* title = new QStandardItem(note->title);
        // The id ties the row to its note; refreshLockStates() looks it up again by this value.
        title->setData(note->id, ItemIndexRole);
        title->setData(note->title, SortValueRole);
        if (QIcon* icon = stateIcon(note->deleted, note->unlocked))
            title->setIcon(*icon);
        auto* when = new QStandardItem(CCommonUtils::datetimeToMinute(time, true));
        // Fixed width with the largest unit first, so text order is time order whatever the
        // displayed format. Hours count to 23: 9 pm is written 21 and sorts after 11.
        when->setData(time.toString(QStringLiteral("yyyyMMddhhmmss")), SortValueRole);
        when->setTextAlignment(Qt::AlignCenter);
        auto* state = new QStandardItem(note->unlocked ? tr("Unlocked") : tr("locked"));
        state->setData(QLatin1String(note->unlocked ? kUnlockedWord : kLockedWord), SortValueRole);
        state->setTextAlignment(Qt::AlignCenter);
        const QList<QStandardItem*> row = {title, when, state};
        for (QStandardItem* item : row) {
            item->setData(note->deleted, DeletedRole);
            if (note->deleted)
                item->setForeground(QColor(Qt::red));
        }
        model->appendRow(row);
    }
    auto* sortModel = new VqTableSortModel(this);
    sortModel->setSourceModel(model);
    // The view gets the new model before the old ones are deleted, so it never points at a freed
    // model. The proxy goes before its source. Both have the dialog as parent and would otherwise
    // pile up until it closes.
    ui->tbNotes->setModel(sortModel);
    delete m_pSortModel;
    delete m_pModel;
    m_pModel = model;
    m_pSortModel = sortModel;
    ui->tbNotes->sortByColumn(ColTitle, Qt::AscendingOrder);
    const double zoom = JxResourceMgr::getZoomDPI();
    // Room for the frame on both sides and for a vertical scroll bar, so its appearance does not
    // cover a column.
    int tableWidth = 2 * ui->tbNotes->frameWidth() + ui->tbNotes->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (int column = 0; column < 3; ++column) {
        ui->tbNotes->setColumnWidth(column, int(zoom * kColumnWidths[column]));
        // Reads the width back, as the header may not grant the one asked for. At zoom 1.5 the
        // requests are 244, 244 and 195, cut to whole pixels from 244.5, 244.5 and 195.
        tableWidth += ui->tbNotes->columnWidth(column);
    }
    // All three columns stay in view: the dialog grows to the table.
    ui->tbNotes->setMinimumWidth(tableWidth);
    ui->tbNotes->repaint();
}

// Changes icon, text and sort word in place after a successful test, so the table keeps its model
// and its column widths.
void dlgNotePassword::refreshLockStates()
{
    if (!m_pNote || !m_pModel)
        return;
    const QList<IosNote::CryptedNote*> notes = m_pNote->getCryptedNote();
    // Reached from a test's result, this accept() only records the close in done(), and the rows
    // below are still brought up to date.
    if (allUnlocked())
        accept();
    // Walks the source model, not the sorted one, so changing a sort value cannot move rows under
    // the loop.
    for (int row = 0; row < m_pModel->rowCount(); ++row) {
        QStandardItem* title = m_pModel->item(row, ColTitle);
        const qint64 id = title->data(ItemIndexRole).toLongLong();
        for (const IosNote::CryptedNote* note : notes) {
            if (note->id != id)
                continue;
            if (QIcon* icon = stateIcon(note->deleted, note->unlocked))
                title->setIcon(*icon);
            QStandardItem* state = m_pModel->item(row, ColState);
            state->setText(note->unlocked ? tr("Unlocked") : tr("locked"));
            state->setData(QLatin1String(note->unlocked ? kUnlockedWord : kLockedWord), SortValueRole);
            break;
        }
    }
}

void dlgNotePassword::onLedCodeTextChanged(const QString& strText)
{
    // The error text is cleared only when something is typed. The handlers that clear the field
    // themselves arrive here with an empty string, and their message has to survive that.
    if (!strText.isEmpty()) {
        ui->lblErrorInfo->clear();
        ui->btnSet->setEnabled(true);
    } else {
        ui->btnSet->setEnabled(false);
    }
}

void dlgNotePassword::onBtnOkClicked()
{
    if (!m_pNote || isClosing())
        return;
    const QString text = ui->ledCode->text();
    if (text.isEmpty()) {
        ui->lblErrorInfo->setText(tr("Passwords Incorrect, please try again."));
        return;
    }
    // The cache holds only passwords that opened a note, so this catches those; a wrong password
    // can be entered again and is tested again.
    if (NotePasswordCache::instance()->get(m_strUdid).contains(text)) {
        ui->lblErrorInfo->setText(tr("The password you entered is repeated."));
        ui->ledCode->clear();
        return;
    }
    startPasswordTest(text);
}

// One test at a time: while the handle is set, a further press just shows the animation.
void dlgNotePassword::startPasswordTest(const QString& password)
{
    ui->lblGif->show();
    if (!m_test.isNull())
        return;
    m_test = Async::run(
        this,
        [notes = m_keptNote, passwords = QSet<QString>{password}](const StopToken& stop) {
            return NotePasswordTest::run(notes, passwords, stop);
        },
        [this](const NotePasswordTest::Result& result) {
            // Still testing while the answer is taken: a close it causes
            // (the last note opened) waits until the test is put away.
            onNoteDecrypted(result.unlocked, result.passwords);
            // Clearing the handle marks the test as over; done() defers each close until then.
            m_test = AsyncHandle();
            if (isClosing()) {
                const int pending = m_nPendingResult;
                m_nPendingResult = -1;
                // Example: the last note opens, accept() reaches done() and 1 (Accepted) is
                // stored; here it is taken, reset to -1 for none, and passed to the base class,
                // which closes the dialog.
                JxDialogBase::done(pending);
            }
        });
}

// Skipping gives the same result code as opening every note; NotesPasswordFlow ignores the code
// and reads the cache.
void dlgNotePassword::onBtnSkipClicked()
{
    accept();
}

// Takes the outcome of a test, where nCount is the number of notes opened. One is enough to keep
// the password, even if others stay locked.
void dlgNotePassword::onNoteDecrypted(int nCount, const QSet<QString>& passwords)
{
    ui->ledCode->clear();
    if (nCount > 0) {
        // Stored before the refresh, which may ask for the close: whoever handles the close reads
        // the cache.
        NotePasswordCache::instance()->add(m_strUdid, passwords);
        refreshLockStates();
    } else {
        ui->lblErrorInfo->setText(tr("Passwords Incorrect, please try again."));
    }
    // With a close pending the animation stays until the dialog goes.
    if (!isClosing())
        ui->lblGif->hide();
}

// accept(), reject() and closing the window all end up here, so this one override holds back each
// way out while a test runs.
void dlgNotePassword::done(int result)
{
    if (!m_test.isNull()) {
        // The test still works on the notes object: the dialog closes once
        // it has ended, and takes no more input meanwhile.
        if (!isClosing())
            m_nPendingResult = result;
        setInputEnabled(false);
        ui->lblGif->show();
        return;
    }
    JxDialogBase::done(result);
}

void dlgNotePassword::setInputEnabled(bool enabled)
{
    ui->ledCode->setEnabled(enabled);
    // Follows the rule of onLedCodeTextChanged(): the button is never enabled over an empty field.
    ui->btnSet->setEnabled(enabled && !ui->ledCode->text().isEmpty());
    ui->btnOk->setEnabled(enabled);
    ui->btnSkip->setEnabled(enabled);
}

bool dlgNotePassword::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->lblTip) {
        if (event->type() == QEvent::CursorChange) {
            // The label shows the pointing hand while the mouse is over its link.
            if (ui->lblTip->cursor().shape() != Qt::ArrowCursor)
                PasswordHelp::show(m_pHelp, m_strNotePasswordPix);
            else if (m_pHelp)
                m_pHelp->hide();
        } else if (event->type() == QEvent::Leave) {
            if (m_pHelp)
                m_pHelp->hide();
        }
    }
    // The filter itself swallows nothing, so the label goes on handling its link and cursor.
    return JxDialogBase::eventFilter(watched, event);
}

void dlgNotePassword::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        Log("I18N:dlgNotePassword", 1, " Before ui update");
        // The caller's title (the product name) stays.
        const QString title = windowTitle();
        // retranslateUi() sets the texts known to the form, title included; what the code has set,
        // such as table headings and states, must be renewed by hand below.
        ui->retranslateUi(this);
        setWindowTitle(title);
        ui->ledCode->setPlaceholder(tr("Please enter the password"));
        if (m_pModel) {
            m_pModel->setHorizontalHeaderLabels({tr("Title"), tr("Time"), tr("State")});
            for (int row = 0; row < m_pModel->rowCount(); ++row) {
                QStandardItem* state = m_pModel->item(row, ColState);
                // The displayed text is still in the former language, so the state is read from
                // the untranslated sort word.
                state->setText(state->data(SortValueRole).toString() == QLatin1String(kUnlockedWord) ? tr("Unlocked")
                                                                                                     : tr("locked"));
            }
        }
        Log("I18N:dlgNotePassword", 1, " After ui update");
    }
    JxDialogBase::changeEvent(event);
}
