#pragma once
// The socket objects an input channel's source comes through, as a client edits them. The
// object follows the source (the unit's own socket, its option card's or its expander's),
// so a client keeps one side per channel and links it to the socket of the moment.
//   "… Analogue Input, Number %02d": 4097 gain (gain code, 0x8500..0xBC00), 4099 phantom
//     power, 4100 pad (one byte each, shown as switches)
//   "… Digital Input, Number %02d" (a pair of channels): 4096 sample-rate converter bypass
#include "AnalogueInputRows.h"
#include "ObjectNames.h"
#include "ParameterObject.h"
#include "UnitObjectContract.h"

struct sDigitalInputRows {
  enum eMethod : VX_NET_DATA_SCALE { METHOD_SRC_BYPASS = PARAMETER_BASE };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 1;
};

namespace nInputSourceRows {

constexpr UWORD GAIN_MINIMUM = 0x8500;
constexpr UWORD GAIN_MAXIMUM = 0xBC00;

typedef sAnalogueInputRows A;
constexpr sContractRow ANALOGUE_INPUT_ROWS[] = {
    {"gain", sParameterRow{A::METHOD_GAIN, 1, int(A::METHOD_GAIN), 0, 0, 0, 2, PARAMETER_UWORD, PARAMETER_SETTABLE,
                           GAIN_MINIMUM, GAIN_MAXIMUM, 0, TEXT_GAIN_DB}},
    {"phantom", ParameterRow(A::METHOD_PHANTOM_POWER, 1, PARAMETER_BOOL, PARAMETER_SETTABLE)},
    {"pad", ParameterRow(A::METHOD_PAD, 1, PARAMETER_BOOL, PARAMETER_SETTABLE)},
};
constexpr sObjectContract ANALOGUE_INPUT = ObjectContract("analogueInput", nObjectNames::UNIT_ANALOGUE_INPUT,
                                                          A::NUMBER_OF_PARAMETERS, ANALOGUE_INPUT_ROWS);

constexpr sContractRow DIGITAL_INPUT_ROWS[] = {
    {"srcBypass", ParameterRow(sDigitalInputRows::METHOD_SRC_BYPASS, 1, PARAMETER_BOOL, PARAMETER_SETTABLE)},
};
constexpr sObjectContract DIGITAL_INPUT = ObjectContract("digitalInput", nObjectNames::PORT_B_DIGITAL_INPUT,
                                                         sDigitalInputRows::NUMBER_OF_PARAMETERS, DIGITAL_INPUT_ROWS);

}  // namespace nInputSourceRows
