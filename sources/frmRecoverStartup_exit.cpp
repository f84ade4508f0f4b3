// Hand-overs of the exit and go-home checks; LeaveChecks asks the user and
// stops the running work.

#include "frmRecoverStartup.h"

#include "pages/LeaveChecks.h"

bool frmRecoverStartup::canClose(bool agreed) { return m_pLeaveChecks->canClose(agreed); }
bool frmRecoverStartup::confirmGoHome() { return m_pLeaveChecks->confirmGoHome(); }
