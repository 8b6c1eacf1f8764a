#pragma once
// The date/time driver of the 32/16-channel units.
#include "DateTimeDriver.h"

// 32/16-channel board: no clock of its own to read; the system time goes to the
// hardware clock with "hwclock --systohc" (through cSystemClock, so a simulated board
// records it in the simulation directory instead).
class cZynqDateTimeDriver : public cDateTimeDriver {
  Q_OBJECT

 public:
  explicit cZynqDateTimeDriver(cNonVolatileStorageManager* storage, QObject* parent = nullptr);

  void TickEvent() override {}
  void SyncTimeToLinuxTime() override;
  void GetDateTime(UWORD&, UBYTE&, UBYTE&, UBYTE&, UBYTE&, UBYTE&) override {}
  void SetDateTime(UWORD, UBYTE, UBYTE, UBYTE, UBYTE, UBYTE) override {}
};
