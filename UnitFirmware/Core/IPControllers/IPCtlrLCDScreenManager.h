#pragma once
// The unit-side image of one LCD screen of a wall controller: the slot's manager and the
// setting managers draw through the setters, each stores and informs its parameter; after
// the handshake every parameter is linked to the same parameter of the controller's
// screen object. Clients only read (subscribe); the object takes no writes.
#include <string>

#include "LCDScreenTypes.h"
#include "NetObject.h"

class cIPCtlrManagerBase;

class cIPCtlrLCDScreenManager : public cNetObject {
public:
  enum eParameter : VX_NET_DATA_SCALE {
    PARAMETER_CHANNEL_COLOUR = 4096,
    PARAMETER_RESERVED = 4097,
    PARAMETER_NORTH_WIDGET = 4098,
    PARAMETER_NORTH_STATE = 4099,
    PARAMETER_MIDDLE_TEXT_1 = 4100,
    PARAMETER_MIDDLE_TEXT_2 = 4101,
    PARAMETER_EAST_TYPE = 4102,
    PARAMETER_EAST_FADER = 4103,
    PARAMETER_EAST_METER = 4104,
    PARAMETER_SOUTH_WIDGET = 4105,
    PARAMETER_SOUTH_STATE = 4106,
    PARAMETER_SOUTH_GAIN = 4107,
    PARAMETER_SOUTH_PAN = 4108,
  };
  enum { NUMBER_OF_PARAMETERS = 13, TEXT_LENGTH = 11, MIDDLE_TEXT_2_LENGTH = 10 };

  explicit cIPCtlrLCDScreenManager(const char* name);

  // Links every parameter to the same one of the controller's screen object at path; a
  // failed link resets the manager's slot.
  void LinkToLCDScreen(const char* path, cIPCtlrManagerBase* manager);

  void SetLCDChannelColour(eIPCtlrLCDBacklightColours colour);
  void SetNorthWidget(eLCDNorthWidgetType type, const char* text, eLCDButtonImages image, bool state);
  void SetNorthWidgetState(UBYTE state);
  void SetMidAreaText1(const char* text);
  void SetMidAreaText2(const char* text);
  void SetEastWidgetType(eLCDEastWidgetType type);
  void SetEastWidgetFaderValue(UBYTE value);
  void SetEastWidgetMeterUpdate(UBYTE value);
  void SetSouthWidget(eLCDSouthWidgetType type, eTextHAlign alignment, const char* text, eLCDButtonImages image,
                      bool state);
  void SetSouthWidgetState(UBYTE state);
  void SetSouthGainWidgetValue(UBYTE value);
  void SetSouthPanWidgetValue(SBYTE value);

  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  eIPCtlrLCDBacklightColours GetChannelColour() const { return mChannelColour; }
  eLCDNorthWidgetType GetNorthWidgetType() const { return mNorthType; }
  const std::string& GetNorthWidgetText() const { return mNorthText; }
  eLCDButtonImages GetNorthWidgetImage() const { return mNorthImage; }
  bool GetNorthWidgetState() const { return mNorthState; }
  const std::string& GetMidAreaText1() const { return mMiddleText1; }
  const std::string& GetMidAreaText2() const { return mMiddleText2; }
  eLCDEastWidgetType GetEastWidgetType() const { return mEastType; }
  UBYTE GetEastWidgetFaderValue() const { return mEastFader; }
  UBYTE GetEastWidgetMeterValue() const { return mEastMeter; }
  eLCDSouthWidgetType GetSouthWidgetType() const { return mSouthType; }
  eTextHAlign GetSouthWidgetAlignment() const { return mSouthAlignment; }
  const std::string& GetSouthWidgetText() const { return mSouthText; }
  eLCDButtonImages GetSouthWidgetImage() const { return mSouthImage; }
  bool GetSouthWidgetState() const { return mSouthState; }

private:
  // The payloads of 4098 and 4105; false (traced) for a type without a layout.
  static bool NorthPayload(std::string& out, eLCDNorthWidgetType type, const char* text, eLCDButtonImages image,
                           bool state);
  static bool SouthPayload(std::string& out, eLCDSouthWidgetType type, eTextHAlign alignment, const char* text,
                           eLCDButtonImages image, bool state);
  void InformText(VX_NET_DATA_SCALE parameter, const char* text);
  void InformString(VX_NET_DATA_SCALE parameter, const std::string& bytes);

  eIPCtlrLCDBacklightColours mChannelColour;
  eLCDNorthWidgetType mNorthType;
  std::string mNorthText;
  eLCDButtonImages mNorthImage;
  bool mNorthState;
  std::string mMiddleText1;
  std::string mMiddleText2;
  eLCDEastWidgetType mEastType;
  UBYTE mEastFader;
  UBYTE mEastMeter;
  eLCDSouthWidgetType mSouthType;
  eTextHAlign mSouthAlignment;
  std::string mSouthText;
  eLCDButtonImages mSouthImage;
  bool mSouthState;
  UBYTE mSouthGain;
  SBYTE mSouthPan;
};
