#include "JxFileDialog.h"

#include <QStringList>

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
