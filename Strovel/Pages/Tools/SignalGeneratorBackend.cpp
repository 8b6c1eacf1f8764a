/*
 * Keeps one parameter hub and one level meter pointed at the selected signal generator. The
 * constructor links both to generator 0, which matches the initial mIndex, and setIndex moves the
 * same two objects to another one. The drivers handed out therefore keep their addresses for the
 * backend's lifetime, as their CONSTANT properties require.
 */
#include "SignalGeneratorBackend.h"

#include "MeteringRepeaterBase.h"
#include "Syscall.h"
#include "ToolsRows.h"
#include "Trace.h"
#include "UnitMirror.h"
#include "UnitNaming.h"

namespace {
typedef sSignalGeneratorRows tGeneratorRows;
const GAIN SIGGEN_METER_BOTTOM = GAIN(0xD000);  // -48 dB
// Read as signed 16-bit on the scale of the line above, 256 steps to a dB: 0xFD00 is -768, so -3
// dB.
const GAIN SIGGEN_METER_DECAY = GAIN(0xFD00);
}  // namespace

cSignalGeneratorBackend::cSignalGeneratorBackend(cUnitMirror* mirror)
    : cQObjectCppOwned(nullptr),
      mMirror(mirror),
      mRepeater(cUnitNaming::LocalNameOf(mirror, QString::fromLatin1(cUnitMirror::METER_REPEATER_NAME))) {
  const QByteArray path = GeneratorPath(0);
  mHub.reset(new cParamHub(cUnitNaming::LocalNameOf(mirror, QString::fromLatin1(HUB_NAME)).constData(),
                           path.constData(), int(tGeneratorRows::NUMBER_OF_PARAMETERS)));
  mType = mHub->UBYTEDriverForParam(tGeneratorRows::METHOD_TYPE);
  mMute = mHub->BoolDriverForParam(tGeneratorRows::METHOD_MUTE);
  mFrequency = mHub->CCDriverForParam(tGeneratorRows::METHOD_FREQUENCY, tGeneratorRows::FREQUENCY_MIN, tGeneratorRows::FREQUENCY_MAX, false, false);
  mGain = mHub->CCDriverForParam(tGeneratorRows::METHOD_GAIN, tGeneratorRows::GAIN_MIN, tGeneratorRows::GAIN_MAX, false, false);
  mMeter = new cQtSignalSlotMeterDriver(cUnitNaming::LocalNameOf(mirror, QString::fromLatin1(METER_NAME)).constData(),
                                        SIGGEN_METER_BOTTOM, 0, 0x7FFF, SIGGEN_METER_DECAY, false, 1, this);
  cSyscallLocker lock;
  mMeter->Link(mRepeater.constData(), MeterParameter(0), 0);
}

// The meter goes with its net object (a child), then the hub leaves the network.
cSignalGeneratorBackend::~cSignalGeneratorBackend() {
  // Deleted by hand because members are destroyed before QObject deletes its children: left to
  // that, the meter would outlast mHub.
  delete mMeter;
  mMeter = nullptr;
}

UWORD cSignalGeneratorBackend::MeterParameter(int index) {
  return UWORD(cMeteringRepeaterBase::UTILITY + index);
}

QByteArray cSignalGeneratorBackend::GeneratorPath(int index) const {
  return cUnitNaming::PathOf(mMirror, tGeneratorRows::OBJECT_NAME, index);
}

void cSignalGeneratorBackend::setIndex(int index) {
  if (index == mIndex) return;
  if (index < 0 || index >= tGeneratorRows::GENERATORS) {
    ERR_TRACE("%s: no signal generator %d", HUB_NAME, index);
    return;
  }
  // Kept because mIndex is overwritten before the meter's old link is addressed. Going from 2 to
  // 5, the calls below use UTILITY + 2 with 255, then UTILITY + 5 with 0.
  const int old = mIndex;
  mIndex = index;
  const QByteArray path = GeneratorPath(index);
  {
    cSyscallLocker lock;
    mMeter->Link(mRepeater.constData(), MeterParameter(old), 255);
    mHub->LinkToObject(path.constData(), false);
    mMeter->Link(mRepeater.constData(), MeterParameter(index), 0);
  }
  // Emitted after the lock's block has closed, so connected slots don't run under it.
  emit indexChanged();
}
