/*
 * Keeps the chip select and copies of the name and format strings it is built with, ignoring the
 * other arguments. A null string is stored as empty text, since std::string cannot be built from a
 * null pointer.
 */
#include "PortBPlusStandIns.h"

#include "Syscall.h"

cPortBPlusTerrixDriverStandIn::cPortBPlusTerrixDriverStandIn(
    cSPIMasterBase*, eSPIChipSelect chipSelect, cNonVolatileStorageManager&, cChannelMapper*, cAudioCoreDM*,
    UBYTE, const char* name, const char* analogueInputFormat, const char* digitalInputFormat,
    const char* digitalOutputFormat, cPortBPlusManager*, cPortBSocketType*)
    : mChipSelect(chipSelect),
      mName(name ? name : ""),
      mAnalogueInputFormat(analogueInputFormat ? analogueInputFormat : ""),
      mDigitalInputFormat(digitalInputFormat ? digitalInputFormat : ""),
      mDigitalOutputFormat(digitalOutputFormat ? digitalOutputFormat : "") {}

cPortBPlusTerrixDriverStandIn::~cPortBPlusTerrixDriverStandIn() = default;

