#pragma once
// One LCD screen of a simulated wall controller. The driver owns a network object with the
// 13 screen parameters (4096 to 4108, linked one way from the unit's screen manager); the
// object decodes each message on the message thread and calls the driver's operations in
// the order the message gives them.
#include <string>

#include "NetObject.h"
#include "VIDurTypes.h"

class cLCDScreenDriverBase;

class cLCDScreenNetObject : public cNetObject {
public:
  enum eParameter : VX_NET_DATA_SCALE {
    CHANNEL_COLOUR = 4096,
    MIX_SEND_COLOUR = 4097,
    NORTH_WIDGET = 4098,
    NORTH_STATE = 4099,
    MIDDLE_TEXT_1 = 4100,
    MIDDLE_TEXT_2 = 4101,
    EAST_TYPE = 4102,
    EAST_FADER = 4103,
    EAST_METER = 4104,
    SOUTH_WIDGET = 4105,
    SOUTH_STATE = 4106,
    SOUTH_GAIN = 4107,
    SOUTH_PAN = 4108,
  };
  enum { NUMBER_OF_PARAMETERS = 13 };

  // Registers under name: create it under the registry lock.
  cLCDScreenNetObject(const char* name, cLCDScreenDriverBase* driver);
  ~cLCDScreenNetObject() override;

  void EntrypointMessage(cVIDurMessage& message) override;

  // The text at offset: up to its NUL or the payload's end (UTF-8 bytes).
  static std::string TextAt(const UBYTE* bytes, VX_NET_DATA_SCALE length, VX_NET_DATA_SCALE offset);

private:
  friend class cLCDScreenDriverBase;
  // false (traced) when the payload is shorter than needed.
  static bool Fits(VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE length, VX_NET_DATA_SCALE needed);
  void Decode(VX_NET_DATA_SCALE method, const UBYTE* bytes, VX_NET_DATA_SCALE length);

  cLCDScreenDriverBase* mDriver;  // not owned; cleared by the driver before it goes
};

class cLCDScreenDriverBase {
public:
  // Creates and registers the network object under the registry lock.
  explicit cLCDScreenDriverBase(const char* netObjectName);
  virtual ~cLCDScreenDriverBase();
  cLCDScreenDriverBase(const cLCDScreenDriverBase&) = delete;
  cLCDScreenDriverBase& operator=(const cLCDScreenDriverBase&) = delete;

  cLCDScreenNetObject* NetObject() const { return mNetObject; }

  virtual void SetLCDChannelColour(UBYTE colour) = 0;
  virtual void SetMixSendColour(UBYTE colour) = 0;
  virtual void SetNorthWidgetType(UBYTE type) = 0;
  virtual void SetNorthButtonImages(UBYTE offImage, UBYTE onImage) = 0;
  virtual void SetNorthButtonText(const std::string& text) = 0;
  virtual void SetNorthWidgetState(bool state) = 0;
  virtual void SetNorthText(const std::string& text) = 0;
  virtual void SetMidAreaText1(const std::string& text) = 0;
  virtual void SetMidAreaText2(const std::string& text) = 0;
  virtual void SetEastWidgetType(UBYTE type) = 0;
  virtual void SetEastWidgetFaderValue(UBYTE value) = 0;
  virtual void SetEastWidgetMeterUpdate(UBYTE value) = 0;
  virtual void SetSouthWidgetType(UBYTE type) = 0;
  virtual void SetSouthButtonImages(UBYTE offImage, UBYTE onImage) = 0;
  virtual void SetSouthButtonText(const std::string& text) = 0;
  virtual void SetSouthWidgetState(bool state) = 0;
  virtual void SetSouthGainWidgetValue(UBYTE value) = 0;
  virtual void SetSouthPanWidgetValue(SBYTE value) = 0;
  virtual void SetSouthTextAlignment(UBYTE alignment) = 0;
  virtual void SetSouthText(const std::string& text) = 0;

protected:
  // Unregisters and deletes the network object; a derived driver calls it first in its
  // destructor, so that no message reaches a half-destroyed driver.
  void DeleteNetObject();

private:
  cLCDScreenNetObject* mNetObject = nullptr;
};
