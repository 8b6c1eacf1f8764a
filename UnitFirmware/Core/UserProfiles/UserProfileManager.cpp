#include "UserProfileManager.h"

#include "Syscall.h"
#include "Trace.h"

const char* const cUserProfileManager::OBJECT_NAME = "User Profile Manager";

cUserProfileManager::cUserProfileManager(bool resetAdministrator)
    : cNetObject(OBJECT_NAME, NUMBER_OF_PROFILES), mAdministratorPassword(BLANK_PASSWORD_VALUE) {
  if (resetAdministrator) HISTORY_TRACE("Admin User Profile reset");
}

cUserProfileManager::~cUserProfileManager() {
  cSyscallLocker lock;
  Unregister();
}

cUserProfile cUserProfileManager::GetUserProfile(UBYTE index) const {
  cUserProfile profile;
  profile.mPassword = index == 0 ? mAdministratorPassword : BLANK_PASSWORD_VALUE;
  return profile;
}

void cUserProfileManager::SetAdministratorPassword(ULONG value) {
  mAdministratorPassword = value;
}
