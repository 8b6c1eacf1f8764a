#pragma once
// Driver of the unit's own analogue sockets (12, or 8 on the 16-channel unit). It turns
// a gain into a preamplifier code plus a digital trim (MIC_PRE_LOOKUP) and sends every
// code, pad and phantom power switch to the preamplifier board as one 15-byte SPI frame
// on the next action tick. Setters run on the syscall thread, TickEvent on the action
// tick thread; the frame bytes and their pending flag are handed over under one lock.
#include <QMutex>

#include "DSP/HardwareDriverBases.h"
#include "InputDriverBase.h"
#include "NetObject.h"
#include "ChannelMapper/ChannelMap.h"
#include "UnitType.h"

class cAudioCoreEvents;
class cNonVolatileStorageManager;

// Indexed by whole dB (0..60): low 16 bits the preamplifier code, high 16 bits a signed
// trim in 1/256 dB that the channel mapper applies digitally.
static const int MIC_PRE_LOOKUP_ENTRIES = 61;
extern const ULONG MIC_PRE_LOOKUP[MIC_PRE_LOOKUP_ENTRIES];

class cUnitMicPreInputDriver : public cInputDriverBase {
public:
  static constexpr UBYTE MAX_SOCKETS = 12;
  static constexpr ULONG FRAME_LENGTH = 15;
  static constexpr UBYTE INITIAL_CODE = 0x88;
  static constexpr UBYTE INITIAL_PAD_PHANTOM = 0xAA;  // every pad on, no phantom power
  static constexpr GAIN INITIAL_TRIM = -256;
  static constexpr UWORD SPI_CLOCK_KHZ = 1000;

  // With ZMX_REAL_HW the board identity is read over SPI; otherwise it follows the type.
  cUnitMicPreInputDriver(cSPIMasterBase* spi, cHWGPIODriverBase* gpio, eZMXUnitType unitType);
  ~cUnitMicPreInputDriver() override;

  // Creates "Unit Analogue Input, Number %02d" per socket and marks the frame pending.
  void CreateNetObjects(cNonVolatileStorageManager& storage, cAudioCoreEvents* audioCore, cChannelMapper* mapper);
  eZMXUnitType GetZMXUnitType() const;

  void SetGain(UWORD socket, GAIN gain) override;
  void SetPad(UWORD socket, bool on) override;
  void SetPhPwr(UWORD socket, bool on) override;
  void MuteInput(UWORD socket) override;
  void UnMuteInput(UWORD socket) override;
  void SendMIDIPad(UWORD socket, bool on) override;
  void SendMIDIPhPwr(UWORD socket, bool on) override;
  cAnalogueInput* GetAnalogueInput(UWORD socket) const override;

  void SetRecallFilter(UWORD socket, bool safe);
  // Action tick thread, every 20 ms.
  void TickEvent();

  UBYTE GetNumberOfSockets() const { return mSockets; }
  UBYTE GetBoardIdentity() const { return mBoardIdentity; }
  GAIN GetTrim(UWORD socket) const { return socket < MAX_SOCKETS ? mTrims[socket] : INITIAL_TRIM; }
  // The frame as the next tick would send it, and whether it is pending.
  void GetFrame(UBYTE frame[FRAME_LENGTH], bool& pending);

private:
  // Under mFrameLock.
  void AssembleFrame(UBYTE frame[FRAME_LENGTH]) const;

  cSPIMasterBase* mSPI;
  cHWGPIODriverBase* mGPIO;
  UBYTE mBoardIdentity;
  QMutex mFrameLock;
  bool mFramePending;
  UBYTE mGainCodes[MAX_SOCKETS];
  UBYTE mPadPhantom[3];
  GAIN mTrims[MAX_SOCKETS];
  UBYTE mSockets;
  cChannelMapper* mChannelMapper;
  cAudioCoreEvents* mAudioCore;
  tOwned<cAnalogueInput> mInputs[MAX_SOCKETS];
  bool mOutputReleased;
  bool mReleasePending;
};
