/*
 * Builds the settings a simulated board starts with. Defaults fills a profile by unit type, Read
 * lays an optional JSON file over it, and Apply does that overlay key by key through the small
 * typed helpers below. The helpers leave a field as it was when its key is absent or its value
 * unusable, so Apply must run on a profile that already holds its defaults. A refused key does not
 * stop the keys after it.
 */
#include "SimulatedBoardProfile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "PlaceholderData.h"
#include "Trace.h"

const char* const sSimulatedBoardProfile::FILE_NAME = "board.json";

namespace {
// Day 12, month 3, 2013, 01:41.
const ULONG DEFAULT_BUILD_STAMP = (12u << 27) | (3u << 23) | (13u << 17) | (1u << 12) | (41u << 6);
// About 50 degrees: raw x 0.12304077 - 273.15.
const UWORD DEFAULT_TEMPERATURE_RAW = 2626;

// Takes whole numbers within low and high only. A missing key or another JSON type returns false
// silently, while a number that is out of range or has a fraction is also traced.
bool ReadNumber(const QJsonObject& object, const char* key, double low, double high, double& out) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isDouble()) return false;
  const double number = value.toDouble();
  // The range is tested first, so the cast to qint64 only sees values within the caller's bounds.
  // 2.5 truncates to 2, compares unequal and is refused.
  if (!(number >= low && number <= high) || number != double(qint64(number))) {
    ERR_TRACE("Simulated board: %s out of range, default kept", key);
    return false;
  }
  out = number;
  return true;
}

// The cast to T narrows without a check of its own, so high must be a value T can hold: 255 for a
// UBYTE, 65535 for a UWORD.
template <typename T>
void Number(const QJsonObject& object, const char* key, double high, T& field) {
  double number = 0;
  if (ReadNumber(object, key, 0, high, number)) field = T(number);
}

void Flag(const QJsonObject& object, const char* key, bool& field) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isBool()) field = value.toBool();
}

// Elements are matched by position. A short or absent array leaves the remaining fields alone,
// surplus elements are ignored, and an unusable element is skipped without a trace: [null, 5]
// changes only index 1.
template <typename T>
void PerFPGA(const QJsonObject& object, const char* key, double high, T (&fields)[sSimulatedBoardProfile::FPGAS]) {
  const QJsonArray array = object.value(QLatin1String(key)).toArray();
  for (int i = 0; i < sSimulatedBoardProfile::FPGAS && i < array.size(); ++i) {
    const QJsonValue value = array.at(i);
    if (value.isBool())
      fields[i] = T(value.toBool());
    else if (value.isDouble() && value.toDouble() >= 0 && value.toDouble() <= high)
      fields[i] = T(value.toDouble());
  }
}

// Parses into a local array and copies at the end, so a text that fails at its last part leaves
// mac untouched. Each part needs exactly two characters: "2:5A:..." is refused where "02:5A:..."
// passes.
bool ParseMAC(const QString& text, UBYTE (&mac)[6]) {
  const QStringList parts = text.split(QLatin1Char(':'));
  if (parts.size() != 6) return false;
  UBYTE bytes[6];
  for (int i = 0; i < 6; ++i) {
    bool ok = false;
    const uint value = parts.at(i).toUInt(&ok, 16);
    if (!ok || parts.at(i).size() != 2 || value > 0xFF) return false;
    bytes[i] = UBYTE(value);
  }
  std::copy(bytes, bytes + 6, mac);
  return true;
}
}  // namespace

sSimulatedBoardProfile sSimulatedBoardProfile::Defaults(eZMXUnitType type, UBYTE boardId) {
  sSimulatedBoardProfile profile;
  // A nonzero boardId wins; zero means none was given and picks 16, 24 or 1 by type.
  if (boardId != 0)
    profile.mBoardId = boardId;
  else
    profile.mBoardId = type == ZMX_32_BRINDEL ? 16 : type == ZMX_16_QUENDLE ? 24 : 1;
  profile.mBuildStamp = DEFAULT_BUILD_STAMP;
  profile.mTemperatureRaw = DEFAULT_TEMPERATURE_RAW;
  // Both supplies good.
  profile.mPinLevels[72] = true;
  profile.mPinLevels[76] = true;
  // The FPGAs take the images the programs carry.
  if (type == ZMX_64_VOSKER) {
    profile.mImageSizes[0] = PLACEHOLDER_MIX_FPGA_SIZE;
    profile.mImageCRCs[0] = PLACEHOLDER_MIX_FPGA_CRC32;
    profile.mImageSizes[1] = PLACEHOLDER_EXPANDER_FPGA_SIZE;
    profile.mImageCRCs[1] = PLACEHOLDER_EXPANDER_FPGA_CRC32;
  }
  return profile;
}

sSimulatedBoardProfile sSimulatedBoardProfile::Read(const QString& simulationDirectory, eZMXUnitType type,
                                                    UBYTE boardId) {
  sSimulatedBoardProfile profile = Defaults(type, boardId);
  QFile file(simulationDirectory + QLatin1String(FILE_NAME));
  // Having no file is the normal case and leaves no trace, unlike a file that exists but cannot be
  // opened.
  if (!file.exists()) return profile;
  if (!file.open(QIODevice::ReadOnly)) {
    ERR_TRACE("Simulated board: could not read %s, defaults kept", file.fileName().toLocal8Bit().constData());
    return profile;
  }
  // A profile is a few lines; anything far larger is not one.
  const QByteArray text = file.read(1 << 20);
  // The result can be ignored: when Apply refuses the text, the profile still holds the defaults.
  profile.Apply(text);
  return profile;
}

// Both checks on the document come before the first write to a field. After them the result is
// true even when single keys were refused.
bool sSimulatedBoardProfile::Apply(const QByteArray& text) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    ERR_TRACE("Simulated board: profile is not a JSON object, defaults kept");
    return false;
  }
  const QJsonObject object = document.object();
  // The whole object is kept so that Section can hand out keys this function does not know.
  mDocument = object;

  // This runs after Defaults, so a boardId in the file overrides the one from the start option.
  Number(object, "boardId", 255, mBoardId);
  for (const QJsonValue& path : object.value(QLatin1String("missingDevices")).toArray())
    if (path.isString()) mMissingDevices.insert(path.toString().toStdString());

  Number(object, "buildStamp", 4294967295.0, mBuildStamp);
  Number(object, "temperatureRaw", 4095, mTemperatureRaw);
  Flag(object, "spiBusyStuck", mSPIBusyStuck);
  Number(object, "videoTransferMs", 10000, mVideoTransferMs);
  Flag(object, "capturePlayback", mCapturePlayback);

  const QJsonValue version = object.value(QLatin1String("controllerVersion"));
  if (version.isString()) {
    const QByteArray text = version.toString().toLatin1();
    if (text.size() <= 12)
      mControllerVersion = text;
    else
      ERR_TRACE("Simulated board: controllerVersion longer than 12 characters, default kept");
  }
  Number(object, "pllByte", 255, mPLLByte);
  const QJsonObject pins = object.value(QLatin1String("pinLevels")).toObject();
  for (auto it = pins.begin(); it != pins.end(); ++it) {
    bool ok = false;
    const uint pin = it.key().toUInt(&ok);
    // The bound keeps the index inside mPinLevels. Pins not named keep their level, so 72 and 76
    // stay true unless the file lists them.
    if (ok && pin < 128 && it.value().isBool()) mPinLevels[pin] = it.value().toBool();
  }
  Number(object, "gpioInput", 255, mGPIOInput);
  const QJsonValue mac = object.value(QLatin1String("mac"));
  if (mac.isString() && !ParseMAC(mac.toString(), mMAC)) ERR_TRACE("Simulated board: mac is not six hex bytes, default kept");
  const QJsonValue ethernetMac = object.value(QLatin1String("ethernetMac"));
  if (ethernetMac.isString() && !ParseMAC(ethernetMac.toString(), mEthernetMAC))
    ERR_TRACE("Simulated board: ethernetMac is not six hex bytes, default kept");
  const QJsonValue sensors = object.value(QLatin1String("sensors"));
  if (sensors.isArray()) {
    // A given array replaces the list instead of merging with it. A bad element becomes 0 rather
    // than being dropped, so later sensors keep their index: [100, "x", 300] gives 100, 0, 300.
    mSensors.clear();
    for (const QJsonValue& value : sensors.toArray())
      mSensors.push_back(UWORD(value.isDouble() && value.toDouble() >= 0 && value.toDouble() <= 4095 ? value.toDouble() : 0));
  }
  Number(object, "phyStatus", 65535, mPHYStatus);
  Flag(object, "expanderReady", mExpanderReady);
  PerFPGA(object, "failInit", 1, mFailInit);
  PerFPGA(object, "failDone", 1, mFailDone);
  PerFPGA(object, "imageSizes", 4294967295.0, mImageSizes);
  PerFPGA(object, "imageCrcs", 4294967295.0, mImageCRCs);
  Number(object, "rejectFrames", 1000000, mRejectFrames);
  Number(object, "corruptReadbacks", 1000000, mCorruptReadbacks);
  Number(object, "stallAfterFrames", 4294967295.0, mStallAfterFrames);
  Flag(object, "frameLog", mFrameLog);
  return true;
}
