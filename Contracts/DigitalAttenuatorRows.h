#pragma once
// "Digital Attenuator Input Channel %02d" as clients address it:
//   4096 attenuation (gain word)   4097 phase invert   4098 mute   4099 compensation enabled
//   256  compensation delta (SWORD, 1/256 dB), sent only
#include "ObjectNames.h"
#include "ParameterObject.h"
#include "UnitObjectContract.h"

struct sDigitalAttenuatorRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::INPUT_DIGITAL_ATTENUATOR;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_COMPENSATION_DELTA = 256,
    METHOD_ATTENUATION = PARAMETER_BASE,
    METHOD_PHASE = PARAMETER_BASE + 1,
    METHOD_MUTE = PARAMETER_BASE + 2,
    METHOD_COMPENSATION_ENABLED = PARAMETER_BASE + 3,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 4;
  // The trim a client offers: -24 to +24 dB around 0 dB (0x8000).
  static constexpr SLONG TRIM_MINIMUM = 0x6800;
  static constexpr SLONG TRIM_MAXIMUM = 0x9800;
  static constexpr SLONG TRIM_DEFAULT = 0x8000;
};

namespace nDigitalAttenuatorRows {

typedef sDigitalAttenuatorRows A;
// One object per input (the channel picks it).
constexpr sContractRow ROWS[] = {
    {"trim", sParameterRow{A::METHOD_ATTENUATION, 1, int(A::METHOD_ATTENUATION), 0, 0, 0, 2, PARAMETER_UWORD,
                           PARAMETER_SETTABLE | PARAMETER_RECALLABLE, A::TRIM_MINIMUM, A::TRIM_MAXIMUM,
                           A::TRIM_DEFAULT, TEXT_GAIN_DB}},
    {"polarity", ParameterRow(A::METHOD_PHASE, 1, PARAMETER_BOOL, PARAMETER_SETTABLE | PARAMETER_RECALLABLE)},
};
constexpr sObjectContract CONTRACT =
    ObjectContract("inputAttenuator", A::OBJECT_NAME, A::NUMBER_OF_PARAMETERS, ROWS);

}  // namespace nDigitalAttenuatorRows
