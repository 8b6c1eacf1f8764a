/*
 * Turns the raw status records of connected devices into display objects for QML. A status change
 * arrives as a queued signal, and its slot rebuilds the whole device list under the system lock,
 * then emits statusChanged. Contents does the translation of one record without touching shared
 * state. The port queries at the end take the same lock around the base class's lookups.
 */
#include "TerrixStatusBackend.h"

#include "Syscall.h"
#include "TerrixUtils.h"

cTerrixDeviceStatusBackend::sContents cTerrixDeviceStatusBackend::Contents(
    cTerrixStatusManager::eTerrixDevice position, const cTerrixStatusManager::sTerrixDeviceStatus& record) {
  const int t = int(record.mProductType);
  sContents c;
  c.mProductType = TerrixUtils::GetProductTypeString(t);
  // Types not listed keep the default device name; the same holds for update states not listed
  // below.
  switch (t) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 8:
    case 9:
    case 11:
      c.mDeviceType = TerrixUtils::GetTerrixDeviceString(position);
      break;
    default:
      break;
  }
  switch (record.mUpdateState) {
    case 1:
    case 4:
      c.mUpdateState = QStringLiteral("Update Waiting to Start");
      break;
    case 2:
      c.mUpdateState = QStringLiteral("Update Started");
      break;
    case 3:
      c.mUpdateState = QStringLiteral("Update Complete");
      break;
    default:
      break;
  }
  c.mAudioSyncLocked = record.mLocked;
  c.mPSU1Good = record.mPSU1Good;
  c.mPSU2Good = record.mPSU2Good;
  const QString thru = record.mThruMode ? QStringLiteral("Mode: Cascade") : QStringLiteral("Mode: Redundant");
  c.mShowAudioSyncLocked = true;
  switch (t) {
    case 0:
      for (int k = 0; k < 4; ++k) c.mIOCardDescriptions << TerrixUtils::GetIOCardString(record.mIOCardTypes[k]);
      c.mShowPSUStatus = true;
      break;
    case 1:
    case 2:
      c.mThruMode = thru;
      break;
    case 4:
    case 5:
    case 6:
      c.mShowAudioSyncLocked = false;
      break;
    case 8: {
      c.mThruMode = thru;
      // Bits 0 and 1 hold the sample rate, bit 2 switch 1 and bit 3 switch 2. A value of 6 reads
      // as AES Out, Line Out and 48k. The mask with 3 keeps the index inside the four rates.
      const UBYTE s = record.mAdditionalStatus;
      c.mAdditionalStatusStrings << QStringLiteral("Switch 1 Status: ") +
                                        (s & 4 ? QStringLiteral("AES Out") : QStringLiteral("Line Out"));
      c.mAdditionalStatusStrings << QStringLiteral("Switch 2 Status: ") +
                                        (s & 8 ? QStringLiteral("AES Out") : QStringLiteral("Line Out"));
      static const char* const RATES[] = {"Sample Rate: 96k", "Sample Rate: 88.2k", "Sample Rate: 48k",
                                          "Sample Rate: 44.1k"};
      c.mAdditionalStatusStrings << QString::fromLatin1(RATES[s & 3]);
      break;
    }
    case 9:
      c.mThruMode = QStringLiteral("\n");
      break;
    default:
      break;
  }
  // Must follow the switch, where type 0 turns mShowPSUStatus on.
  c.mPSU2Present = c.mShowPSUStatus;
  return c;
}

cTerrixStatusBackend::cTerrixStatusBackend(cTerrixStatusManagerParent* parent, eTerrixLocation location,
                                           const char* localName, const char* remotePath)
    : cQObjectCppOwned(nullptr), cTerrixStatusManager(parent, location, localName, POSITIONS) {
  connect(this, &cTerrixStatusBackend::InternalStatusChangedSignal, this,
          &cTerrixStatusBackend::InternalStatusChangedSlot, Qt::QueuedConnection);
  // Comes after the connect, so a status signal raised by the assignments already has its
  // receiver.
  CreateAssignments(remotePath);
}

cTerrixStatusBackend::~cTerrixStatusBackend() {
  for (QObject* device : mDeviceBackends) device->deleteLater();
}

void cTerrixStatusBackend::InternalStatusChangedSlot() {
  // Deleted later and not at once, because QML may still be using the old objects in the current
  // event.
  for (QObject* device : mDeviceBackends) device->deleteLater();
  mDeviceBackends.clear();
  {
    cSyscallLocker lock;
    mHasConnections = false;
    bool behindHub = false;
    // Positions 8 and 9 come first because a hub found at 8 changes how the positions after it are
    // named.
    static const UBYTE ORDER[POSITIONS] = {8, 9, 0, 1, 2, 3, 4, 5, 6, 7};
    for (UBYTE p : ORDER) {
      const sTerrixDeviceStatus& record = GetStatus(p);
      if (!record.mPresent) continue;
      const eTessorProductType t = record.mProductType;
      // Set before the dual masters are filtered out: they count as a connection but get no entry
      // in the list.
      mHasConnections = true;
      if (t != TESSOR_PRODUCT_QW_DUAL_MASTER && t != TESSOR_PRODUCT_QV_DUAL_MASTER &&
          t != TESSOR_PRODUCT_RELLIX_DUAL_MASTER) {
        const eTerrixDevice position =
            behindHub ? TerrixUtils::GetDisplayDevice(eTerrixDevice(p)) : eTerrixDevice(p);
        mDeviceBackends.append(new cTerrixDeviceStatusBackend(cTerrixDeviceStatusBackend::Contents(position, record)));
      }
      // Set after the entry is made, so the hub itself keeps its plain position and the mapping
      // starts with the next one.
      if (p == 8 && t == TESSOR_PRODUCT_ZA4816) behindHub = true;
    }
  }
  // Outside the lock's block, so listeners that call the locking queries below don't do so while
  // this slot holds it.
  emit statusChanged();
}

bool cTerrixStatusBackend::connectionsStatusGood() const {
  // Nothing connected counts as good, so an empty port raises no alarm. Otherwise one device that
  // shows its sync state and isn't locked is enough to fail.
  if (!mHasConnections) return true;
  for (QObject* object : mDeviceBackends) {
    // The static cast holds because the slot above puts no other type into the list.
    auto* device = static_cast<cTerrixDeviceStatusBackend*>(object);
    if (device->showAudioSyncLocked() && !device->audioSyncLocked()) return false;
  }
  return true;
}

bool cTerrixStatusBackend::IsInputConnectedLocked(UBYTE port) const {
  cSyscallLocker lock;
  return IsInputConnected(port);
}

bool cTerrixStatusBackend::IsOutputConnectedLocked(UBYTE port) const {
  cSyscallLocker lock;
  return IsOutputConnected(port);
}

bool cTerrixStatusBackend::IsDigitalOutputLocked(UBYTE port) const {
  cSyscallLocker lock;
  return IsDigitalOutput(port);
}

int cTerrixStatusBackend::GetInputKindLocked(const sAudioSource& source) const {
  // Checked before narrowing, since 256 would otherwise become port 0 and report another port's
  // card.
  if (source.mSourceNumber > 255) return 0;
  const UBYTE port = UBYTE(source.mSourceNumber);
  cSyscallLocker lock;
  if (GetDeviceStatusForInputPortNumber(port) == nullptr) return 0;
  // The result is 2 for analogue, 1 for digital and 0 for neither or no device; analogue is tested
  // first and wins.
  if (IsAnalogueInputCardForChannel(port)) return 2;
  if (IsDigitalInputCardForChannel(port)) return 1;
  return 0;
}
