#pragma once
// Unit object of the 32/16-channel units, on the board start-up gives it; without one it
// records no board and builds nothing of its own.
#include "JTBox.h"

class cApplicationBase;
class cUnitBoard;

class cJTBoxBrindel : public cJTBox {
public:
  // boardId: the board identifier read from the hardware.
  cJTBoxBrindel(cApplicationBase* application, bool firmwareVersionChanged, eZMXUnitType unitType,
                cUnitBoard* board = nullptr, UBYTE boardId = 0);
  ~cJTBoxBrindel() override;

  void Initialise(const char* unitName) override;
  void MixerConfigChanged(bool settingsNotKept) override;
  void StereosChanged() override;
  void TickEvent() override;
  void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filter) override;

protected:
  tOwned<cAudioCoreDM> NewAudioCore(cUnitBoard* board) override;
  // The mic-pre driver reports a board it does not know as a 64-channel unit.
  eZMXUnitType AnnouncedUnitType() const override { return mUnitType == ZMX_REAL_HW ? ZMX_64_VOSKER : mUnitType; }

private:
  cUnitBoard* mBoard;
  UWORD mStatusToggleCount;
  bool mStatusOutput;
};
