#pragma once
// What the unit tells clients about its sockets: "Port B Socket Type" (what kind of input
// is behind each of the 128 port B inputs), "Socket Name Manager" (a 16-character name per
// local, Orvix and port B socket, in storage and scenes) and the network-bridge file of
// the option card's network port.
//
// "Port B Socket Type": 4096 + c (c 0-127), UBYTE eInputSocketType; not stored, no status.
// "Socket Name Manager": 4096-4631, a name (17 bytes, NUL-terminated); status
//   [UBYTE version 1, 536 x 17-byte names]; 10 loads every group, 14 steps over safed ones.
#include <QString>

#include "ParameterObject.h"
#include "PortBRows.h"
#include "SocketRows.h"
#include "VIDurTypes.h"

class cNonVolatileStorageManager;
class cStatusCodec;
struct sChannelMapperSceneSafeRecallFilter;

enum eInputSocketType : UBYTE {
  INPUT_SOCKET_NONE = 0,     // no preamp: an output or line card, or nothing fitted
  INPUT_SOCKET_DIGITAL = 1,
  INPUT_SOCKET_MIC_PRE = 2,
  INPUT_SOCKET_MIC_PRE_2 = 3,  // the preamp of one expander card type
};

class cPortBSocketType : public cParameterObject {
public:
  static const char* const OBJECT_NAME;  // "Port B Socket Type"
  static constexpr int CHANNELS = sPortBSocketTypeRows::CHANNELS;
  static constexpr UBYTE HIGHEST_TYPE = INPUT_SOCKET_MIC_PRE_2;

  explicit cPortBSocketType(const char* name);

  // Syscall thread only. Informs every subscriber when the type changes.
  void SetInputSocketType(UBYTE channel, eInputSocketType type);
  eInputSocketType GetInputSocketType(UBYTE channel) const {
    return channel < CHANNELS ? mTypes[channel] : INPUT_SOCKET_NONE;
  }

protected:
  virtual void InputSocketTypeChanging(UBYTE) {}
  virtual void InputSocketTypeChanged(UBYTE) {}

  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  void Store(UBYTE channel, eInputSocketType type);

  eInputSocketType mTypes[CHANNELS];
};

class cSocketName : public cParameterObject {
public:
  static const char* const OBJECT_NAME;  // "Socket Name Manager"
  static constexpr int NAME_LENGTH = 16;
  static constexpr int NAME_FIELD = NAME_LENGTH + 1;
  static constexpr UWORD START_SENTINEL = 17466;
  static constexpr UWORD END_SENTINEL = 27466;
  static constexpr UBYTE STATUS_VERSION = 1;

  // The groups in stored and status order.
  enum eGroup { LOCAL_INPUTS, LOCAL_OUTPUTS, ORVIX_INPUTS, ORVIX_OUTPUTS, PORT_B_INPUTS, PORT_B_OUTPUTS, GROUPS };
  static constexpr int LOCAL_SOCKETS = sSocketNameRows::LOCAL_SOCKETS;
  static constexpr int REMOTE_SOCKETS = sSocketNameRows::REMOTE_SOCKETS;
  static constexpr int NAMES = sSocketNameRows::NAMES;  // 536
  static constexpr VX_NET_DATA_SCALE STATUS_LENGTH = 1 + NAMES * NAME_FIELD;  // 9113

  static_assert(int(PORT_B_OUTPUTS) == int(sSocketNameRows::PORT_B_OUTPUTS) && int(GROUPS) == int(sSocketNameRows::GROUPS),
                "groups in the shared order");

  cSocketName(const char* name, cNonVolatileStorageManager& storage);

  // Keeps the socket-name flags (the last three) of the channel mapper's group.
  void SetRecallFilter(const sChannelMapperSceneSafeRecallFilter& filter);
  const char* GetSocketName(int index) const {
    return index >= 0 && index < NAMES ? reinterpret_cast<const char*>(mNames + NAME_FIELD * index) : "";
  }
  // Every name to its default (not sent).
  void Reset();
  static int GroupStart(eGroup group) { return sSocketNameRows::GroupStart(sSocketNameRows::eGroup(group)); }
  static int GroupSize(eGroup group) { return sSocketNameRows::GroupSize(sSocketNameRows::eGroup(group)); }

protected:
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override { SetStatus(message, !recall); }
  void GetStoredStatus(const cVIDurMessage& request) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  struct sStatus;
  static void Layout(cStatusCodec& codec, sStatus& status);

  // Copies at most length characters of text (up to its NUL) as name index.
  void CopyName(int index, const char* text, int length);
  void SetStatus(const cVIDurMessage& message, bool force);

  UBYTE* mStartSentinel;
  UBYTE* mNames;
  UBYTE* mEndSentinel;
  bool mGroupFiltered[GROUPS] = {};
};

// "PortBNetworkBridge.dat" in the persistent-data folder: "Bridged" or "Not Bridged".
void WritePortBNetworkBridgeToFile(bool bridged);
// False when the file is missing or its first line is not exactly "Bridged".
bool ReadPortBNetworkBridgeFromFile();
