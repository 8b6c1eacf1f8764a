#pragma once
// "Multi Priority Ducker" as clients edit it (i an input below N, z a zone below Z):
//   256 + i   meter level (SWORD), from "Metering Repeater" 4680 + i; nothing informed
//   4096 + i  threshold (gain word), stored as the gain - 4608
//   4160 + i  depth (gain word), stored negated
//   4224 + i  release per second (gain word), stored as a step per meter message (/ 50)
//   4288 + z  priority-1 input, 4352 + z priority-2 input (UBYTE, 255 none; >= N refused)
//   4416 + z, 4480 + z  applied priority-1 / priority-2 reduction (SWORD, sent only)
#include "ObjectNames.h"
#include "ParameterObject.h"
#include "UnitObjectContract.h"

struct sDuckerRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::MULTI_PRIORITY_DUCKER;
  static constexpr UBYTE NO_INPUT = 255;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_METER = 256,
    METHOD_THRESHOLD = 4096,
    METHOD_DEPTH = 4160,
    METHOD_RELEASE = 4224,
    METHOD_PRIORITY_1 = 4288,
    METHOD_PRIORITY_2 = 4352,
    METHOD_APPLIED_1 = 4416,
    METHOD_APPLIED_2 = 4480,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 448;
  enum eDimension : UBYTE { DIMENSION_INPUTS = 1, DIMENSION_ZONES = 2 };
};

namespace nDuckerRows {

constexpr UBYTE SETTABLE_RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;

constexpr sParameterRow Row(VX_NET_DATA_SCALE base, UBYTE dimension, VX_NET_DATA_SCALE payload,
                            eParameterDomain domain, UBYTE flags, SLONG minimum, SLONG maximum, SLONG fallback,
                            eParameterText text) {
  return sParameterRow{base, 64, int(base), 0, dimension, 0, payload, domain, flags, minimum, maximum, fallback,
                       UBYTE(text)};
}

typedef sDuckerRows D;
// Ranges as a client offers them: threshold -60 to +8 dB, depth 0 to 100 dB, release 1 to
// 100 dB a second; a reduction 0 to -50 dB.
constexpr sParameterRow ROWS[] = {
    Row(D::METHOD_THRESHOLD, D::DIMENSION_INPUTS, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE, 0x4400, 0x9200, 0x6200,
        TEXT_GAIN_DB),
    Row(D::METHOD_DEPTH, D::DIMENSION_INPUTS, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE, 0x8000, 0xE400, 0x9E00,
        TEXT_GAIN_DB),
    Row(D::METHOD_RELEASE, D::DIMENSION_INPUTS, 2, PARAMETER_UWORD, SETTABLE_RECALLABLE, 0x8100, 0xE400, 0xB200,
        TEXT_GAIN_DB),
    Row(D::METHOD_PRIORITY_1, D::DIMENSION_ZONES, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE, 0, 255, D::NO_INPUT,
        TEXT_NONE),
    Row(D::METHOD_PRIORITY_2, D::DIMENSION_ZONES, 1, PARAMETER_UBYTE, SETTABLE_RECALLABLE, 0, 255, D::NO_INPUT,
        TEXT_NONE),
    Row(D::METHOD_APPLIED_1, D::DIMENSION_ZONES, 2, PARAMETER_SWORD, 0, -12800, 0, 0, TEXT_NONE),
    Row(D::METHOD_APPLIED_2, D::DIMENSION_ZONES, 2, PARAMETER_SWORD, 0, -12800, 0, 0, TEXT_NONE),
};

// The rows by name, for handles asked for by key (first index: the input or the zone).
constexpr sContractRow NAMED_ROWS[] = {
    {"threshold", ROWS[0]}, {"depth", ROWS[1]},     {"release", ROWS[2]},
    {"priority1", ROWS[3]}, {"priority2", ROWS[4]},
};
constexpr sObjectContract CONTRACT =
    ObjectContract("priorityDucker", sDuckerRows::OBJECT_NAME, sDuckerRows::NUMBER_OF_PARAMETERS, NAMED_ROWS);

}  // namespace nDuckerRows
