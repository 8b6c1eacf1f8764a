#pragma once
// Vocabulary of the expansion link: the known expander boards, message types, card types,
// the preamp gain tables and the link protocol.
#include <cstddef>

#include "Conversions.h"
#include "Orvix/TessorDevices.h"
#include "VIDurTypes.h"

enum eZozerProtocol : ULONG {
  ZOZER_PROTOCOL_GIGABIT = 0,  // a 1000 Mbit/s link (Orvix card, built-in port)
  ZOZER_PROTOCOL_TERRIX = 1,
  ZOZER_PROTOCOL_RELLIX = 2,
  ZOZER_PROTOCOL_NONE = 3,
};

// Message types of the link.
enum eZozerCommand : UBYTE {
  ZOZER_NO_COMMAND = 0,
  ZOZER_SOFT_RESET = 1,
  ZOZER_DISCOVERY = 2,
  ZOZER_ASSIGN_ID = 3,
  ZOZER_ENTER_UPDATE_MODE = 5,
  ZOZER_UPDATE_DATA = 6,
  ZOZER_SET_DEVICE_CONFIG = 7,
  ZOZER_GET_DEVICE_STATUS = 8,
  ZOZER_MIC_PRE_SETTINGS = 9,
  ZOZER_CHANNEL_NAMES = 10,
  ZOZER_DISCOVERY_REPLY = 12,
  ZOZER_ASSIGN_ID_REPLY = 13,
  ZOZER_CONFIRMATION = 14,
  ZOZER_DEVICE_POKE = 16,
  ZOZER_DEVICE_STATUS = 17,
  ZOZER_SET_MAC_ADDRESS = 19,
  ZOZER_SET_SRC_BYPASS = 20,
  ZOZER_SET_DIGITAL_OUTPUT_RATE = 21,
  ZOZER_CONFIGURE_LINE_OUT = 22,
  ZOZER_DELUXE_MIC_PRE_SETTINGS = 23,
  ZOZER_HUB_STATUS = 26,
  ZOZER_GET_QW_STATUS = 29,
  ZOZER_SET_IO_CARD_TYPE = 38,
  ZOZER_ENTER_UPDATE_MODE_48K = 39,
  ZOZER_POLL = 0xFF,  // queued pseudo-message: a poll of the receive window
};

const size_t ZOZER_COMMAND_COUNT = 45;
extern const char ZOZER_COMMAND_STRINGS[ZOZER_COMMAND_COUNT][32];
const size_t ZOZER_CARD_DESCRIPTION_COUNT = 31;
extern const char ZOZER_CARD_DESCRIPTION_STRINGS[ZOZER_CARD_DESCRIPTION_COUNT][32];
const size_t ZOZER_DISCONNECT_REASON_COUNT = 13;
extern const char ZOZER_DISCONNECT_REASON_STRINGS[ZOZER_DISCONNECT_REASON_COUNT][64];

// Card types held in card slots.
enum : UBYTE {
  ZOZER_CARD_NOT_FITTED = 0,
  ZOZER_CARD_MIC_IN = 1,
  ZOZER_CARD_LINE_OUT = 2,
  ZOZER_CARD_DIGITAL_IN = 3,
  ZOZER_CARD_DIGITAL_OUT = 4,
  ZOZER_CARD_MIC_IN_DLX = 7,
  ZOZER_CARD_DA88_MIC_IN = 18,
  ZOZER_CARD_DA88_LINE_OUT = 19,
  ZOZER_CARD_DA88_MIC_LINE = 20,
  ZOZER_CARD_DUAL_MASTER = 0xFD,
  ZOZER_CARD_RELLIX = 0xFE,
};

// "DiscoveryV2" and its terminating zero.
const size_t TERRIX_V2_DISCOVERY_STRING_LENGTH = 12;
extern const char TERRIX_V2_DISCOVERY_STRING[TERRIX_V2_DISCOVERY_STRING_LENGTH];

struct sMicPreLookup {
  UWORD mWord;
  GAIN mTrim;
};

const UBYTE TERRIX_PP_MASK = 0x01;
const UBYTE TERRIX_PAD_MASK = 0x02;
const UWORD RELLIX_PP_MASK = 0x0002;
const UWORD RELLIX_PAD_MASK = 0x0004;
const UWORD RELLIX_GAIN_MASK = 0xFFF8;

// The gain tables, indexed by whole dB 0 to 60, are cTerrixDriverBase::MIC_PRE_LOOKUP
// and cTerrixDriverBase::RELLIX_MIC_PRE_LOOKUP.
const size_t MIC_PRE_LOOKUP_SIZE = 61;

// 48-bit address of an expander.
struct cMacAddress {
  ULONG mLow = 0;   // low 32 bits
  UWORD mHigh = 0;  // high 16 bits
  bool operator==(const cMacAddress& other) const { return mLow == other.mLow && mHigh == other.mHigh; }
  bool operator!=(const cMacAddress& other) const { return !(*this == other); }
};
