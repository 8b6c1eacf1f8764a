#pragma once
// "User Profile Manager" as clients address it: profile i (0 the administrator) is
// parameter 4096 + i, a profile message (cUserProfile) of its own length.
#include "ObjectNames.h"
#include "UnitObjectContract.h"

struct sUserProfileRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::USER_PROFILE_MANAGER;
  static constexpr VX_NET_DATA_SCALE METHOD_PROFILE = PARAMETER_BASE;
  static constexpr UWORD NUMBER_OF_PROFILES = 32;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = NUMBER_OF_PROFILES;
};

namespace nUserProfileRows {

constexpr sContractRow ROWS[] = {
    {"profile", sParameterRow{sUserProfileRows::METHOD_PROFILE, sUserProfileRows::NUMBER_OF_PROFILES,
                              int(sUserProfileRows::METHOD_PROFILE), 0, 0, 0, 1, PARAMETER_BYTES,
                              PARAMETER_SETTABLE}},
};
constexpr sObjectContract CONTRACT =
    ObjectContract("userProfiles", sUserProfileRows::OBJECT_NAME, sUserProfileRows::NUMBER_OF_PARAMETERS, ROWS);

}  // namespace nUserProfileRows
