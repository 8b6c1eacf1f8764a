#pragma once
// The level soft control of a front-panel key: the generic level control with a screen.
// While it owns the screen it shows the channel name (two names for a crosspoint) framed
// in the channel colours, the level bar and, for inputs, zones and rooms, live meters.
//
//   4096 level (base)   4097 / 4098 first / second name   4099 / 4100 colours
//   4101 / 4102 left (or mono) / right meter, SWORD in 1/256 dB
#include "SoftControls/SoftControlFamily.h"

class cFrontPanel;
class cMixerConfigurationBase;

class cFrontPanelLevelSoftControl : public cLevelSoftControl {
public:
  static constexpr VX_NET_DATA_SCALE NAME_1 = 4097;
  static constexpr VX_NET_DATA_SCALE NAME_2 = 4098;
  static constexpr VX_NET_DATA_SCALE COLOUR_1 = 4099;
  static constexpr VX_NET_DATA_SCALE COLOUR_2 = 4100;
  static constexpr VX_NET_DATA_SCALE METER_LEFT = 4101;
  static constexpr VX_NET_DATA_SCALE METER_RIGHT = 4102;
  static constexpr int NAME_LENGTH = 16;

  cFrontPanelLevelSoftControl(const char* name, bool isPress, ULONG function, UBYTE first, UBYTE second,
                              UWORD minimum, UWORD maximum, bool minusInfAtMinimum, cFrontPanel* frontPanel,
                              UBYTE switchIndex, cMixerConfigurationBase& configuration);

  void EntrypointMessage(cVIDurMessage& message) override;
  bool ScreenControl(bool take) override;

  const char* GetChannelName1() const { return mChannelName1; }
  const char* GetChannelName2() const { return mChannelName2; }
  bool HasScreen() const { return mHasScreen; }
  static bool IsCrosspoint(ULONG function);

protected:
  void DrawLevel() override;

private:
  void CreateAssignments(UBYTE first, UBYTE second, cMixerConfigurationBase& configuration);
  void ChannelName(cVIDurMessage& message, char* name);
  void ChannelMeter(cVIDurMessage& message, int x);
  void DrawScreen();

  cFrontPanel* mFrontPanel;
  char mChannelName1[NAME_LENGTH + 1];
  char mChannelName2[NAME_LENGTH + 1];
  UBYTE mChannelColour1;
  UBYTE mChannelColour2;
  bool mHasScreen;
};
