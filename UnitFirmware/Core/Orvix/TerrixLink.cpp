/*
 * Defines the constant tables of the expansion link: texts for message types, card types and
 * disconnect reasons, the version 2 discovery string and two preamp gain tables. Nothing here
 * runs; the tables are read by index, so an entry's position is its meaning and inserting one
 * shifts all that follow. The command and card texts keep the numbering of the header's enums, and
 * the gain tables take a whole dB value as index.
 */
#include "Orvix/TerrixLink.h"

#include "Orvix/TerrixDriverBase.h"

// Indexed by eZozerCommand: entry 12 is "Discovery Reply" and ZOZER_DISCOVERY_REPLY is 12. Numbers
// without an enumerator, such as 4 and 11, still hold their place. ZOZER_POLL (0xFF) lies beyond
// the last entry, 44, so it must not be used as an index.
const char ZOZER_COMMAND_STRINGS[ZOZER_COMMAND_COUNT][32] = {
    "Reserved, No Command", "Soft Reset", "Discovery", "Assign ID", "Unused", "Enter Update Mode",
    "Update Data", "Set Device Config", "Get Device Status", "Mic Pre Settings", "Channel Names",
    "Remote MIIM Command", "Discovery Reply", "Assign ID Reply", "Confirmation Message", "MIIM Reply",
    "Device Poke", "Device Status Message", "Channel Names Checksum", "Set MAC Address", "Set SRC Bypass",
    "Set Digital Output rate", "Configure Line Out", "Deluxe Mic Pre Settings", "Read Reg Request",
    "Read Reg Data", "QV Hub Status Message", "LCD Data", "LCD Brightness", "Get QW Status", "Write reg",
    "Gain share message1", "Gain share message2", "Has mic pre", "Pad share message1", "Pad share message2",
    "PP share message1", "PP share message2", "Set IO Card type", "Enter Update Mode 48k",
    "Set Digital Output Mode", "PQ Discovery Reply", "PQ Hub Status", "PQ Device Status", "Invalid command",
};

// Indexed by card type, for example 7 for ZOZER_CARD_MIC_IN_DLX. ZOZER_CARD_DUAL_MASTER (0xFD) and
// ZOZER_CARD_RELLIX (0xFE) lie beyond the last entry, 30.
const char ZOZER_CARD_DESCRIPTION_STRINGS[ZOZER_CARD_DESCRIPTION_COUNT][32] = {
    "Not Fitted", "Mic In", "Line Out", "Digital In", "Digital Out", "Mic In DLX -Old", "Line Out DLX",
    "Mic In DLX", "Reserved", "QV1608 IO", "QV1604 IO", "ZA4816 IO", "DU012", "QV1608 Type2 IO",
    "QV1608 Type2B IO", "DU012 Type2", "ZA4816 Type2 IO", "QV1604 Type2 IO", "DA88 Mic In", "DA88 Line Out",
    "DA88 Mic/Line", "DI32 Dalmer Ferro Pre", "DI32 Dalmer Ferro Out", "DI32 Dalmer Ferro Pre variant",
    "DI32 Dalmer Mic Pre", "DI32 Dalmer Mic Pre variant", "ZI84 IO", "DI2412_VU1608R IO", "ZE168 Mk2 IO",
    "QV-USB IO", "Invalid",
};

const char ZOZER_DISCONNECT_REASON_STRINGS[ZOZER_DISCONNECT_REASON_COUNT][64] = {
    "Lost link",
    "Lost redundant link",
    "Cascaded device",
    "Timed out",
    "Soft reset",
    "Update complete",
    "Redundant mode enabled",
    "Lost upstream QV Hub",
    "Lost link on QV Hub",
    "Update timed out",
    "Lost link to QV Hub",
    "Assign ID message timed out",
    "Discovery reply from same MAC address",
};

const char TERRIX_V2_DISCOVERY_STRING[TERRIX_V2_DISCOVERY_STRING_LENGTH] = "DiscoveryV2";

// One dB is 256 trim units. Where neighbouring entries share a word, the trim makes up the
// difference: from 51 dB up the word stays 0x77 while the trim climbs from -25 to 2278 at 60 dB.
const sMicPreLookup cTerrixDriverBase::MIC_PRE_LOOKUP[MIC_PRE_LOOKUP_SIZE] = {
    {0x88, -256}, {0x88, 0},    {0x88, 256},  {0x88, 512},  {0x88, 768},  {0x48, -691}, {0x48, -435},
    {0x48, -179}, {0x48, 76},   {0x40, -128}, {0x40, 102},  {0x44, -76},  {0x28, -153}, {0x20, -179},
    {0x24, -230}, {0x82, 0},    {0x02, -25},  {0x42, 0},    {0x68, 0},    {0x22, -25},  {0x64, 153},
    {0x86, 0},    {0x46, 0},    {0x26, -25},  {0x83, 0},    {0x23, -128}, {0x18, -153}, {0x14, -25},
    {0x12, -128}, {0x12, 128},  {0x16, 0},    {0x13, -25},  {0x81, -25},  {0x21, 51},   {0x61, 128},
    {0x45, 25},   {0x11, 76},   {0x58, -25},  {0x56, -76},  {0x30, -51},  {0x36, 0},    {0x51, 0},
    {0x31, -51},  {0x35, -51},  {0x35, 204},  {0x70, 0},    {0x17, 0},    {0x71, 51},   {0x57, 0},
    {0x37, 102},  {0x37, 358},  {0x77, -25},  {0x77, 230},  {0x77, 486},  {0x77, 742},  {0x77, 998},
    {0x77, 1254}, {0x77, 1510}, {0x77, 1766}, {0x77, 2022}, {0x77, 2278},
};

// The low three bits of each word are clear, so the words fit RELLIX_GAIN_MASK and leave room for
// RELLIX_PP_MASK and RELLIX_PAD_MASK. Only entries 5 and 6 carry a trim.
const sMicPreLookup cTerrixDriverBase::RELLIX_MIC_PRE_LOOKUP[MIC_PRE_LOOKUP_SIZE] = {
    {0x0000, 0}, {0x0000, 0}, {0x0000, 0}, {0x0000, 0}, {0x0000, 0}, {0x0000, -512}, {0x0000, -256},
    {0x1240, 0}, {0x0040, 0}, {0x0800, 0}, {0x0840, 0}, {0x1020, 0}, {0x1020, 0},    {0x0020, 0},
    {0x0820, 0}, {0x04C0, 0}, {0x0440, 0}, {0x1260, 0}, {0x0060, 0}, {0x0860, 0},    {0x0C80, 0},
    {0x0C40, 0}, {0x0C20, 0}, {0x06C0, 0}, {0x0640, 0}, {0x0620, 0}, {0x1A10, 0},    {0x0810, 0},
    {0x0410, 0}, {0x0C10, 0}, {0x0610, 0}, {0x0610, 0}, {0x0850, 0}, {0x0260, 0},    {0x0C50, 0},
    {0x0210, 0}, {0x0A10, 0}, {0x0A10, 0}, {0x0250, 0}, {0x0830, 0}, {0x0630, 0},    {0x0230, 0},
    {0x0230, 0}, {0x0A30, 0}, {0x0EB0, 0}, {0x0C70, 0}, {0x0270, 0}, {0x0A70, 0},    {0x0E30, 0},
    {0x0E30, 0}, {0x0E70, 0}, {0x9080, 0}, {0x8450, 0}, {0x8C30, 0}, {0x8A30, 0},    {0x8A70, 0},
    {0x1228, 0}, {0x1238, 0}, {0x0478, 0}, {0x0E38, 0}, {0x82A8, 0},
};
