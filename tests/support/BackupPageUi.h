/*
 * Looks up the page's widgets once, in the constructor, and keeps them as typed pointers, so
 * callers use members instead of repeating names. The page must already hold its widgets by then,
 * since a widget created or replaced later is not picked up. The pointers own nothing and are good
 * only as long as the widgets live.
 */
#pragma once
// The backup and restore page's widgets the tests and demos drive, found by
// their object names under the page (see FormChild.h).

#include "FormChild.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>

struct BackupPageUi {
    // The page is const, but the widgets are kept as non-const pointers so that callers can
    // operate them. C++ initialises members in the order of their declarations, whatever this list
    // says; the two orders agree now, so add a new widget at the same place in both.
    explicit BackupPageUi(const QWidget& page)
        : btnBack(formChild<QPushButton>(page, "btnBack"))
        , btnBackup(formChild<QToolButton>(page, "btnBackup"))
        , btnBackupNow(formChild<QPushButton>(page, "btnBackupNow"))
        , btnHome(formChild<QPushButton>(page, "btnHome"))
        , btnNext(formChild<QPushButton>(page, "btnNext"))
        , btnRestore(formChild<QToolButton>(page, "btnRestore"))
        , btnRestore_2(formChild<QPushButton>(page, "btnRestore_2"))
        , btnRetry(formChild<QToolButton>(page, "btnRetry"))
        , btnSelectLocalBackup(formChild<QToolButton>(page, "btnSelectLocalBackup"))
        , btnStartBackup(formChild<QToolButton>(page, "btnStartBackup"))
        , btnStop(formChild<QToolButton>(page, "btnStop"))
        , btnViewNow(formChild<QPushButton>(page, "btnViewNow"))
        , chkAll(formChild<QCheckBox>(page, "chkAll"))
        , chkContacts(formChild<QCheckBox>(page, "chkContacts"))
        , chkNotes(formChild<QCheckBox>(page, "chkNotes"))
        , frmBack(formChild<QFrame>(page, "frmBack"))
        , frmDFUorRecBack(formChild<QFrame>(page, "frmDFUorRecBack"))
        , label_7(formChild<QLabel>(page, "label_7"))
        , label_9(formChild<QLabel>(page, "label_9"))
        , lblDeviceName(formChild<QLabel>(page, "lblDeviceName"))
        , lblGif(formChild<QLabel>(page, "lblGif"))
        , lblInfo_2(formChild<QLabel>(page, "lblInfo_2"))
        , lblName(formChild<QLabel>(page, "lblName"))
        , lblSize(formChild<QLabel>(page, "lblSize"))
        , pgBackup(formChild<QWidget>(page, "pgBackup"))
        , progressBar(formChild<QProgressBar>(page, "progressBar"))
        , rbEncrypted(formChild<QRadioButton>(page, "rbEncrypted"))
        , rbNotEncrypted(formChild<QRadioButton>(page, "rbNotEncrypted"))
        , stackedWidget(formChild<QStackedWidget>(page, "stackedWidget"))
        , stackedWidget_2(formChild<QStackedWidget>(page, "stackedWidget_2"))
        , stackedWidget_Backup(formChild<QStackedWidget>(page, "stackedWidget_Backup"))
        , tblLocalBackupList(formChild<QTableWidget>(page, "tblLocalBackupList"))
    {
    }

    QPushButton* btnBack;
    // QToolButton and QPushButton do not derive from each other, so the type here and in the
    // lookup must change together if the form's button changes class.
    QToolButton* btnBackup;
    QPushButton* btnBackupNow;
    QPushButton* btnHome;
    QPushButton* btnNext;
    QToolButton* btnRestore;
    // A different widget from btnRestore, and of another button class.
    QPushButton* btnRestore_2;
    QToolButton* btnRetry;
    QToolButton* btnSelectLocalBackup;
    QToolButton* btnStartBackup;
    QToolButton* btnStop;
    QPushButton* btnViewNow;
    QCheckBox* chkAll;
    QCheckBox* chkContacts;
    QCheckBox* chkNotes;
    QFrame* frmBack;
    // The DFU and recovery guidance (a view with its own widgets).
    QFrame* frmDFUorRecBack;
    QLabel* label_7;
    QLabel* label_9;
    QLabel* lblDeviceName;
    QLabel* lblGif;
    QLabel* lblInfo_2;
    QLabel* lblName;
    QLabel* lblSize;
    QWidget* pgBackup;
    QProgressBar* progressBar;
    QRadioButton* rbEncrypted;
    QRadioButton* rbNotEncrypted;
    // Three separate stacks whose names differ only in the suffix; each has its own current page,
    // so a check must pick the right one.
    QStackedWidget* stackedWidget;
    QStackedWidget* stackedWidget_2;
    QStackedWidget* stackedWidget_Backup;
    QTableWidget* tblLocalBackupList;
};
