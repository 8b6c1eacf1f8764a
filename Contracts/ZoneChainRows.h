#pragma once
// The objects of a zone's chain a client edits beside the mixer, one per zone, as clients
// address them:
//   "Delay, ZoneChannel %02d - Intermediate": 4096 amount, 4097 bypass (links once the
//     zone is shown and is not a pair's right half)
//   "XOver Levels %02d": 4096 + w level of way w (gain code, off at the fader's minimum),
//     4100 + w polarity, 4104 + w link, for four ways
//   "Limiter, ZoneChannel %02d - Intermediate" and "Limiter, XOver %02d Way %02d -
//     Intermediate": 4096 threshold, 4097 attack, 4098 release (UWORD words in the ranges
//     a client offers), 4099 bypass
#include "InputChainRows.h"
#include "MixerRows.h"
#include "ObjectNames.h"
#include "ParameterObject.h"
#include "UnitObjectContract.h"

struct sXOverLevelsRows {
  static constexpr int WAYS = 4;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_LEVEL = PARAMETER_BASE,
    METHOD_POLARITY = PARAMETER_BASE + WAYS,
    METHOD_LINK = PARAMETER_BASE + 2 * WAYS,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 3 * WAYS;
};

struct sLimiterRows {
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_THRESHOLD = PARAMETER_BASE,
    METHOD_ATTACK = PARAMETER_BASE + 1,
    METHOD_RELEASE = PARAMETER_BASE + 2,
    METHOD_BYPASS = PARAMETER_BASE + 3,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 4;
};

namespace nZoneChainRows {

// The zone's delay has the input's layout.
constexpr sObjectContract DELAY = LateObjectContract("zoneDelay", nObjectNames::ZONE_DELAY_INTERMEDIATE,
                                                     sDelayIntermediateRows::NUMBER_OF_PARAMETERS,
                                                     nInputChainRows::DELAY_ROWS);

typedef sXOverLevelsRows X;
constexpr sContractRow XOVER_LEVELS_ROWS[] = {
    {"level",
     sParameterRow{X::METHOD_LEVEL, X::WAYS, int(X::METHOD_LEVEL), 0, 0, 0, 2, PARAMETER_UWORD, PARAMETER_SETTABLE,
                   nMixer::FADER_MINIMUM, nMixer::FADER_MAXIMUM, 0, TEXT_GAIN_DB},
     true},
    {"polarity", sParameterRow{X::METHOD_POLARITY, X::WAYS, int(X::METHOD_POLARITY), 0, 0, 0, 1, PARAMETER_BOOL,
                               PARAMETER_SETTABLE}},
    {"link", sParameterRow{X::METHOD_LINK, X::WAYS, int(X::METHOD_LINK), 0, 0, 0, 1, PARAMETER_BOOL,
                           PARAMETER_SETTABLE}},
};
constexpr sObjectContract XOVER_LEVELS =
    ObjectContract("zoneXOverLevels", nObjectNames::ZONE_XOVER_LEVELS, X::NUMBER_OF_PARAMETERS, XOVER_LEVELS_ROWS);

// A limiter's rows: the ranges a client offers. Its client side follows the zone's own
// limiter or a crossover way's, so it is the limiter page's own hub.
typedef sLimiterRows L;
constexpr sParameterRow LimiterRow(VX_NET_DATA_SCALE method, SLONG minimum, SLONG maximum) {
  return sParameterRow{method, 1, int(method), 0, 0, 0, 2, PARAMETER_UWORD, PARAMETER_SETTABLE, minimum, maximum};
}
constexpr sContractRow LIMITER_ROWS[] = {
    {"threshold", LimiterRow(L::METHOD_THRESHOLD, 27648, 37376)},
    {"attack", LimiterRow(L::METHOD_ATTACK, 9545, 33376)},
    {"release", LimiterRow(L::METHOD_RELEASE, 27996, 35747)},
    {"bypass", ParameterRow(L::METHOD_BYPASS, 1, PARAMETER_BOOL, PARAMETER_SETTABLE)},
};
constexpr sObjectContract LIMITER = LateObjectContract("zoneLimiter", nObjectNames::ZONE_LIMITER_INTERMEDIATE,
                                                       L::NUMBER_OF_PARAMETERS, LIMITER_ROWS);

}  // namespace nZoneChainRows
