#pragma once
// Bases of soft switches (a key state turned into parameter messages) and soft LEDs (a
// followed parameter turned into a colour for an output object), and the links they make.
#include "NetObject.h"
#include "RGBLEDColours.h"
#include "SystemBuilder.h"
#include "VIDurTypes.h"

class cSoftSwitchControl : public cNetObject {
public:
  static const VX_NET_DATA_SCALE OUTPUT = 4096;

  cSoftSwitchControl(const char* name, UWORD numberOfParameters, bool isPress, bool actionTick);

  virtual void SwitchStateChanged(bool state);
  virtual void UpSwitchStateChanged(bool state);
  virtual void DownSwitchStateChanged(bool state);
  // True: the front panel takes its screen back.
  virtual bool SelSwitchStateChanged(bool state);
  virtual bool ScreenControl(bool take);
  virtual void NewSceneHeader(UWORD scene);

  // Not-found callback of every link a soft control queues: a missing object is no link.
  void LinkFailedCallback(const sParameterLinkingCommand& command);

protected:
  bool mIsPress;
};

class cSoftLEDControl : public cNetObject {
public:
  static const VX_NET_DATA_SCALE COLOUR = 4096;
  static const VX_NET_DATA_SCALE INPUT = 4097;

  cSoftLEDControl(const char* name, UWORD numberOfParameters, bool actionTick, const char* outputPath,
                  UWORD outputMethod);

  void EntrypointMessage(cVIDurMessage& message) override;
  // A new output linked to the colour starts dark.
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;
  virtual void SwitchStateChanged(bool state);
  virtual eRGBLEDColours GetLEDColour();

  void LinkFailedCallback(const sParameterLinkingCommand& command);

protected:
  // Own colour to outputPath/outputMethod, sync on, one way.
  void CreateLEDAssignment(const char* outputPath, UWORD outputMethod);
};

// How every soft control links itself and informs its subscribers.
namespace nSoftControlLinks {
// A switch driving a unit parameter: that parameter to own 4096, sync, both ways.
void LinkDrivenParameter(cNetObject& control, const char* path, VX_NET_DATA_SCALE method);
// A switch that only sends: own 4096 to the target, one way, no sync (bidirect for the
// paging switch's crosspoints).
void LinkSentParameter(cNetObject& control, const char* path, VX_NET_DATA_SCALE method, bool bidirect = false);
// An LED: the followed parameter to own 4097, sync, one way.
void LinkFollowedParameter(cNetObject& control, const char* path, VX_NET_DATA_SCALE method);
// An LED's own 4096 to its output, sync, one way.
void LinkOutput(cNetObject& control, const char* path, VX_NET_DATA_SCALE method);

// Informs the subscribers of method (4096 + parameter index) of control.
void InformBool(cNetObject& control, VX_NET_DATA_SCALE method, bool value);
void InformUWORD(cNetObject& control, VX_NET_DATA_SCALE method, UWORD value);
void InformUBYTE(cNetObject& control, VX_NET_DATA_SCALE method, UBYTE value);
void InformColour(cNetObject& control, eRGBLEDColours colour);
}  // namespace nSoftControlLinks
