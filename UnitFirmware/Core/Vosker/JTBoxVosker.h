#pragma once
// Unit object of the 64-channel unit. Until the board-controller link exists it runs on
// the simulated board only; without one it records that the board controller cannot
// be reached.
#include "JTBox.h"

class cApplicationBase;
class cSimulatedBoard;

class cJTBoxVosker : public cJTBox {
public:
  static const char* const BOARD_CONTROLLER_DEVICE;

  cJTBoxVosker(cApplicationBase* application, bool firmwareVersionChanged, eZMXUnitType unitType,
               cSimulatedBoard* board = nullptr, UBYTE boardId = 1);
  ~cJTBoxVosker() override;

  void Initialise(const char* unitName) override;
  void MixerConfigChanged(bool settingsNotKept) override;
  void StereosChanged() override;
  void TickEvent() override;
  void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filter) override;

protected:
  cAudioCoreDM* NewAudioCore(cSimulatedBoard* board) override;
  // Without a board, the announcement still names the 64-channel model.
  eZMXUnitType AnnouncedUnitType() const override;
  bool SetsExpansionModuleOutput() const override { return false; }

private:
  cSimulatedBoard* mBoard;
  char mBoardControllerVersion[13];
};
