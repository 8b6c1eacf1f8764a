#pragma once
// The port-B option card's objects as clients address them.
//   "Option Card Discovery": 4096 the fitted card's identifier (UBYTE, 63: none)
//   "Port B Dante": 4096 version text, 4481 network bridge (UBYTE)
//   "Port B Waves3": 4096 network bridge (UBYTE)
//   "Port B Socket Type": 4096 + c input socket type of channel c (UBYTE, 128 channels)
//   "Port B MADI Mk2" (L = link 0 or 1): 4096 + L channel count, 4098 + 2k + L status flag k
//     (11 flags, read only); 4120 rx mode, 4121 sync source, 4122 word clock out,
//     4123 redundant, 4124 + L ignore symbol errors, 4126 + L ignore parity, 4128 + L
//     ignore valid, 4130 + L ignore active
#include "ObjectNames.h"
#include "ParameterObject.h"
#include "UnitObjectContract.h"

struct sOptionCardDiscoveryRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::OPTION_CARD_DISCOVERY;
  static constexpr VX_NET_DATA_SCALE METHOD_CARD_ID = PARAMETER_BASE;
  static constexpr UBYTE NO_CARD = 63;
};

struct sPortBDanteRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::PORT_B_DANTE;
  static constexpr VX_NET_DATA_SCALE METHOD_VERSION = PARAMETER_BASE;
  static constexpr VX_NET_DATA_SCALE METHOD_BRIDGE = PARAMETER_BASE + 385;
};

struct sPortBWavesRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::PORT_B_WAVES;
  static constexpr VX_NET_DATA_SCALE METHOD_BRIDGE = PARAMETER_BASE;
};

struct sPortBSocketTypeRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::PORT_B_SOCKET_TYPE;
  static constexpr int CHANNELS = 128;
  static constexpr VX_NET_DATA_SCALE METHOD_TYPE = PARAMETER_BASE;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = CHANNELS;
};

struct sPortBMADIRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::PORT_B_MADI;
  static constexpr int LINKS = 2;
  static constexpr int STATUS_FLAGS = 11;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 36;
  enum eMethod : VX_NET_DATA_SCALE {
    CHANNEL_COUNT = PARAMETER_BASE,                       // + L
    STATUS = PARAMETER_BASE + 2,                          // + 2 flag + L
    RX_MODE = PARAMETER_BASE + 24,
    SYNC_SOURCE = PARAMETER_BASE + 25,
    WORD_CLOCK_OUT = PARAMETER_BASE + 26,
    REDUNDANT = PARAMETER_BASE + 27,
    IGNORE_SYMBOL_ERRORS = PARAMETER_BASE + 28,           // + L
    IGNORE_PARITY = PARAMETER_BASE + 30,
    IGNORE_VALID = PARAMETER_BASE + 32,
    IGNORE_ACTIVE = PARAMETER_BASE + 34,
  };
};

namespace nPortBRows {

constexpr sContractRow SOCKET_TYPE_ROWS[] = {
    {"type", sParameterRow{sPortBSocketTypeRows::METHOD_TYPE, sPortBSocketTypeRows::CHANNELS, 0, 0, 0, 0, 1,
                           PARAMETER_UBYTE, 0}},
};
constexpr sObjectContract SOCKET_TYPE = ObjectContract("portBSocketType", sPortBSocketTypeRows::OBJECT_NAME,
                                                       sPortBSocketTypeRows::NUMBER_OF_PARAMETERS, SOCKET_TYPE_ROWS);

// The MADI card's rows: a link's entries are its link number (a status flag's: flag k of
// link L at 2k + L).
typedef sPortBMADIRows M;
constexpr sParameterRow MADIRow(VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE count, eParameterDomain domain,
                                UBYTE flags) {
  return sParameterRow{method, count, int(method), 0, 0, 0, 1, domain, flags};
}
constexpr UBYTE SET = PARAMETER_SETTABLE;
constexpr sContractRow MADI_ROWS[] = {
    {"channelCount", MADIRow(M::CHANNEL_COUNT, M::LINKS, PARAMETER_UBYTE, 0)},
    {"status", MADIRow(M::STATUS, M::LINKS * M::STATUS_FLAGS, PARAMETER_BOOL, 0)},
    {"rxMode", MADIRow(M::RX_MODE, 1, PARAMETER_UBYTE, SET)},
    {"syncSource", MADIRow(M::SYNC_SOURCE, 1, PARAMETER_UBYTE, SET)},
    {"wordClockOut", MADIRow(M::WORD_CLOCK_OUT, 1, PARAMETER_BOOL, SET)},
    {"redundant", MADIRow(M::REDUNDANT, 1, PARAMETER_BOOL, SET)},
    {"ignoreSymbolErrors", MADIRow(M::IGNORE_SYMBOL_ERRORS, M::LINKS, PARAMETER_BOOL, SET)},
    {"ignoreParity", MADIRow(M::IGNORE_PARITY, M::LINKS, PARAMETER_BOOL, SET)},
    {"ignoreValid", MADIRow(M::IGNORE_VALID, M::LINKS, PARAMETER_BOOL, SET)},
    {"ignoreActive", MADIRow(M::IGNORE_ACTIVE, M::LINKS, PARAMETER_BOOL, SET)},
};
constexpr sObjectContract MADI = ObjectContract("portBMADI", M::OBJECT_NAME, M::NUMBER_OF_PARAMETERS, MADI_ROWS);

}  // namespace nPortBRows
