#pragma once
// "Mixer Configuration" as clients address it (m mixes, n inputs):
//   4096 zone configuration record [zones in use, m ways, m/2 stereo, m/2 mono-sub, store]
//   4097 the record plus a status byte (1 = no change pending), outgoing only
//   4098 input stereo pairs, one byte per pair        4099 copy of 4098, outgoing only
#include "ObjectNames.h"
#include "ParameterObject.h"
#include "UnitObjectContract.h"

struct sMixerConfigurationRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::MIXER_CONFIGURATION;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_ZONE_CONFIG = PARAMETER_BASE,
    METHOD_ZONE_CONFIG_AND_STATUS = PARAMETER_BASE + 1,
    METHOD_INPUT_STEREO_PAIRS = PARAMETER_BASE + 2,
    METHOD_INPUT_STEREO_PAIRS_COPY = PARAMETER_BASE + 3,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 4;
  // Bytes of the zone record of m mixes, without and with its status byte.
  static constexpr int ZoneRecordBytes(int mixes) { return 2 * mixes + 2; }
  static constexpr int ZoneStatusBytes(int mixes) { return 2 * mixes + 3; }
};

namespace nMixerConfigurationRows {

typedef sMixerConfigurationRows C;
constexpr sContractRow ROWS[] = {
    {"zoneConfig", ParameterRow(C::METHOD_ZONE_CONFIG, 0, PARAMETER_BYTES, PARAMETER_SETTABLE)},
    {"zoneConfigAndStatus", ParameterRow(C::METHOD_ZONE_CONFIG_AND_STATUS, 0, PARAMETER_BYTES, 0)},
    {"inputPairs", ParameterRow(C::METHOD_INPUT_STEREO_PAIRS, 0, PARAMETER_BYTES, PARAMETER_SETTABLE)},
    {"inputPairsCopy", ParameterRow(C::METHOD_INPUT_STEREO_PAIRS_COPY, 0, PARAMETER_BYTES, 0)},
};
constexpr sObjectContract CONTRACT = ObjectContract("mixerConfiguration", C::OBJECT_NAME, C::NUMBER_OF_PARAMETERS, ROWS);

}  // namespace nMixerConfigurationRows
