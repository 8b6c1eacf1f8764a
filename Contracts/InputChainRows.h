#pragma once
// The objects of an input channel's chain a client edits beside the mixer, one per
// channel, as clients address them. Their client sides link once the channel is shown
// (the stereo image: once the channel is a pair's left half; the direct output: while it
// is not a right half).
//   "Delay, Input Channel %02d - Intermediate": 4096 amount, 4097 bypass
//   "Stereo Image Input Channel %02d - Intermediate": 4097 width (0-100), 4098 mode
//   "Insert 1|2, Input Channel %02d - Intermediate": 4096 assigned, 4097 bypass,
//     4098 operating level
//   "Direct Output, Input Channel %02d": 4097 trim (gain code, off at the fader's minimum)
#include "DirectOutputRows.h"
#include "MixerRows.h"
#include "ObjectNames.h"
#include "ParameterObject.h"
#include "UnitObjectContract.h"

struct sDelayIntermediateRows {
  enum eMethod : VX_NET_DATA_SCALE { METHOD_AMOUNT = PARAMETER_BASE, METHOD_BYPASS = PARAMETER_BASE + 1 };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 2;
};

struct sStereoImageIntermediateRows {
  enum eMethod : VX_NET_DATA_SCALE { METHOD_WIDTH = PARAMETER_BASE + 1, METHOD_MODE = PARAMETER_BASE + 2 };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 7;
  static constexpr SLONG WIDTH_MAXIMUM = 100;
};

struct sInsertIntermediateRows {
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_ASSIGNED = PARAMETER_BASE,
    METHOD_BYPASS = PARAMETER_BASE + 1,
    METHOD_LEVEL_MODE = PARAMETER_BASE + 2,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 3;
};

namespace nInputChainRows {

constexpr sContractRow DELAY_ROWS[] = {
    {"amount", ParameterRow(sDelayIntermediateRows::METHOD_AMOUNT, 2, PARAMETER_UWORD, PARAMETER_SETTABLE)},
    {"bypass", ParameterRow(sDelayIntermediateRows::METHOD_BYPASS, 1, PARAMETER_BOOL, PARAMETER_SETTABLE)},
};
constexpr sObjectContract DELAY = LateObjectContract("inputDelay", nObjectNames::INPUT_DELAY_INTERMEDIATE,
                                                     sDelayIntermediateRows::NUMBER_OF_PARAMETERS, DELAY_ROWS);

typedef sStereoImageIntermediateRows S;
constexpr sContractRow STEREO_IMAGE_ROWS[] = {
    {"width", sParameterRow{S::METHOD_WIDTH, 1, int(S::METHOD_WIDTH), 0, 0, 0, 2, PARAMETER_UWORD,
                            PARAMETER_SETTABLE, 0, S::WIDTH_MAXIMUM, 0, TEXT_NONE}},
    {"mode", ParameterRow(S::METHOD_MODE, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE)},
};
constexpr sObjectContract STEREO_IMAGE =
    LateObjectContract("inputStereoImage", nObjectNames::INPUT_STEREO_IMAGE_INTERMEDIATE, S::NUMBER_OF_PARAMETERS,
                       STEREO_IMAGE_ROWS);

typedef sInsertIntermediateRows I;
constexpr sContractRow INSERT_ROWS[] = {
    {"assigned", ParameterRow(I::METHOD_ASSIGNED, 1, PARAMETER_BOOL, PARAMETER_SETTABLE)},
    {"bypass", ParameterRow(I::METHOD_BYPASS, 1, PARAMETER_BOOL, PARAMETER_SETTABLE)},
    {"operatingLevel", ParameterRow(I::METHOD_LEVEL_MODE, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE)},
};
constexpr sObjectContract INSERTS[2] = {
    LateObjectContract("inputInsertA", nObjectNames::INPUT_INSERT_1_INTERMEDIATE, I::NUMBER_OF_PARAMETERS, INSERT_ROWS),
    LateObjectContract("inputInsertB", nObjectNames::INPUT_INSERT_2_INTERMEDIATE, I::NUMBER_OF_PARAMETERS, INSERT_ROWS),
};

constexpr sContractRow DIRECT_OUTPUT_ROWS[] = {
    {"trim",
     sParameterRow{sDirectOutputRows::METHOD_TRIM, 1, int(sDirectOutputRows::METHOD_TRIM), 0, 0, 0, 2,
                   PARAMETER_UWORD, PARAMETER_SETTABLE, nMixer::FADER_MINIMUM, nMixer::FADER_MAXIMUM, 0, TEXT_GAIN_DB},
     true},
};
constexpr sObjectContract DIRECT_OUTPUT =
    LateObjectContract("inputDirectOutput", nObjectNames::INPUT_DIRECT_OUTPUT, sDirectOutputRows::NUMBER_OF_PARAMETERS,
                       DIRECT_OUTPUT_ROWS);

}  // namespace nInputChainRows
