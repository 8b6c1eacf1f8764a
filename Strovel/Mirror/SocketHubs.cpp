/*
 * Names audio sockets and sources for display, and hands out the handles for output polarity and
 * for editable socket names. Two hubs carry those parameters; the constructor registers them with
 * the mirror under their contracts, asks for every handle and only then links them to the unit.
 * The lookups later turn a patch type or source type into a row name and fetch the handle from the
 * mirror by contract, row and index. Indexes are zero based throughout, while the texts shown
 * count from 1.
 */
#include "SocketHubs.h"

#include <algorithm>
#include <cstring>

#include "ObjectNames.h"
#include "ParamHub.h"
#include "SocketObjectRows.h"
#include "SocketRows.h"
#include "UnitMirror.h"
#include "ZonesPage.h"

namespace {
using nSocketObjectRows::OUTPUT_POLARITY;
using nSocketObjectRows::SOCKET_NAMES;

// "<prefix><number>", cut to fit the buffer with its NUL.
void CopyCut(const char* prefix, int number, char (&name)[cSocketHubs::SOCKET_NAME_BYTES]) {
  const QByteArray text = QByteArray(prefix) + QByteArray::number(number);
  // One byte is held back for the NUL, which memcpy does not add for a cut text.
  const size_t length = std::min(size_t(text.size()), sizeof(name) - 1);
  std::memcpy(name, text.constData(), length);
  name[length] = '\0';
}
}  // namespace

// Index 0 of patch type 0 reads "I/P 1". An unknown type returns early, so text is never null when
// it is formatted.
QString cSocketHubs::PatchName(int patchType, int index) {
  const char* text = nullptr;
  switch (patchType) {
    case 0: text = "I/P %1"; break;
    case 1: text = "I/P %1 InsA Ret"; break;
    case 2: text = "I/P %1 InsB Ret"; break;
    case 3: text = "Zone %1 Ins Ret"; break;
    case 4: text = "Local Output %1"; break;
    case 5: text = "iMX6 I/P %1"; break;
    case 6: text = "Orvix Output %1"; break;
    case 7: text = "I/O Port Output %1"; break;
    case 8: text = "AEC %1"; break;
    case 9: text = "FBS %1"; break;
    default: return QStringLiteral("Unknown Patch Type");
  }
  return QString::fromLatin1(text).arg(index + 1);
}

QString cSocketHubs::DisabledPatchName(int patchType, int index) {
  // Four consecutive indexes share one AEC number: 0 to 3 give 1, 4 to 7 give 2. The double prints
  // without decimals because it is whole.
  if (patchType == 8) return QStringLiteral("AEC %1 (Disabled)").arg(double(index / 4 + 1));
  // Two indexes share one FBS number, and those above 23 are first moved down by 16: 24 becomes 8
  // and gives 5, the same number as index 8.
  if (patchType == 9) return QStringLiteral("FBS %1 (Disabled)").arg(double((index > 23 ? index - 16 : index) / 2 + 1));
  return QStringLiteral("Unknown Patch Type");
}

// The mirror may be null: there are then no mixes and no labels, and zone sources fall back to
// plain numbers.
QString cSocketHubs::SourceName(const cUnitMirror* mirror, const sAudioSource& source) {
  auto ZoneOutputLabels = [mirror](int zone) {
    return mirror ? mirror->zones()->ZoneOutputLabels(zone) : QStringList();
  };
  const int mixes = mirror ? mirror->unitNumberOfMixes() : 0;
  const int number = source.mSourceNumber;
  switch (source.mSourceType) {
    case AUDIO_SOURCE_UNIT_ANALOGUE: return QStringLiteral("Local Input %1").arg(number + 1);
    case AUDIO_SOURCE_NONE: return QStringLiteral("No Source");
    case AUDIO_SOURCE_MIXER_OUTPUT: return QStringLiteral("Mixer Output %1").arg(number + 1);
    case AUDIO_SOURCE_DIRECT_OUTPUT: return QStringLiteral("I/P Direct Out %1").arg(number + 1);
    case AUDIO_SOURCE_SERIAL_IO: return QStringLiteral("Playback %1").arg(number + 1);
    case AUDIO_SOURCE_MONITOR_SIG_GEN: return QStringLiteral("SigGen %1").arg(number + 1);
    case AUDIO_SOURCE_EXPANDER_AEC: return QStringLiteral("AEC %1").arg(number + 1);
    case AUDIO_SOURCE_PORT_B: return QStringLiteral("I/O Port Input %1").arg(number + 1);
    case AUDIO_SOURCE_EXPANSION_PORT: return QStringLiteral("Orvix Input %1").arg(number + 1);
    case AUDIO_SOURCE_ZONE_OUTPUT: {
      // Labels are asked for only when the number is below the unit's mix count.
      const QStringList labels = number < mixes ? ZoneOutputLabels(number) : QStringList();
      // A single label adds nothing to the zone number, so it is left out. The label is
      // substituted last, so a percent sign in it is not taken for a place marker.
      if (labels.size() > 1) return QStringLiteral("Zone %1, %2").arg(number + 1).arg(labels.first());
      return QStringLiteral("Zone %1").arg(number + 1);
    }
    case AUDIO_SOURCE_XOVER_WAY: {
      // The number packs two values, the zone in the high byte and the way in the low byte: 0x0102
      // is zone 1, way 2, shown as "Zone 2" with the label of that way.
      const int zone = (number >> 8) & 0xFF;
      const int way = number & 0xFF;
      const QStringList labels = ZoneOutputLabels(zone);
      // The first label stands for the zone output itself, so way labels start at position 1. Way
      // 2 needs at least four labels; with fewer it is shown as "X3".
      const QString label = way + 1 < labels.size() ? labels.at(way + 1) : QStringLiteral("X%1").arg(way + 1);
      return QStringLiteral("Zone %1, %2").arg(zone + 1).arg(label);
    }
    case AUDIO_SOURCE_LISTEN:
      // Odd numbers are the right channel, even ones the left.
      return (number & 1) ? QStringLiteral("Monitor Out R") : QStringLiteral("Monitor Out L");
    case AUDIO_SOURCE_INSERT_SEND_1: return QStringLiteral("Input %1 Insert A Send").arg(number + 1);
    case AUDIO_SOURCE_INSERT_SEND_2: return QStringLiteral("Input %1 Insert B Send").arg(number + 1);
    case AUDIO_SOURCE_ZONE_INSERT_SEND: return QStringLiteral("Zone %1 Insert Send").arg(number + 1);
    case AUDIO_SOURCE_EXPANDER_FBA: return QStringLiteral("FBS %1").arg(number + 1);
    default: return QStringLiteral("Source Type %1").arg(int(source.mSourceType));
  }
}


// Patch types other than 4, 6 and 7 leave name untouched, so the caller must have filled it
// beforehand.
void cSocketHubs::DefaultOutputSocketName(int patchType, int index, char (&name)[SOCKET_NAME_BYTES]) {
  if (patchType == 4) CopyCut("Local Out ", index + 1, name);
  if (patchType == 6) CopyCut("Orvix Out ", index + 1, name);
  if (patchType == 7) CopyCut("I/O Out ", index + 1, name);
}

// Works on the source's own type and number, and likewise leaves name as it was for types other
// than 0, 7 and 8.
void cSocketHubs::DefaultInputSocketName(const sAudioSource& source, char (&name)[SOCKET_NAME_BYTES]) {
  const int type = int(source.mSourceType);
  const int number = int(source.mSourceNumber) + 1;
  if (type == 0) CopyCut("Local In ", number, name);
  if (type == 7) CopyCut("I/O In ", number, name);
  if (type == 8) CopyCut("Orvix In ", number, name);
}

// The count is also the range check of the handle lookups: 0 for a type without sockets makes
// every index fail there.
int cSocketHubs::NumberOfOutputSockets(int patchType) {
  if (patchType == 4) return 12;
  return patchType == 6 || patchType == 7 ? 128 : 0;
}

int cSocketHubs::NumberOfInputSockets(int sourceType) {
  if (sourceType == 0) return 12;
  return sourceType == 7 || sourceType == 8 ? 128 : 0;
}

cParamHubBoolDriver* cSocketHubs::OutputPolarityDriver(int patchType, int index) const {
  // Past this check only types 4, 6 and 7 remain, so the last choice of row below means type 7.
  if (!mOutputPolarityHub || index < 0 || index >= NumberOfOutputSockets(patchType)) return nullptr;
  const char* row = patchType == 4 ? "localOutput" : patchType == 6 ? "orvixOutput" : "portBOutput";
  return mMirror.KeyedDriver<cParamHubBoolDriver>(OUTPUT_POLARITY, row, index);
}

cParamHubStringDriver* cSocketHubs::OutputSocketNameDriver(int patchType, int index) const {
  if (!mSocketNameHub || index < 0 || index >= NumberOfOutputSockets(patchType)) return nullptr;
  const char* row = patchType == 4 ? "localOutput" : patchType == 6 ? "orvixOutput" : "portBOutput";
  return mMirror.KeyedDriver<cParamHubStringDriver>(SOCKET_NAMES, row, index);
}

// Null when the source type has no nameable socket or the number is beyond its sockets. After that
// check the type is 0, 7 or 8, so the final row choice stands for 7.
cParamHubStringDriver* cSocketHubs::InputSocketNameDriver(const sAudioSource& source) const {
  const int type = int(source.mSourceType);
  const int number = source.mSourceNumber;
  if (!mSocketNameHub || number >= NumberOfInputSockets(type)) return nullptr;
  const char* row = type == 0 ? "localInput" : type == 8 ? "orvixInput" : "portBInput";
  return mMirror.KeyedDriver<cParamHubStringDriver>(SOCKET_NAMES, row, number);
}

// The output side wins. A patch type without output sockets, such as 8, gives null there, and the
// name handle of the source feeding it is returned instead, which may be null too.
cParamHubStringDriver* cSocketHubs::SocketNameDriver(int patchType, int index, const sAudioSource& source) const {
  if (cParamHubStringDriver* output = OutputSocketNameDriver(patchType, index)) return output;
  return InputSocketNameDriver(source);
}

// Every socket's polarity and name asked for before the hubs link: one link per driver.
cSocketHubs::cSocketHubs(cUnitMirror& mirror)
    : mMirror(mirror),
      mOutputPolarityHub(new cParamHub(mirror.Naming().LocalName("SV Output Polarity").constData(), nullptr,
                                       OUTPUT_POLARITY.mParameters)),
      mSocketNameHub(new cParamHub(mirror.Naming().LocalName("SV Socket Name").constData(), nullptr,
                                   SOCKET_NAMES.mParameters)) {
  // The hubs were made with a null path and so are still unlinked. They are registered here
  // because the loop below asks the mirror for handles by contract, not by hub.
  mirror.AdoptKeyed(OUTPUT_POLARITY, mOutputPolarityHub.get());
  mirror.AdoptKeyed(SOCKET_NAMES, mSocketNameHub.get());
  // Runs through each row of both contracts and each element of the row. The returned handles are
  // not needed here; asking for them is the point.
  for (const sObjectContract* object : {&OUTPUT_POLARITY, &SOCKET_NAMES})
    for (int r = 0; r < object->mRowCount; ++r)
      for (int n = 0; n < int(object->mRows[r].mRow.mCount); ++n) mirror.Handle(*object, object->mRows[r].mName, n);
  // Linking comes last, once the handles have been asked for. The temporary Latin-1 path lives
  // until the call returns.
  mOutputPolarityHub->LinkToObject(mirror.Naming().UnitPath(OUTPUT_POLARITY.mObjectName).toLatin1().constData());
  mSocketNameHub->LinkToObject(mirror.Naming().UnitPath(SOCKET_NAMES.mObjectName).toLatin1().constData());
}

cSocketHubs::~cSocketHubs() {
  // The destructor body runs before the members let go of their hubs, so the mirror drops its
  // entries while both hubs are still held.
  mMirror.ForgetKeyed(SOCKET_NAMES);
  mMirror.ForgetKeyed(OUTPUT_POLARITY);
}
