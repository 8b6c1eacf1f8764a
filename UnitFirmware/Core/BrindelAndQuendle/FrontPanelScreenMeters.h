#pragma once
// "Unit Front Panel Meters": while the meters screen shows, 16 input or zone meters of
// "Metering Repeater" (inputs 4104 + c, zones 5064 + c, c = first channel + slot) reach
// method 256 + slot; each bar is redrawn when its height in pixels changes. The front
// panel deletes it whenever the screen changes, so its links go with it.
#include <QString>

#include "NetObject.h"

class cFrontPanel;
class cMixerConfigurationBase;

class cFrontPanelScreenMeters : public cNetObject {
public:
  static const char* const OBJECT_NAME;  // "Unit Front Panel Meters"
  static constexpr int SLOTS = 16;
  static constexpr VX_NET_DATA_SCALE M_METER = 256;  // + slot
  static constexpr VX_NET_DATA_SCALE INPUT_METERS = 4104;
  static constexpr VX_NET_DATA_SCALE ZONE_METERS = 5064;
  static constexpr UBYTE NOT_DRAWN = 255;

  cFrontPanelScreenMeters(const char* name, cFrontPanel* frontPanel, cMixerConfigurationBase& configuration,
                          bool zoneMeters, UBYTE firstChannel);

  void EntrypointMessage(cVIDurMessage& message) override;

  // Bar position of a slot: the right channel of a stereo pair sits 3 pixels closer.
  int BarX(UBYTE slot) const;
  UBYTE GetMeterPixels(UBYTE slot) const { return slot < SLOTS ? mMeterPixels[slot] : NOT_DRAWN; }
  // Subtitle of the screen, as drawn.
  QString Subtitle() const;

private:
  void CreateAssignments();
  void DrawScreen();
  void MeterRxed(cVIDurMessage& message);
  void DrawMeter(UBYTE slot, UBYTE pixels);

  cFrontPanel* mFrontPanel;
  cMixerConfigurationBase& mMixerConfiguration;
  bool mZoneMeters;
  UBYTE mFirstChannel;
  UBYTE mMeterPixels[SLOTS];
};
