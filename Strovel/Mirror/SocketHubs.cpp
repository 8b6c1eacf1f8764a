#include "SocketHubs.h"

#include <algorithm>
#include <cstring>

#include "ObjectNames.h"
#include "ParamHub.h"
#include "SocketRows.h"
#include "UnitMirror.h"
#include "ZonesPage.h"

namespace {
const int POLARITY_LOCAL = sOutputPolarityRows::METHOD_LOCAL_OUTPUT;
const int POLARITY_ORVIX = sOutputPolarityRows::METHOD_ORVIX_OUTPUT;
const int POLARITY_IO_PORT = sOutputPolarityRows::METHOD_PORT_B_OUTPUT;
const int NAME_LOCAL_IN = sSocketNameRows::Method(sSocketNameRows::LOCAL_INPUTS);
const int NAME_LOCAL_OUT = sSocketNameRows::Method(sSocketNameRows::LOCAL_OUTPUTS);
const int NAME_ORVIX_IN = sSocketNameRows::Method(sSocketNameRows::ORVIX_INPUTS);
const int NAME_ORVIX_OUT = sSocketNameRows::Method(sSocketNameRows::ORVIX_OUTPUTS);
const int NAME_IO_PORT_IN = sSocketNameRows::Method(sSocketNameRows::PORT_B_INPUTS);
const int NAME_IO_PORT_OUT = sSocketNameRows::Method(sSocketNameRows::PORT_B_OUTPUTS);

// "<prefix><number>", cut to fit the buffer with its NUL.
void CopyCut(const char* prefix, int number, char (&name)[cSocketHubs::SOCKET_NAME_BYTES]) {
  const QByteArray text = QByteArray(prefix) + QByteArray::number(number);
  const size_t length = std::min(size_t(text.size()), sizeof(name) - 1);
  std::memcpy(name, text.constData(), length);
  name[length] = '\0';
}
}  // namespace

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
  if (patchType == 8) return QStringLiteral("AEC %1 (Disabled)").arg(double(index / 4 + 1));
  if (patchType == 9) return QStringLiteral("FBS %1 (Disabled)").arg(double((index > 23 ? index - 16 : index) / 2 + 1));
  return QStringLiteral("Unknown Patch Type");
}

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
      const QStringList labels = number < mixes ? ZoneOutputLabels(number) : QStringList();
      if (labels.size() > 1) return QStringLiteral("Zone %1, %2").arg(number + 1).arg(labels.first());
      return QStringLiteral("Zone %1").arg(number + 1);
    }
    case AUDIO_SOURCE_XOVER_WAY: {
      const int zone = (number >> 8) & 0xFF;
      const int way = number & 0xFF;
      const QStringList labels = ZoneOutputLabels(zone);
      const QString label = way + 1 < labels.size() ? labels.at(way + 1) : QStringLiteral("X%1").arg(way + 1);
      return QStringLiteral("Zone %1, %2").arg(zone + 1).arg(label);
    }
    case AUDIO_SOURCE_LISTEN:
      return (number & 1) ? QStringLiteral("Monitor Out R") : QStringLiteral("Monitor Out L");
    case AUDIO_SOURCE_INSERT_SEND_1: return QStringLiteral("Input %1 Insert A Send").arg(number + 1);
    case AUDIO_SOURCE_INSERT_SEND_2: return QStringLiteral("Input %1 Insert B Send").arg(number + 1);
    case AUDIO_SOURCE_ZONE_INSERT_SEND: return QStringLiteral("Zone %1 Insert Send").arg(number + 1);
    case AUDIO_SOURCE_EXPANDER_FBA: return QStringLiteral("FBS %1").arg(number + 1);
    default: return QStringLiteral("Source Type %1").arg(int(source.mSourceType));
  }
}


void cSocketHubs::DefaultOutputSocketName(int patchType, int index, char (&name)[SOCKET_NAME_BYTES]) {
  if (patchType == 4) CopyCut("Local Out ", index + 1, name);
  if (patchType == 6) CopyCut("Orvix Out ", index + 1, name);
  if (patchType == 7) CopyCut("I/O Out ", index + 1, name);
}

void cSocketHubs::DefaultInputSocketName(const sAudioSource& source, char (&name)[SOCKET_NAME_BYTES]) {
  const int type = int(source.mSourceType);
  const int number = int(source.mSourceNumber) + 1;
  if (type == 0) CopyCut("Local In ", number, name);
  if (type == 7) CopyCut("I/O In ", number, name);
  if (type == 8) CopyCut("Orvix In ", number, name);
}

int cSocketHubs::NumberOfOutputSockets(int patchType) {
  if (patchType == 4) return 12;
  return patchType == 6 || patchType == 7 ? 128 : 0;
}

int cSocketHubs::NumberOfInputSockets(int sourceType) {
  if (sourceType == 0) return 12;
  return sourceType == 7 || sourceType == 8 ? 128 : 0;
}

cParamHubBoolDriver* cSocketHubs::OutputPolarityDriver(int patchType, int index) const {
  if (!mOutputPolarityHub || index < 0 || index >= NumberOfOutputSockets(patchType)) return nullptr;
  const int base = patchType == 4 ? POLARITY_LOCAL : patchType == 6 ? POLARITY_ORVIX : POLARITY_IO_PORT;
  return mOutputPolarityHub->BoolDriverForParam(base + index);
}

cParamHubStringDriver* cSocketHubs::OutputSocketNameDriver(int patchType, int index) const {
  if (!mSocketNameHub || index < 0 || index >= NumberOfOutputSockets(patchType)) return nullptr;
  const int base = patchType == 4 ? NAME_LOCAL_OUT : patchType == 6 ? NAME_ORVIX_OUT : NAME_IO_PORT_OUT;
  return mSocketNameHub->StringDriverForParam(base + index);
}

cParamHubStringDriver* cSocketHubs::InputSocketNameDriver(const sAudioSource& source) const {
  const int type = int(source.mSourceType);
  const int number = source.mSourceNumber;
  if (!mSocketNameHub || number >= NumberOfInputSockets(type)) return nullptr;
  const int base = type == 0 ? NAME_LOCAL_IN : type == 8 ? NAME_ORVIX_IN : NAME_IO_PORT_IN;
  return mSocketNameHub->StringDriverForParam(base + number);
}

cParamHubStringDriver* cSocketHubs::SocketNameDriver(int patchType, int index, const sAudioSource& source) const {
  if (cParamHubStringDriver* output = OutputSocketNameDriver(patchType, index)) return output;
  return InputSocketNameDriver(source);
}

cSocketHubs::cSocketHubs(cUnitMirror& mirror)
    : mOutputPolarityHub(new cParamHub(mirror.Naming().LocalName("SV Output Polarity").constData(), nullptr,
                                       sOutputPolarityRows::NUMBER_OF_PARAMETERS)),
      mSocketNameHub(
          new cParamHub(mirror.Naming().LocalName("SV Socket Name").constData(), nullptr, sSocketNameRows::NAMES)) {
  for (int n = 0; n < int(sOutputPolarityRows::NUMBER_OF_PARAMETERS); ++n)
    mOutputPolarityHub->BoolDriverForParam(POLARITY_LOCAL + n);
  mOutputPolarityHub->LinkToObject(
      mirror.Naming().UnitPath(nObjectNames::OUTPUT_SOCKET_POLARITY).toLatin1().constData());
  for (int n = 0; n < sSocketNameRows::NAMES; ++n) mSocketNameHub->StringDriverForParam(NAME_LOCAL_IN + n);
  mSocketNameHub->LinkToObject(mirror.Naming().UnitPath(nObjectNames::SOCKET_NAME_MANAGER).toLatin1().constData());
}

cSocketHubs::~cSocketHubs() = default;
