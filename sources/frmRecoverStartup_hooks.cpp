// Hooks of the start screen that the standard scan, the scanning mode, the
// iCloud source and the repair pages fill in. The device source and the exit
// checks already route to them; until those pages exist they do nothing.

#include "frmRecoverStartup.h"

void frmRecoverStartup::slInjectResult(int) {}
void frmRecoverStartup::tryDFUStart() {}
void frmRecoverStartup::slDownload() {}
void frmRecoverStartup::onDfuArrivalWhileWaiting() {}

void frmRecoverStartup::pauseiCloudWork(bool) {}
void frmRecoverStartup::stopiCloudWork() {}
bool frmRecoverStartup::isiCloudWorkerRunning() const { return false; }
bool frmRecoverStartup::isiCloudDownloadSizeKnown() const { return false; }

void frmRecoverStartup::onDeviceOffInFix() {}
void frmRecoverStartup::onDeviceOnNormalInFix() {}
void frmRecoverStartup::onDeviceOnDFUInFix() {}
void frmRecoverStartup::onDeviceOnRecoveryInFix() {}
void frmRecoverStartup::onDeviceOnRamdiskInFix() {}
void frmRecoverStartup::onDeviceOnOtherInFix() {}
void frmRecoverStartup::stopRepairForHome() {}
QString frmRecoverStartup::catalogueTypeOfCurrentDevice() const { return QString(); }

// Worker threads of the iCloud source and the repair pages are released here
// (through releaseWorkerThread) before the working folders are handed over.
void frmRecoverStartup::releaseWorkers() {}
