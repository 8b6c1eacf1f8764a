#pragma once
// The hardware a unit program runs on, as the unit object, the audio core and the family
// objects see it. Start-up chooses the board (today only the simulated one exists; the
// families' own boards come with their drivers) and hands it to the family unit object;
// nothing below start-up names an implementation.
//
// Life of a board, all in start-up:
//   construct           before anything reads the clock: GetSystemClock() is installed first;
//   Open()              once the router exists, with the registry lock held: the board
//                       may register objects of its own, and makes sure the folders the
//                       unit's file system holds exist (under the data root when one is set);
//   ... the unit object and its audio core use the drivers ...
//   Close()             after the unit object is gone, with the registry lock held;
//   destroy             after everything that reads the clock.
//
// The board owns every driver it hands out by pointer; those handed out by New... belong
// to the caller. Drivers are valid from Open() to Close().
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "ChannelMapper/ChannelMapper.h"
#include "HardwareFailure.h"
#include "NetObject.h"
#include "UnitType.h"
#include "VIDurTypes.h"

class cAudioCoreEvents;
class cChannelMapperDriver;
class cDateTimeDriver;
class cFDSPDriver;
class cFPGADelayUnitBase;
class cHWGPIODriverBase;
class cMeteringDriverBase;
class cMixFPGAHSLinkStatusDriverBase;
class cMixerConfigurationBase;
class cNonVolatileStorageManager;
class cPlaybackManager;
class cSPIMasterBase;
class cSystemClock;
class cSystemReboot;

class cUnitBoard {
public:
  virtual ~cUnitBoard() = default;

  // --- Life
  virtual void Open() = 0;
  virtual void Close() = 0;
  // Action tick thread: the board's own polling while no audio core ticks its drivers.
  virtual void TickEvent() = 0;

  // --- What the board reports
  // The unit size its identity gives.
  virtual eZMXUnitType GetUnitType() const = 0;
  virtual eHardwareFailure GetHardwareFailure() const = 0;
  // Firmware version of the board controller; empty when the board has none.
  virtual const char* GetBoardControllerVersion() const = 0;
  // MAC address of the unit's Ethernet port ("AA:BB:CC:DD:EE:FF"); empty: the address the
  // operating system reports for its first interface.
  virtual QString GetEthernetMACAddress() const { return QString(); }

  // --- Drivers the board owns
  virtual cSPIMasterBase* GetSPIMaster() = 0;
  virtual cHWGPIODriverBase* GetGPIODriver() = 0;
  virtual cFDSPDriver* GetFDSPDriver() = 0;
  virtual cFPGADelayUnitBase* GetDelayUnit() = 0;
  virtual cMixFPGAHSLinkStatusDriverBase* GetLinkStatusDriver() = 0;

  // --- Drivers the board makes for the audio core, which owns them
  // The metering driver, which registers "Metering Sources" under name.
  virtual tOwned<cMeteringDriverBase> NewMeteringDriver(const char* name, UBYTE inputs, UBYTE mixes) = 0;
  virtual tOwned<cChannelMapperDriver> NewChannelMapperDriver(cNonVolatileStorageManager& storage,
                                                              cMixerConfigurationBase& configuration,
                                                              cAudioCoreEvents* audioCore, UBYTE inputs, UBYTE mixes,
                                                              eExpansionModuleType module, eAEC16Mode mode) = 0;
  // The board controller's clock; null when the board has no clock of its own.
  virtual tOwned<cDateTimeDriver> NewBoardControllerDateTimeDriver(cNonVolatileStorageManager* storage) = 0;
  // "Playback Manager" with the board's players.
  virtual tOwned<cPlaybackManager> NewPlaybackManager(cNonVolatileStorageManager& storage) = 0;

  // --- Platform layers start-up installs for the program
  // The program's clock (owned by the board).
  virtual cSystemClock* GetSystemClock() = 0;
  // How a reboot request is carried out (owned by the board).
  virtual cSystemReboot* GetSystemReboot() = 0;
  // The NTP command on this board; false: the NTP client's own default.
  virtual bool GetNTPCommand(QString& program, QStringList& arguments) const = 0;

  // --- DSP drivers of the family that send their words to a device
  // drain sends what the driver still queues and returns the bytes written to the device
  // so far; lost and clearLost read and clear its rings' lost counts. Empty functions
  // remove them. A board without a record of the DSP words ignores them.
  virtual void SetDSPDriverHooks(std::function<uint64_t()> drain, std::function<ULONG(int processor)> lost,
                                 std::function<void()> clearLost) {
    (void)drain;
    (void)lost;
    (void)clearLost;
  }
};
