#include "JxFileDialog.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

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
} // namespace

QString JxFileDialog::getExistingDirectory(QWidget* parent, const QString& cap, const QString& dir,
                                           QFileDialog::Options options)
{
    QString r;
    if (takeScripted(cap, &r))
        return r;
    return QFileDialog::getExistingDirectory(parent, cap, dir, options);
}

QString JxFileDialog::getOpenFileName(QWidget* parent, const QString& cap, const QString& dir, const QString& filter)
{
    QString r;
    if (takeScripted(cap, &r))
        return r;
    return QFileDialog::getOpenFileName(parent, cap, dir, filter);
}

void JxFileDialog::openFileName(QWidget* parent, const QString& cap, const QString& dir, const QString& filter,
                                QObject* context, std::function<void(const QString&)> done)
{
    chooseFile(parent, cap, dir, filter, false, context, std::move(done));
}

void JxFileDialog::saveFileName(QWidget* parent, const QString& cap, const QString& dir, const QString& filter,
                                QObject* context, std::function<void(const QString&)> done)
{
    chooseFile(parent, cap, dir, filter, true, context, std::move(done));
}

void JxFileDialog::chooseFile(QWidget* parent, const QString& cap, const QString& dir, const QString& filter,
                              bool save, QObject* context, std::function<void(const QString&)> done)
{
    QPointer<QObject> guard(context);
    auto hand = [guard, done](const QString& path) {
        if (guard && done)
            done(path);
    };
    QString scripted;
    if (takeScripted(cap, &scripted)) {
        QTimer::singleShot(0, context, [hand, scripted] { hand(scripted); });
        return;
    }
    auto* dlg = new QFileDialog(parent, cap, dir, filter);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    QObject::connect(dlg, &QDialog::finished, dlg, [dlg, hand](int result) {
        const QStringList files = dlg->selectedFiles();
        hand(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    dlg->open();
}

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

void JxFileDialog::clear()
{
    queue().clear();
    caption().clear();
}
