/*
 * Declares the key and LED objects that stand between a physical key or lamp and a parameter
 * elsewhere in the unit. A switch class takes key edges in SwitchStateChanged; the mute, level and
 * paging switches also override EntrypointMessage, so that messages can reach the state they hold.
 * The mute, layer, scene and paging LEDs work the other way round: a message arrives in
 * EntrypointMessage, and GetLEDColour answers from the stored colour. The level and paging
 * switches also override ActionTick, for work that goes on after the key edge.
 */
#pragma once
// The soft switches and soft LEDs of mutes, layers, scene recalls, levels, paging, fixed
// colours and custom IP messages.
#include "CustomIPMessageSender/IPMessageSender.h"
#include "SoftControlSetting.h"
#include "SoftSwitchControl.h"

namespace nSoftControlTargets {
extern const char* const MIXER;               // "Mixer"
extern const char* const MIX_MIXER;           // "Mix Mixer"
extern const char* const ROOM_COMBINER;       // "Room Combiner"
extern const char* const UNIT_SCENE_MANAGER;  // "Unit Scene Manager"
// Method of the mute parameter of a mute function; false for any other function.
bool MuteMethod(ULONG function, UBYTE first, UBYTE second, const char*& path, VX_NET_DATA_SCALE& method);
// Method of the level parameter of a level function; false for any other function.
bool LevelMethod(ULONG function, UBYTE first, UBYTE second, const char*& path, VX_NET_DATA_SCALE& method);
}  // namespace nSoftControlTargets

// Keeps just the mute type and the state. The function and its two indices go to CreateAssignments
// and are not stored, so pointing a key at another target means building a new object.
class cMuteSoftControl : public cSoftSwitchControl {
public:
  cMuteSoftControl(const char* name, bool isPress, ULONG function, cSoftControlSetting::eMuteType muteType,
                   UBYTE first, UBYTE second);
  void SwitchStateChanged(bool state) override;
  void EntrypointMessage(cVIDurMessage& message) override;
  bool GetState() const { return mState; }

private:
  void CreateAssignments(ULONG function, UBYTE first, UBYTE second);
  cSoftControlSetting::eMuteType mMuteType;
  bool mState;
};

class cMuteSoftLED : public cSoftLEDControl {
public:
  cMuteSoftLED(const char* name, const char* outputPath, UWORD outputMethod, eRGBLEDColours offColour,
               eRGBLEDColours onColour, ULONG function, UBYTE first, UBYTE second);
  void EntrypointMessage(cVIDurMessage& message) override;
  eRGBLEDColours GetLEDColour() override { return mColour; }

private:
  // The two configured colours are kept apart from the one shown now, so a later message can pick
  // either of them again.
  eRGBLEDColours mOffColour;
  eRGBLEDColours mOnColour;
  eRGBLEDColours mColour;
};

// No currently selected layer is kept, only the layer this key stands for, so a key edge is
// handled without knowing what is selected.
class cLayerSoftControl : public cSoftSwitchControl {
public:
  static constexpr VX_NET_DATA_SCALE OWNER_LAYER = 4102;
  static constexpr int OWNER_PATH_LENGTH = 64;
  cLayerSoftControl(const char* name, bool isPress, const char* ownerPath, UBYTE layer);
  void SwitchStateChanged(bool state) override;
  // Points into this object's own array, so the result must not be used after the control is
  // re-created. The array takes 63 characters and the terminator.
  const char* GetOwnerPath() const { return mOwnerPath; }

private:
  char mOwnerPath[OWNER_PATH_LENGTH];
  UBYTE mLayer;
};

class cLayerSoftLED : public cSoftLEDControl {
public:
  cLayerSoftLED(const char* name, const char* outputPath, UWORD outputMethod, const char* ownerPath, UBYTE layer);
  void EntrypointMessage(cVIDurMessage& message) override;
  eRGBLEDColours GetLEDColour() override { return mColour; }

private:
  UBYTE mLayer;
  eRGBLEDColours mColour;
};

class cSceneRecallSoftControl : public cSoftSwitchControl {
public:
  static constexpr VX_NET_DATA_SCALE RECALL = 4096;
  cSceneRecallSoftControl(const char* name, bool isPress, UWORD scene);
  void SwitchStateChanged(bool state) override;

private:
  UWORD mScene;
};

// The scene number held is the one this LED stands for. The current scene is not stored, only the
// colour that follows from it.
class cSceneSoftLED : public cSoftLEDControl {
public:
  static constexpr VX_NET_DATA_SCALE CURRENT_SCENE = 4101;
  cSceneSoftLED(const char* name, const char* outputPath, UWORD outputMethod, UWORD scene, eRGBLEDColours offColour,
                eRGBLEDColours onColour);
  void EntrypointMessage(cVIDurMessage& message) override;
  eRGBLEDColours GetLEDColour() override { return mColour; }

private:
  UWORD mScene;
  eRGBLEDColours mOffColour;
  eRGBLEDColours mOnColour;
  eRGBLEDColours mColour;
};

class cLevelSoftControl : public cSoftSwitchControl {
public:
  static constexpr int FIRST_STEP = 256;
  static constexpr int REPEAT_STEP = 76;
  cLevelSoftControl(const char* name, bool isPress, ULONG function, UBYTE first, UBYTE second, UWORD minimum,
                    UWORD maximum, bool minusInfAtMinimum, UWORD numberOfParameters);
  void SwitchStateChanged(bool state) override;
  void UpSwitchStateChanged(bool state) override;
  void DownSwitchStateChanged(bool state) override;
  void ActionTick() override;
  void EntrypointMessage(cVIDurMessage& message) override;

  UWORD GetLevel() const { return mLevel; }
  bool IsRepeating() const { return mRepeating; }
  // True for the functions set by a pair of up and down keys.
  static bool IsAbsolute(ULONG function);

protected:
  // The step is signed so that one method serves both directions, while the level is unsigned. The
  // sum must be limited as an int before it is stored: 100 - 256 is -156, which would wrap to
  // 65380 in 16 bits.
  void ChangeLevel(int step);
  void SendLevel();
  // Virtual, with the level fields protected, so that a derived class can show the level in its
  // own way.
  virtual void DrawLevel();

  ULONG mFunction;
  UWORD mMinimum;
  UWORD mMaximum;
  bool mMinusInfAtMinimum;
  UWORD mLevel;
  bool mRepeating;
  bool mUp;

private:
  void CreateAssignments(UBYTE first, UBYTE second);
  void StartRepeat(bool state, bool up);
};

class cPagingSoftControl : public cSoftSwitchControl {
public:
  static constexpr UBYTE LATCH_TICKS = 16;
  // The zones parameter of the constructor is a plain pointer to the compiler, which checks no
  // length. The caller's array needs an entry for each zone that is read, which can be 64 with the
  // default zoneCount.
  static constexpr int ZONES = 64;
  // Crosspoints of zones from zoneCount on are not linked.
  cPagingSoftControl(const char* name, bool isPress, UBYTE input, const bool zones[ZONES], UBYTE zoneCount = ZONES);
  void SwitchStateChanged(bool state) override;
  void ActionTick() override;
  void EntrypointMessage(cVIDurMessage& message) override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;
  bool IsActive() const { return mActive; }

private:
  void Send();
  bool mActive;
  UBYTE mLatchTicks;
};

class cPagingSoftLED : public cSoftLEDControl {
public:
  // switchName is the object name of the paging switch, so it must be spelled exactly as that
  // switch was named.
  cPagingSoftLED(const char* name, const char* switchName, const char* outputPath, UWORD outputMethod);
  void EntrypointMessage(cVIDurMessage& message) override;
  eRGBLEDColours GetLEDColour() override { return mColour; }

private:
  eRGBLEDColours mColour;
};

class cStaticSoftLED : public cSoftLEDControl {
public:
  cStaticSoftLED(const char* name, const char* outputPath, UWORD outputMethod, eRGBLEDColours colour);
  // A fixed colour has no target value to wait for, so this class overrides UpdateNewObject and
  // not EntrypointMessage.
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;
  eRGBLEDColours GetLEDColour() override { return mColour; }

private:
  eRGBLEDColours mColour;
};

class cUnusedSoftLED : public cSoftLEDControl {
public:
  // Leaves GetLEDColour to the base class. The parameter count is an argument so that a derived
  // class can register a different number.
  cUnusedSoftLED(const char* name, const char* outputPath, UWORD outputMethod, UWORD numberOfParameters = 1);
};

class cCustomIPMessageSoftSwitch : public cSoftSwitchControl {
public:
  static constexpr int SENDER_SLOTS = 5;
  cCustomIPMessageSoftSwitch(const char* name, bool isPress, const sCustomIPMessage& message);
  void SwitchStateChanged(bool state) override;
  int GetRunningCount() const { return mSenders.GetRunningCount(); }

private:
  // A member object and not a reference to the constructor's argument, because key edges come
  // after the constructor has returned.
  sCustomIPMessage mMessage;
  // The slots belong to the switch and are destroyed with it, for example when the key gets a new
  // setting.
  tIPMessageSenderSlots<cIPMessageSender, sCustomIPMessage, SENDER_SLOTS> mSenders;
};
