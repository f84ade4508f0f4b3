// Hand-overs of the exit and go-home checks; LeaveChecks asks the user and
// stops the running work.

#include "frmRecoverStartup.h"

#include "pages/LeaveChecks.h"

bool frmRecoverStartup::canClose() { return m_pLeaveChecks->canClose(); }
bool frmRecoverStartup::confirmGoHome() { return m_pLeaveChecks->confirmGoHome(); }
