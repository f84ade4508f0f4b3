#pragma once
// File and folder choosers. Test seam: paths queued with pushChosenPath() are
// returned by the next choosers without showing anything (an empty string
// stands for a cancelled chooser). In test mode (setTestMode, called by the
// tests themselves) a chooser without a queued path answers "cancelled".

#include <QFileDialog>
#include <QString>

#include <functional>

class JxFileDialog {
public:
    static QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                        QFileDialog::Options options = QFileDialog::ShowDirsOnly);
    static QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter = QString());

    // The file chooser without waiting: shown window-modal over parent, the
    // chosen path (empty when cancelled) handed to `done` on context's
    // thread unless context is gone. The seam answers by a queued call.
    static void openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                             QObject* context, std::function<void(const QString&)> done);
    // The same for a file to write (it need not exist yet).
    static void saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                             QObject* context, std::function<void(const QString&)> done);

    static void pushChosenPath(const QString& path);
    static QString lastCaption();
    static void clear();
    static void setTestMode(bool on);

private:
    static void chooseFile(QWidget* parent, const QString& caption, const QString& dir, const QString& filter, bool save,
                           QObject* context, std::function<void(const QString&)> done);
};
