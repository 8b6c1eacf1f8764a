/*
 * Keeps one password value, the administrator's, and builds a profile from it on request.
 */
#include "UserProfileManagerStandIn.h"

#include "Syscall.h"
#include "Trace.h"

const char* const cUserProfileManagerStandIn::OBJECT_NAME = "User Profile Manager";

cUserProfileManagerStandIn::cUserProfileManagerStandIn(bool resetAdministrator)
    : cNetObject(OBJECT_NAME, NUMBER_OF_PROFILES), mAdministratorPassword(BLANK_PASSWORD_VALUE) {
  if (resetAdministrator) HISTORY_TRACE("Admin User Profile reset");
}

// The profile is built anew for each call, so changing it does not change the manager. Indexes
// other than 0 get the blank value.
cUserProfileStandIn cUserProfileManagerStandIn::GetUserProfile(UBYTE index) const {
  cUserProfileStandIn profile;
  profile.mPassword = index == 0 ? mAdministratorPassword : BLANK_PASSWORD_VALUE;
  return profile;
}

void cUserProfileManagerStandIn::SetAdministratorPassword(ULONG value) { mAdministratorPassword = value; }
