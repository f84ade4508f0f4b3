#pragma once
// Prompt for the backup password of a device whose backups are encrypted.
// Modal but not blocking: the caller shows it on the device layer's
// missing-key or wrong-key signal; Ok hands the password to the device layer
// and starts its password test, and the prompt waits (read-only, animated)
// until the caller reacts to the answer: reset(true) after a wrong key, or
// password() + delete after a passed test. Cancel stops the device backup.
//
// While a test runs, Ok is disabled: one confirmation starts one test, so a
// caller never gets two answers (and never starts two backups) for one try.

#include "JxDialogBase.h"

#include <QString>

class QMovie;
class frmiTunesPassword;

namespace Ui {
class dlgPassword;
}

class dlgPassword : public JxDialogBase
{
    Q_OBJECT
    Q_PROPERTY(QString gifBackupTest READ gifBackupTest WRITE setGifBackupTest)
    Q_PROPERTY(QString iTunesPasswordPix READ iTunesPasswordPix WRITE setITunesPasswordPix)
public:
    explicit dlgPassword(QWidget* parent = nullptr);
    ~dlgPassword() override;

    // Input state: editable empty field; the error line says "wrong
    // password" when wrongPassword, else nothing.
    void reset(bool wrongPassword);
    QString password() const;
    // A test started by Ok has not been answered yet.
    bool isTesting() const { return m_testing; }

    QString gifBackupTest() const { return m_gifPath; }
    void setGifBackupTest(const QString& path);
    QString iTunesPasswordPix() const { return m_picturePattern; }
    void setITunesPasswordPix(const QString& pattern) { m_picturePattern = pattern; }

    // The help pop-up once it was shown (tests).
    frmiTunesPassword* helpPopup() const { return m_help; }

public slots:
    void accept() override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    Ui::dlgPassword* ui;
    QString m_gifPath;
    QString m_picturePattern;
    QMovie* m_movie = nullptr;
    float m_scale = 1.0f;
    frmiTunesPassword* m_help = nullptr;
    bool m_testing = false;
};
