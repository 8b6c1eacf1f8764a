#pragma once
// The source-selector key of the front panel (zone selector or room of "Room Combiner"):
// while it owns the screen it shows the zone or room, its selected source, level and
// meters; Up and Down change the level, Select opens a browse list of the sources in
// which Up and Down move and a second Select chooses.
//
//   4096 number of sources   4097 selected source (both ways)   4098 + i source names
//   4118 + i source colours   4138 / 4139 left (or mono) / right meter
//   4140 level (both ways)   4141 zone or room name   4142 its colour
#include <QString>

#include "SoftSwitchControl.h"

class cFrontPanel;

class cFrontPanelSourceSelectSoftControl : public cSoftSwitchControl {
public:
  static constexpr int MAX_SOURCES = 20;
  static constexpr int NAME_LENGTH = 16;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_SOURCES = 4096;
  static constexpr VX_NET_DATA_SCALE SELECTED_SOURCE = 4097;
  static constexpr VX_NET_DATA_SCALE SOURCE_NAME = 4098;     // + i
  static constexpr VX_NET_DATA_SCALE SOURCE_COLOUR = 4118;   // + i
  static constexpr VX_NET_DATA_SCALE METER_LEFT = 4138;
  static constexpr VX_NET_DATA_SCALE METER_RIGHT = 4139;
  static constexpr VX_NET_DATA_SCALE LEVEL = 4140;
  static constexpr VX_NET_DATA_SCALE ZONE_NAME = 4141;
  static constexpr VX_NET_DATA_SCALE ZONE_COLOUR = 4142;
  static constexpr int FIRST_STEP = 256;
  static constexpr int REPEAT_STEP = 76;

  cFrontPanelSourceSelectSoftControl(const char* name, bool isPress, ULONG function, UBYTE zone, UWORD lowestLevel,
                                     UWORD highestLevel, bool offBelowLowest, cFrontPanel* frontPanel,
                                     bool zoneIsStereo);

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;
  void SwitchStateChanged(bool state) override;
  void UpSwitchStateChanged(bool state) override;
  void DownSwitchStateChanged(bool state) override;
  bool SelSwitchStateChanged(bool state) override;
  bool ScreenControl(bool take) override;

  UBYTE GetNumberOfSources() const { return mNumberOfSources; }
  UBYTE GetCurrentSource() const { return mCurrentSource; }
  UBYTE GetBrowseSource() const { return mBrowseSource; }
  bool IsSelecting() const { return mSelecting; }
  UWORD GetLevel() const { return mLevel; }
  bool HasScreen() const { return mHasScreen; }
  const char* GetZoneName() const { return mZoneName; }
  // Empty beyond the sources held.
  QString SourceName(int source) const;

protected:
  void ChangeLevel(int step);

private:
  void CreateAssignments(bool zoneIsStereo);
  void LinkSourceSelectorSourceNamesAndColours(bool remove);
  void ZoneNumberOfSources(UBYTE count);
  void ZoneCurrentSource(UBYTE source);
  void ChannelMeter(cVIDurMessage& message, int x);
  void SendLevel();
  void DisplaySourceSelection(UBYTE source);
  void DrawSelectedScreen(UBYTE source);
  void DrawSelectingScreen(UBYTE source);
  void DrawNoSourcesScreen();
  void DrawLevel();
  UBYTE SourceColour(int source) const { return source >= 0 && source < MAX_SOURCES ? mSourceColours[source] : 0; }
  static void CopyName(cVIDurMessage& message, char* name);
  // The browse index for a source: always below the number of sources (0 without any).
  UBYTE BrowseIndex(UBYTE source) const;

  cFrontPanel* mFrontPanel;
  ULONG mFunctionType;
  UBYTE mZone;
  UBYTE mNumberOfSources;
  char mSourceNames[MAX_SOURCES][NAME_LENGTH + 1];
  UBYTE mSourceColours[MAX_SOURCES];
  UBYTE mCurrentSource;
  UBYTE mBrowseSource;
  bool mSelecting;
  UWORD mLowestLevel;
  UWORD mHighestLevel;
  bool mOffBelowLowest;
  UWORD mLevel;
  bool mRepeating;
  bool mLevelUp;
  bool mHasScreen;
  char mZoneName[NAME_LENGTH + 1];
  UBYTE mZoneColour;
};
