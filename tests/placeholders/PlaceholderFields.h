#pragma once
// The text fields whose placeholders were drawn as if typed, on their real
// dialogs and pages: the password and its confirmation of an encrypted
// backup (Backup & Restore), the password View Now asks for, the review's
// Search, and the iCloud sign-in's Apple ID and password. Shared by the
// test and the screenshot program.

#include "BackupPasswordDialog.h"
#include "MainWindow.h"
#include "SetBackupPasswordDialog.h"
#include "frmRecoverReview.h"
#include "frmRecoverStartup.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QVector>

#include <memory>

struct PlaceholderField {
    QString name;
    QPointer<QLineEdit> edit;
    QPointer<QWidget> window; // what a screenshot shows
};

class PlaceholderFields {
public:
    PlaceholderFields()
    {
        m_window = std::make_unique<MainWindow>();
        m_window->resize(1042, 708);
        m_window->show();
        m_backupPassword = new BackupPasswordDialog(m_window.get());
        m_viewPassword = new SetBackupPasswordDialog(m_window.get());
    }

    QVector<PlaceholderField> fields()
    {
        frmRecoverStartup* start = m_window->startScreen();
        start->iCloudPage();
        frmRecoverReview* review = m_window->reviewScreen();
        QVector<PlaceholderField> all;
        const auto add = [&all](const char* name, QLineEdit* edit, QWidget* window) {
            all.append({QString::fromLatin1(name), edit, window});
        };
        add("backup-set-password", m_backupPassword->findChild<QLineEdit*>("ledPassword"), m_backupPassword.data());
        add("backup-confirm-password", m_backupPassword->findChild<QLineEdit*>("ledPasswordRepit"),
            m_backupPassword.data());
        add("view-now-password", m_viewPassword->findChild<QLineEdit*>("ledPasswordSet"), m_viewPassword.data());
        add("review-search", review->findChild<QLineEdit*>("editSearch"), m_window.get());
        add("icloud-apple-id", start->findChild<QLineEdit*>("leAppleID"), m_window.get());
        add("icloud-password", start->findChild<QLineEdit*>("leApplePassword"), m_window.get());
        return all;
    }

    MainWindow* window() const { return m_window.get(); }
    QDialog* backupPasswordDialog() const { return m_backupPassword; }
    QDialog* viewPasswordDialog() const { return m_viewPassword; }

private:
    std::unique_ptr<MainWindow> m_window;
    QPointer<QDialog> m_backupPassword;
    QPointer<QDialog> m_viewPassword;
};
