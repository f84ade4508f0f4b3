#pragma once
// File and folder choosers. Each is the program's own framed dialog (the
// title bar and border every dialog of the program has, in the skin's
// colours) around Qt's file browser, so it looks the same on every desktop
// and is never a bare window without a title. A chooser starts in the folder
// it is given when that folder exists; otherwise in the folder last chosen in
// any chooser, else the home folder.
//
// Test seam: paths queued with pushChosenPath() are returned by the next
// choosers without showing anything (an empty string stands for a cancelled
// chooser). In test mode (setTestMode, called by the tests themselves) a
// chooser without a queued path answers "cancelled".

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <functional>

class JxFileDialog {
public:
    // The file chooser without waiting: shown window-modal over parent, the
    // chosen path (empty when cancelled) handed to `done` on context's
    // thread unless context is gone. The seam answers by a queued call.
    static void openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                             QObject* context, std::function<void(const QString&)> done);
    // The same for one or more files at once (an empty list when cancelled;
    // a queued seam path answers as a list of that one path).
    static void openFileNames(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                              QObject* context, std::function<void(const QStringList&)> done);
    // The same for a file to write (it need not exist yet).
    static void saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                             QObject* context, std::function<void(const QString&)> done);
    // The same for a folder.
    static void existingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                  QFileDialog::Options options, QObject* context,
                                  std::function<void(const QString&)> done);

    // Where a chooser asked to start at `dir` really starts: `dir` itself
    // when it exists (a folder, or a file to pick), otherwise the folder last
    // chosen (when it still exists), else the home folder. For a file to
    // write, a file name in `dir` is kept.
    static QString startPath(const QString& dir, bool save = false);
    // The folder of the last path chosen in any chooser (settings
    // "FileDialog/LastFolder"), empty when none was.
    static QString lastFolder();

    static void pushChosenPath(const QString& path);
    static QString lastCaption();
    static void clear();
    static void setTestMode(bool on);

private:
    enum class Kind { OpenFile, OpenFiles, SaveFile, Folder };
    static void choose(QWidget* parent, const QString& caption, const QString& dir, const QString& filter, Kind kind,
                       QFileDialog::Options options, QObject* context, std::function<void(const QStringList&)> done);
};
