#pragma once
// Unit object of the 64-channel unit, on the board start-up gives it; without one (or
// when the board reports its controller unreachable) it records that the board
// controller cannot be reached.
#include "JTBox.h"

class cApplicationBase;
class cUnitBoard;

class cJTBoxVosker : public cJTBox {
public:
  static const char* const BOARD_CONTROLLER_DEVICE;

  cJTBoxVosker(cApplicationBase* application, bool firmwareVersionChanged, eZMXUnitType unitType,
               cUnitBoard* board = nullptr, UBYTE boardId = 1);
  ~cJTBoxVosker() override;

  void Initialise(const char* unitName) override;
  void MixerConfigChanged(bool settingsNotKept) override;
  void StereosChanged() override;
  void TickEvent() override;
  void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filter) override;

protected:
  tOwned<cAudioCoreDM> NewAudioCore(cUnitBoard* board) override;
  // Without a board, the announcement still names the 64-channel model.
  eZMXUnitType AnnouncedUnitType() const override;
  bool SetsExpansionModuleOutput() const override { return false; }

private:
  cUnitBoard* mBoard;
  char mBoardControllerVersion[13];
};
