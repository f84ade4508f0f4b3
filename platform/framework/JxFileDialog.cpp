/*
 * Lets the user pick files or folders without blocking the caller: the answer arrives through a
 * callback, and an empty one means nothing was chosen. The public choosers all go through
 * choose(), which first asks takeScripted() for a prepared answer and otherwise opens a
 * JxFileChooser, Qt's own browser embedded in a JxDialogBase frame. startPath() picks where it
 * opens, and a successful choice updates the remembered folder that later calls fall back on. The
 * script queue, the last caption and the test mode are static, so they are shared by all callers
 * until changed.
 */
#include "JxFileDialog.h"

#include "JxDialogBase.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QPointer>
#include <QSplitter>
#include <QStringList>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

QStringList& queue()
{
    static QStringList q;
    return q;
}
bool g_testMode = false;

QString& caption()
{
    static QString c;
    return c;
}
// True means that the answer is in *out and no dialog may open. The caption is recorded even when
// a real dialog follows. Queued paths come first, in the order they were pushed; with the queue
// empty, test mode answers with an empty path, which counts as a cancel.
bool takeScripted(const QString& cap, QString* out)
{
    caption() = cap;
    if (!queue().isEmpty()) {
        *out = queue().takeFirst();
        return true;
    }
    if (g_testMode) {
        out->clear();
        return true;
    }
    return false;
}

void rememberChoice(const QString& path, bool isFolder)
{
    // A cancelled dialog passes an empty path, and the folder remembered earlier stays.
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // Choosing the file "/home/u/a.txt" remembers "/home/u"; choosing the folder "/home/u"
    // remembers that folder itself.
    const QString folder = isFolder ? info.absoluteFilePath() : info.absolutePath();
    JxSettings::instance()->setValue(SettingKeys::FileDialogLastFolder, QDir::cleanPath(folder));
}

// Qt's file browser inside the program's own dialog frame. The browser is a
// child widget, not a window of its own; its finishing ends the frame.
class JxFileChooser : public JxDialogBase {
public:
    JxFileChooser(QWidget* parent, const QString& cap, const QString& dir, const QString& filter,
                  QFileDialog::FileMode mode, QFileDialog::AcceptMode accept, QFileDialog::Options options)
        : JxDialogBase(parent, Qt::WindowFlags(), false)
    {
        setObjectName(QStringLiteral("JxFileChooser"));
        setWindowTitle(cap);
        auto* outer = new QVBoxLayout(this);
        outer->setSpacing(0);
        auto* client = new QFrame(this);
        client->setObjectName(QStringLiteral("jxDialogExClient"));
        auto* inner = new QVBoxLayout(client);
        inner->setContentsMargins(6, 6, 6, 6);
        m_files = new QFileDialog(client, Qt::Widget);
        m_files->setObjectName(QStringLiteral("JxFileChooserBrowser"));
        // The native dialog has no Qt child widgets, so it could be neither embedded here nor
        // searched for its splitter and tree view below. The option is set before the other
        // properties because it decides which implementation they reach.
        m_files->setOptions(options | QFileDialog::DontUseNativeDialog);
        // QDialog's constructor turns a plain Qt::Widget flag into Qt::Dialog, so the flag is set
        // again here; without this the browser would be a window of its own.
        m_files->setWindowFlags(Qt::Widget);
        m_files->setFileMode(mode);
        m_files->setAcceptMode(accept);
        if (!filter.isEmpty())
            m_files->setNameFilters(filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts));
        const QString start = JxFileDialog::startPath(dir, accept == QFileDialog::AcceptSave);
        const QFileInfo startInfo(start);
        // startPath() may answer with a folder or with a file path. For a file, the browser opens
        // its folder and fills in the name.
        if (startInfo.isDir()) {
            m_files->setDirectory(start);
        } else {
            m_files->setDirectory(startInfo.absolutePath());
            m_files->selectFile(startInfo.fileName());
        }
        // The places list starts wide enough for a folder's name.
        if (auto* split = m_files->findChild<QSplitter*>(QStringLiteral("splitter")))
            split->setSizes({int(180 * JxResourceMgr::getZoomDPI()), int(560 * JxResourceMgr::getZoomDPI())});
        inner->addWidget(m_files);
        outer->addWidget(client);
        connect(m_files, &QDialog::finished, this, [this](int result) {
            const QStringList files = m_files->selectedFiles();
            // m_chosen must be filled before done(), because done() emits the frame's finished
            // signal and the handler in choose() reads chosen() at that moment. An accepted
            // browser that yields only empty names still ends as rejected.
            m_chosen = result == QDialog::Accepted ? files : QStringList();
            m_chosen.removeAll(QString());
            done(m_chosen.isEmpty() ? QDialog::Rejected : QDialog::Accepted);
        });
        postCreateDerivedDialog(true, true, nullptr);
        const double zoom = JxResourceMgr::getZoomDPI();
        // The 180 is the places list set above. At zoom 1, columns needing 656 pixels give 836,
        // which wins over 760; without a detail view the function answers 0 and 760 stands.
        resize(qMax(int(760 * zoom), int(180 * zoom) + detailColumnsWidth()), int(480 * zoom));
    }

    QStringList chosen() const { return m_chosen; }

    // Every column of the detail view at least as wide as its title (Qt sizes
    // them by sample values, which in the program's font can be narrower than
    // "Date Modified"); answers the width the file list needs to show them
    // all, borders and scroll bar included.
    int detailColumnsWidth()
    {
        auto* tree = m_files->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!tree)
            return 0;
        tree->ensurePolished();
        QHeaderView* header = tree->header();
        header->ensurePolished();
        // The size and date columns also hold their longest values as this
        // system writes them ("1023 bytes", a date with a two-digit day and
        // hour), not only Qt's samples.
        const QLocale locale = QLocale::system();
        const QFontMetrics fm = tree->fontMetrics();
        const int pad = 2 * tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 12;
        // The qint64 cast matters: 1023 shifted left by 30 does not fit in 32 bits.
        const int sizeWidth = qMax(fm.horizontalAdvance(locale.formattedDataSize(1023)),
                                   fm.horizontalAdvance(locale.formattedDataSize(qint64(1023) << 30)));
        // Only the width of this date's text is used, never the date itself.
        const QDateTime late(QDate(2026, 12, 28), QTime(23, 59, 59));
        const int dateWidth = fm.horizontalAdvance(locale.toString(late, QLocale::ShortFormat));
        int sum = 0;
        for (int i = 0; i < header->count(); ++i) {
            if (header->isSectionHidden(i))
                continue;
            // Starting from the present size means a column can grow here but not shrink.
            int wanted = qMax(header->sectionSize(i), header->sectionSizeHint(i));
            // Columns 1 and 3 are size and date in Qt's four-column file model; with another
            // column count the extra widths are not applied.
            if (header->count() == 4 && i == 1)
                wanted = qMax(wanted, sizeWidth + pad);
            else if (header->count() == 4 && i == 3)
                wanted = qMax(wanted, dateWidth + pad);
            header->resizeSection(i, wanted);
            sum += wanted;
        }
        const int scrollBar = tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
        // The list's frame, the splitter's handle and the margins around it.
        return sum + scrollBar + 2 * tree->frameWidth() + 40;
    }
    QFileDialog* browser() const { return m_files; }

private:
    QFileDialog* m_files = nullptr;
    QStringList m_chosen;
};

} // namespace

QString JxFileDialog::lastFolder()
{
    return JxSettings::instance()->value(SettingKeys::FileDialogLastFolder);
}

// An existing path wins, even a file when saving, so its name is offered again. To save
// "/tmp/x/report.txt" with "/tmp/x" missing and "/home/u/Docs" remembered, the result is
// "/home/u/Docs/report.txt". A missing path without a dot in its last part, or one to be opened,
// gives only the fallback folder.
QString JxFileDialog::startPath(const QString& dir, bool save)
{
    const QFileInfo given(dir);
    if (!dir.isEmpty() && given.exists())
        return given.absoluteFilePath();
    QString folder = lastFolder();
    // The remembered folder may have been deleted or unmounted since, so it is checked on each
    // call.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    // A file to write keeps its name ("report.txt"), in its own folder when
    // that exists. A missing folder ("~/Desktop" on a desktop without one)
    // is no name to fill in.
    if (save && !dir.isEmpty() && given.fileName().contains(QLatin1Char('.'))) {
        const QString parent = QFileInfo(given.absolutePath()).isDir() ? given.absolutePath() : folder;
        return QDir(parent).filePath(given.fileName());
    }
    return folder;
}

namespace {
// One path for the choosers that answer with one.
std::function<void(const QStringList&)> first(std::function<void(const QString&)> done)
{
    // An empty callback stays empty, so that the test in choose() still sees it; wrapped in the
    // lambda it would look callable and throw when called.
    if (!done)
        return {};
    // value(0) on an empty list gives an empty string, which is how a cancel reaches the caller.
    return [done](const QStringList& paths) { done(paths.value(0)); };
}
} // namespace

void JxFileDialog::openFileName(QWidget* parent, const QString& cap, const QString& dir, const QString& filter,
                                QObject* context, std::function<void(const QString&)> done)
{
    choose(parent, cap, dir, filter, Kind::OpenFile, QFileDialog::Options(), context, first(std::move(done)));
}

void JxFileDialog::openFileNames(QWidget* parent, const QString& cap, const QString& dir, const QString& filter,
                                 QObject* context, std::function<void(const QStringList&)> done)
{
    choose(parent, cap, dir, filter, Kind::OpenFiles, QFileDialog::Options(), context, std::move(done));
}

void JxFileDialog::saveFileName(QWidget* parent, const QString& cap, const QString& dir, const QString& filter,
                                QObject* context, std::function<void(const QString&)> done)
{
    choose(parent, cap, dir, filter, Kind::SaveFile, QFileDialog::Options(), context, first(std::move(done)));
}

void JxFileDialog::existingDirectory(QWidget* parent, const QString& cap, const QString& dir,
                                     QFileDialog::Options options, QObject* context,
                                     std::function<void(const QString&)> done)
{
    choose(parent, cap, dir, QString(), Kind::Folder, options | QFileDialog::ShowDirsOnly, context,
           first(std::move(done)));
}

void JxFileDialog::choose(QWidget* parent, const QString& cap, const QString& dir, const QString& filter, Kind kind,
                          QFileDialog::Options options, QObject* context,
                          std::function<void(const QStringList&)> done)
{
    // The context may be destroyed while the dialog is open; the guard then turns null and the
    // answer is dropped.
    QPointer<QObject> guard(context);
    auto hand = [guard, done](const QStringList& paths) {
        if (guard && done)
            done(paths);
    };
    QString scripted;
    if (takeScripted(cap, &scripted)) {
        const QStringList paths = scripted.isEmpty() ? QStringList() : QStringList{scripted};
        // The scripted answer also comes from the event loop, never inside this call, so callers
        // meet the same order as with a real dialog. It does not change the remembered folder.
        QTimer::singleShot(0, context ? context : qApp, [hand, paths] { hand(paths); });
        return;
    }
    const QFileDialog::FileMode mode = kind == Kind::Folder      ? QFileDialog::Directory
                                       : kind == Kind::SaveFile  ? QFileDialog::AnyFile
                                       : kind == Kind::OpenFiles ? QFileDialog::ExistingFiles
                                                                 : QFileDialog::ExistingFile;
    auto* dlg = new JxFileChooser(parent, cap, dir, filter, mode,
                                  kind == Kind::SaveFile ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen, options);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    const bool folder = kind == Kind::Folder;
    QObject::connect(dlg, &QDialog::finished, dlg, [dlg, hand, folder](int) {
        const QStringList chosen = dlg->chosen();
        // Remembering comes before the callback, so a chooser opened from within it already starts
        // in the new folder.
        rememberChoice(chosen.value(0), folder);
        hand(chosen);
    });
    dlg->open();
}

// An empty path scripts a cancel for one call.
void JxFileDialog::pushChosenPath(const QString& path)
{
    queue().append(path);
}

QString JxFileDialog::lastCaption()
{
    return caption();
}

void JxFileDialog::setTestMode(bool on)
{
    g_testMode = on;
}

// Test mode is left as it was set; only the queued paths and the recorded caption go.
void JxFileDialog::clear()
{
    queue().clear();
    caption().clear();
}
