#pragma once
// What a simulated board reports: defaults per family, overridden by the optional
// "<data root>/sim/board.json" that a test writes before the unit starts. Read once at
// start; an absent file, an absent key or a key of the wrong type keeps the default.
// Other simulated devices (option cards, bridges) read their own section with Section().
//
// Keys (all optional):
//   "boardId"            number 0-255: the board identifier the board's SPI answers
//   "missingDevices"     array of device paths left out of the device table
//   32/16-channel board:
//   "buildStamp"         number: FPGA build stamp register
//   "temperatureRaw"     number 0-4095: raw temperature (bits 4-15 of both registers)
//   "spiBusyStuck"       bool: the SPI controller never clears busy
//   "videoTransferMs"    number 0-10000: a screen go register stays set this long
//   "capturePlayback"    bool: played frames are appended to sim/playback.wav
//   64-channel board:
//   "controllerVersion"  string of at most 12 characters
//   "pllByte"            number 0-255
//   "pinLevels"          object "pin": bool, pins 0-127
//   "gpioInput"          number 0-255: input byte of the GPIO shift register
//   "mac"                string "aa:bb:cc:dd:ee:ff": the board controller's (expander port's)
//   any board:
//   "ethernetMac"        string "aa:bb:cc:dd:ee:ff": the unit's Ethernet port (default one of
//                        the maker's, 00:0E:DD:00:00:01)
//   "sensors"            array of raw sensor values (12 bits)
//   "phyStatus"          number 0-65535: expander-port PHY status
//   "expanderReady"      bool: the expander port's ready bit ever sets
//   "failInit", "failDone"  arrays of bools per FPGA [mix, expander port]
//   "imageSizes", "imageCrcs"  arrays per FPGA [mix, expander port]: the expected image
//                        (default: the placeholder images; size 0 takes any image)
//   "rejectFrames"       number: the first n frames with a checked sum are refused
//   "corruptReadbacks"   number: the first n delay-program read-backs are corrupted
//   "stallAfterFrames"   number: after n frames the controller reads and answers nothing
//   "frameLog"           bool: a verbose frame log goes to sim/frames.log
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <set>
#include <vector>
#include <string>

#include "UnitType.h"
#include "VIDurTypes.h"

struct sSimulatedBoardProfile {
  static const char* const FILE_NAME;  // "board.json"
  static const int FPGAS = 2;          // mix FPGA, expander-port FPGA

  UBYTE mBoardId = 1;
  std::set<std::string> mMissingDevices;

  ULONG mBuildStamp = 0;
  UWORD mTemperatureRaw = 0;
  bool mSPIBusyStuck = false;
  ULONG mVideoTransferMs = 0;
  bool mCapturePlayback = false;

  QByteArray mControllerVersion = "Version 1.3";
  UBYTE mPLLByte = 3;
  bool mPinLevels[128] = {};
  UBYTE mGPIOInput = 0xFF;
  UBYTE mMAC[6] = {0x02, 0x5A, 0x4D, 0x58, 0x00, 0x01};
  UBYTE mEthernetMAC[6] = {0x00, 0x0E, 0xDD, 0x00, 0x00, 0x01};
  std::vector<UWORD> mSensors;
  UWORD mPHYStatus = 0;
  bool mExpanderReady = true;
  bool mFailInit[FPGAS] = {};
  bool mFailDone[FPGAS] = {};
  ULONG mImageSizes[FPGAS] = {};
  ULONG mImageCRCs[FPGAS] = {};
  ULONG mRejectFrames = 0;
  ULONG mCorruptReadbacks = 0;
  ULONG mStallAfterFrames = 0;  // 0: never
  bool mFrameLog = false;

  QJsonObject mDocument;

  // The family's defaults; boardId as the start option gave it.
  static sSimulatedBoardProfile Defaults(eZMXUnitType type, UBYTE boardId);
  // Defaults overridden by the file in the simulation directory, when there is one.
  static sSimulatedBoardProfile Read(const QString& simulationDirectory, eZMXUnitType type, UBYTE boardId);
  // Overrides this profile from the text of a profile file; false (nothing changed, one
  // trace line) when it is not a JSON object.
  bool Apply(const QByteArray& text);

  // A section for another device's model (empty when absent).
  QJsonObject Section(const QString& key) const { return mDocument.value(key).toObject(); }
  bool IsDeviceMissing(const std::string& path) const { return mMissingDevices.count(path) != 0; }
};
