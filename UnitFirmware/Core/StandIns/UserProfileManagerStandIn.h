#pragma once
// "User Profile Manager" until user profiles are kept: holds the
// administrator's password value, the one thing its users read today.
#include "NetObject.h"
#include "VIDurTypes.h"

struct cUserProfileStandIn {
  ULONG mPassword = 0;  // scrambled password value
};

class cUserProfileManagerStandIn : public cNetObject {
public:
  static const char* const OBJECT_NAME;  // "User Profile Manager"
  static const VX_NET_DATA_SCALE NUMBER_OF_PROFILES = 32;
  // Password value of a profile without a password, until the scrambler supplies it.
  static const ULONG BLANK_PASSWORD_VALUE = 0;

  explicit cUserProfileManagerStandIn(bool resetAdministrator);

  // A copy of profile index (0 = the administrator); a blank profile when out of range.
  cUserProfileStandIn GetUserProfile(UBYTE index) const;
  void SetAdministratorPassword(ULONG value);

private:
  ULONG mAdministratorPassword;
};
