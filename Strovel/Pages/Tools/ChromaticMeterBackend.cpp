/*
 * Backs the chromatic meter page with drivers of one parameter hub, which is built on the path of
 * the unit object. Each step groups a level, an intensity and a colour driver from that hub;
 * colours arrive as red, green, blue lists, which ColourOf turns into a QColor that is then
 * matched against a fixed palette. The colour of the moment has a driver only while updates are
 * switched on, and mStatus doubles as that switch. A separate seek supplies the connection and
 * handle that reset() sends to, so reset() depends on FoundObject having run.
 */
#include "ChromaticMeterBackend.h"

#include "Syscall.h"
#include "ToolsRows.h"
#include "Trace.h"
#include "UnitNaming.h"
#include "UnitObjectMessages.h"

namespace {

typedef sChromaticMeterRows tChromRows;

struct sChromMappedColour {
  const char* mLabel;
  int mRed, mGreen, mBlue;
};
// The position here is the index seen by QML: labels, colours and setMappedColour all follow this
// order, so an entry that moves changes the meaning of an index. Components must stay within
// 0..255, or ColourOf makes the entry an invalid colour.
const sChromMappedColour CHROM_MAPPED[] = {
    {"White", 204, 204, 204}, {"Red", 255, 0, 0},     {"Orange", 255, 102, 0}, {"Orange/Yellow", 210, 159, 0},
    {"Yellow", 204, 204, 0},  {"Green", 0, 210, 0},   {"Green/Blue", 0, 153, 99}, {"Blue", 0, 0, 255},
    {"Blue/Red", 128, 0, 255}, {"Off", 0, 0, 0},
};
const int CHROM_MAPPED_COUNT = int(sizeof(CHROM_MAPPED) / sizeof(CHROM_MAPPED[0]));

// In parameter order: entry s labels the parameters at offset s from the threshold, mode and
// colour bases.
const char* const CHROM_STEP_LABELS[tChromRows::STEPS] = {"Upper Nominal Level", "Nominal Level", "Lower Nominal Level",
                                           "Signal Presence", "Active 'Open Mic'"};

}  // namespace

// ---------------------------------------------------------------- a step

cChromaticMeterStepBackend::cChromaticMeterStepBackend(QObject* parent, const QString& label, cParamHubCCDriver* level,
                                                       cParamHubUBYTEDriver* intensity,
                                                       cParamHubMultiValDriver* colour)
    : cQObjectCppOwned(parent), mLabel(label), mLevel(level), mIntensity(intensity), mColour(colour) {
  connect(mColour, &cParamHubMultiValDriver::valueChanged, this, &cChromaticMeterStepBackend::mappedColourChanged);
}

QColor cChromaticMeterStepBackend::rgbColour() const { return cChromaticMeterBackend::ColourOf(mColour->value()); }

int cChromaticMeterStepBackend::mappedColour() const {
  const QColor colour = rgbColour();
  // The match is exact. Both sides are made by ColourOf, so equal bytes give equal colours: 255,
  // 102, 0 yields 2, while 255, 103, 0 yields -1.
  const QList<QColor> mapped = cChromaticMeterBackend::mappedColours();
  return int(mapped.indexOf(colour));
}

void cChromaticMeterStepBackend::setMappedColour(int index) {
  if (index < 0 || index >= CHROM_MAPPED_COUNT) {
    ERR_TRACE("%s: no mapped colour %d", qPrintable(mLabel), index);
    return;
  }
  // No signal is emitted here; mappedColourChanged follows from the driver's valueChanged, as for
  // a change that comes from the unit.
  mColour->setValue({CHROM_MAPPED[index].mRed, CHROM_MAPPED[index].mGreen, CHROM_MAPPED[index].mBlue});
}

// ---------------------------------------------------------------- the meter

cChromaticMeterBackend::cChromaticMeterBackend(cUnitMirror* mirror)
    : cQObjectCppOwned(nullptr),
      cSeekObject(cUnitNaming::LocalNameOf(mirror, QString::fromLatin1(SEEK_NAME)).constData(), 0, false, 0),
      mMirror(mirror) {
  const QByteArray path = cUnitNaming::PathOf(mMirror, QString::fromLatin1(tChromRows::OBJECT_NAME));
  {
    cSyscallLocker lock;
    SeekObject(path.constData());
  }
  mHub.reset(new cParamHub(cUnitNaming::LocalNameOf(mirror, QString::fromLatin1(HUB_NAME)).constData(),
                           path.constData(), int(tChromRows::NUMBER_OF_PARAMETERS)));
  // Step s takes the parameter at offset s from each of three bases; step 2, the lower nominal
  // level, uses METHOD_THRESHOLD + 2, METHOD_MODE + 2 and METHOD_COLOUR + 2.
  for (int s = 0; s < tChromRows::STEPS; ++s) {
    cParamHubCCDriver* level =
        mHub->CCDriverForParam(int(tChromRows::METHOD_THRESHOLD) + s, tChromRows::THRESHOLD_MIN, tChromRows::THRESHOLD_MAX, false, false);
    cParamHubUBYTEDriver* intensity = mHub->UBYTEDriverForParam(int(tChromRows::METHOD_MODE) + s);
    cParamHubMultiValDriver* colour = mHub->UBYTEListDriverForParam(int(tChromRows::METHOD_COLOUR) + s, tChromRows::COLOUR_BYTES);
    mSteps.append(new cChromaticMeterStepBackend(this, QString::fromLatin1(CHROM_STEP_LABELS[s]), level, intensity, colour));
  }
}

cChromaticMeterBackend::~cChromaticMeterBackend() = default;

QStringList cChromaticMeterBackend::mappedColourLabels() {
  static const QStringList labels = [] {
    QStringList made;
    for (const sChromMappedColour& colour : CHROM_MAPPED) made.append(QString::fromLatin1(colour.mLabel));
    return made;
  }();
  return labels;
}

QList<QColor> cChromaticMeterBackend::mappedColours() {
  static const QList<QColor> colours = [] {
    QList<QColor> made;
    for (const sChromMappedColour& colour : CHROM_MAPPED) made.append(ColourOf({colour.mRed, colour.mGreen, colour.mBlue}));
    return made;
  }();
  return colours;
}

QColor cChromaticMeterBackend::ColourOf(const QList<int>& rgb) {
  // The size is checked first because at() must not be called past the end; surplus elements are
  // ignored.
  if (rgb.size() < tChromRows::COLOUR_BYTES) return QColor();
  for (int c = 0; c < tChromRows::COLOUR_BYTES; ++c)
    if (rgb.at(c) < 0 || rgb.at(c) > 255) return QColor();
  // Multiplying by 257 spreads 8 bits over the full 16: 255 becomes 65535 and 102 becomes 26214
  // (0x6666).
  return QColor::fromRgba64(QRgba64::fromRgba64(quint16(rgb.at(0) * 257), quint16(rgb.at(1) * 257),
                                                quint16(rgb.at(2) * 257), 0xFFFF));
}

QColor cChromaticMeterBackend::currentStatus() const {
  return mStatus ? ColourOf(mStatus->value()) : QColor(Qt::black);
}

void cChromaticMeterBackend::setCurrentStatusUpdatesActive(bool active) {
  // Without this return a second activation would connect the signal twice, and a second
  // deactivation would disconnect through a null pointer.
  if (active == currentStatusUpdatesActive()) return;
  if (active) {
    // The colour of the moment is informed only: the link asks for no first value.
    mHub->SetParamLinkFlags(tChromRows::METHOD_COLOUR_OUT, 0);
    mStatus = mHub->UBYTEListDriverForParam(tChromRows::METHOD_COLOUR_OUT, tChromRows::COLOUR_BYTES);
    if (mStatus) connect(mStatus, &cParamHubMultiValDriver::valueChanged, this, &cChromaticMeterBackend::currentStatusChanged);
  } else {
    // The order matters: disconnect while the driver still exists, let the hub remove it, then
    // clear the pointer before the signals below, whose receivers may call currentStatus() and
    // would otherwise read a removed driver.
    disconnect(mStatus, nullptr, this, nullptr);
    mHub->RemoveDriverForParam(tChromRows::METHOD_COLOUR_OUT);
    mStatus = nullptr;
  }
  emit currentStatusUpdatesActiveChanged();
  emit currentStatusChanged();
}

bool cChromaticMeterBackend::reset() {
  return nUnitObjectMessages::SendToFound(*this, tChromRows::OBJECT_NAME, mConnectionId, mHandle,
                                          M_ALL_COPY_DEFAULT_TO_CURRENT_STORE, QByteArray(), "reset");
}

void cChromaticMeterBackend::FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  // A failed search leaves the stored address as it was, which before the first success is 0xFFFF
  // and -1.
  if (handle == INVALID_HANDLE) {
    ERR_TRACE("%s: %s not found", GetName(), path ? path : "");
    return;
  }
  mConnectionId = int(connectionId);
  mHandle = int(handle);
}
