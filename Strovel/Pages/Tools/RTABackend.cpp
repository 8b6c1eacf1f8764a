/*
 * Gathers the analyser's data from the local meter repeater and the level and mute from the unit's
 * monitor object. The single-band meters and the peak band driver link straight to repeater
 * parameters. The combined levels come as one message to cRTANetObject, which unpacks it on the
 * receiving thread and queues the result to the GUI thread, where each cRTABand signals if its
 * level changed.
 */
#include "RTABackend.h"

#include <algorithm>

#include "MeteringRepeaterBase.h"
#include "Syscall.h"
#include "ToolsRows.h"
#include "Trace.h"
#include "UnitMirror.h"
#include "UnitNaming.h"

namespace {

typedef sMonitorManagerRows tMonitorRows;
const GAIN RTA_METER_BOTTOM = GAIN(0xD000);  // -48 dB
const GAIN RTA_METER_DECAY = GAIN(0xFD00);
// In band order, so index 0 belongs to band 1; the k stands in place of the decimal point, as in
// 1k25 for 1.25k.
const char* const RTA_BAND_LABELS[cRTANetObject::BANDS] = {
    "20",  "25",  "31.5", "40",  "50",  "63", "80", "100", "125", "160", "200", "250", "315", "400", "500", "630",
    "800", "1k",  "1k25", "1k6", "2k",  "2k5", "3k15", "4k", "5k", "6k3", "8k", "10k", "12k5", "16k", "20k"};

}  // namespace

// ---------------------------------------------------------------- a band

float cRTABand::value() const {
  const int bottom = mBottom;
  const int top = mTop;
  if (top == bottom) return 0.0f;
  // The inner min and max let the bounds be given either way round; with top below bottom the
  // scale is inverted, and bottom still gives 0 and top 1. With bottom -12288 (-48 dB) and top 0,
  // a level of -6144 gives 6144 / 12288 = 0.5.
  const int clamped = std::min(std::max(int(mLevel), std::min(bottom, top)), std::max(bottom, top));
  return float(clamped - bottom) / float(top - bottom);
}

void cRTABand::SetLevel(GAIN level) {
  // Raw levels are compared, so a change outside the meter's bounds still signals although value()
  // stays the same.
  if (level == mLevel) return;
  mLevel = level;
  emit valueChanged();
}

void cRTABand::setBottomOfMeter(GAIN bottom) {
  if (bottom == mBottom) return;
  mBottom = bottom;
  emit bottomOfMeterChanged(bottom);
  // value() is scaled by this bound, so it changes without a new level.
  emit valueChanged();
}

void cRTABand::setTopOfMeter(GAIN top) {
  if (top == mTop) return;
  mTop = top;
  emit topOfMeterChanged(top);
  emit valueChanged();
}

// ---------------------------------------------------------------- the combined bands

cRTANetObject::cRTANetObject(const char* name, QObject* parent)
    : QObject(parent), cNetObject(name, 1), mBands(new QQmlObjectListModel<cRTABand>(this)) {
  for (int b = 0; b < BANDS; ++b) mBands->append(new cRTABand(this));
}

void cRTANetObject::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != PARAMETER_BASE) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  // Checked before the buffer is read; a longer message is accepted and its tail ignored.
  if (message.GetLength() < COMBINED_BYTES) {
    ERR_TRACE("%s: combined levels of %u bytes dropped: %u needed", GetName(), unsigned(message.GetLength()),
              unsigned(COMBINED_BYTES));
    return;
  }
  tLevels levels;
  const UBYTE* data = message.GetDataBuffer();
  // The high byte comes first, and the cast through SWORD restores the sign: D0 00 becomes -12288,
  // not 53248.
  for (int b = 0; b < BANDS; ++b) levels[size_t(b)] = GAIN(SWORD(UWORD(data[2 * b] << 8 | data[2 * b + 1])));
  // The levels are captured by value, so nothing refers to the message after this returns. With
  // this as context, Qt drops the queued call if the object is destroyed first.
  QMetaObject::invokeMethod(this, [this, levels] { TakeLevels(levels); }, Qt::QueuedConnection);
}

void cRTANetObject::TakeLevels(const tLevels& levels) {
  for (int b = 0; b < BANDS; ++b) mBands->at(b)->SetLevel(levels[size_t(b)]);
}

// ---------------------------------------------------------------- the backend

cRTABackend::cRTABackend(cUnitMirror* mirror) : cQObjectCppOwned(nullptr) {
  const QByteArray repeater = cUnitNaming::LocalNameOf(mirror, QString::fromLatin1(cUnitMirror::METER_REPEATER_NAME));
  const QByteArray monitor = cUnitNaming::PathOf(mirror, QString::fromLatin1(tMonitorRows::OBJECT_NAME));
  for (int n = 1; n <= cRTANetObject::BANDS; ++n) {
    for (const char* side : {"L", "R"}) {
      const QByteArray name = cUnitNaming::LocalNameOf(mirror, QString::asprintf(METER_NAME, side, n));
      auto* meter = new cQtSignalSlotMeterDriver(name.constData(), RTA_METER_BOTTOM, 0, 0x7FFF, RTA_METER_DECAY, false, 1, this);
      const bool left = side[0] == 'L';
      const int base = left ? cMeteringRepeaterBase::ANALYSER_1 : cMeteringRepeaterBase::ANALYSER_2;
      {
        cSyscallLocker lock;
        // Bands count from 1 but parameters from the base, hence n - 1: band 31 of the right side
        // links to ANALYSER_2 + 30.
        meter->Link(repeater.constData(), UWORD(base + n - 1), 0);
      }
      (left ? mMetersL : mMetersR).append(meter);
    }
  }
  mMonitorHub.reset(new cParamHub(cUnitNaming::LocalNameOf(mirror, QString::fromLatin1(MONITOR_HUB_NAME)).constData(),
                                  monitor.constData(), int(tMonitorRows::NUMBER_OF_PARAMETERS)));
  mMute = mMonitorHub->BoolDriverForParam(tMonitorRows::METHOD_MUTE);
  mLevel = mMonitorHub->CCDriverForParam(tMonitorRows::METHOD_LEVEL, tMonitorRows::LEVEL_MIN, tMonitorRows::LEVEL_MAX, true, false);
  const QByteArray combined = cUnitNaming::LocalNameOf(mirror, QString::fromLatin1(COMBINED_NAME));
  const QByteArray peak = cUnitNaming::LocalNameOf(mirror, QString::fromLatin1(PEAK_BAND_NAME));
  // Held to the end of the constructor, over the creation and linking of both the combined object
  // and the peak band.
  cSyscallLocker lock;
  mCombined.reset(new cRTANetObject(combined.constData(), nullptr));
  // The object must exist by now, since the link names it; PARAMETER_BASE is the one method its
  // EntrypointMessage unpacks.
  QueueParameterLink(repeater.constData(), cMeteringRepeaterBase::ANALYSER_SUMMARY, mCombined->GetName(),
                     PARAMETER_BASE, false, false);
  mPeakBand = new cQtIntegerSwitchDriver(peak.constData(), 50, true, this);
  // The local repeater keeps no values to sync from: the band comes with the next metering.
  mPeakBand->Link(repeater.constData(), cMeteringRepeaterBase::LOUDEST_BAND, false, false, false);
}

// The meters and the peak band go with their net objects (children); the monitor hub and
// the combined bands leave the network.
cRTABackend::~cRTABackend() {
  // Deleted explicitly, the meters and the peak band go before the combined object and the hub,
  // which are destroyed as members after this body. A deleted child leaves its parent's list, so
  // QObject does not delete it again.
  const QList<QObject*> meters = mMetersL + mMetersR;
  mMetersL.clear();
  mMetersR.clear();
  qDeleteAll(meters);
  delete mPeakBand;
}

QStringList cRTABackend::bandLabels() {
  static const QStringList labels = [] {
    QStringList made;
    for (const char* label : RTA_BAND_LABELS) made.append(QString::fromLatin1(label));
    return made;
  }();
  return labels;
}
