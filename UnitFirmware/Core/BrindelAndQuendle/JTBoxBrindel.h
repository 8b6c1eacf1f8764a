#pragma once
// Unit object of the 32/16-channel units. Until the board drivers exist it runs on the
// simulated board only; without one it records no board and builds nothing of its own.
#include "JTBox.h"

class cApplicationBase;
class cSimulatedBoard;

class cJTBoxBrindel : public cJTBox {
public:
  // boardId: the board identifier read from the hardware (the simulated board's here).
  cJTBoxBrindel(cApplicationBase* application, bool firmwareVersionChanged, eZMXUnitType unitType,
                cSimulatedBoard* board = nullptr, UBYTE boardId = 0);
  ~cJTBoxBrindel() override;

  void Initialise(const char* unitName) override;
  void MixerConfigChanged(bool settingsNotKept) override;
  void StereosChanged() override;
  void TickEvent() override;
  void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filter) override;

protected:
  cAudioCoreDM* NewAudioCore(cSimulatedBoard* board) override;
  // The mic-pre driver reports a board it does not know as a 64-channel unit.
  eZMXUnitType AnnouncedUnitType() const override { return mUnitType == ZMX_REAL_HW ? ZMX_64_VOSKER : mUnitType; }

private:
  cSimulatedBoard* mBoard;
  UWORD mStatusToggleCount;
  bool mStatusOutput;
};
