#pragma once
// Gathers the changes of a unit's channel status sources (the unit's own expander port,
// the option-card slot and the slot's socket types) into four signals, the last folded
// to one per 500 ms, and answers which sources and outputs exist and what kind of input
// a source is.
#include <QObject>
#include <QPointer>
#include <functional>

#include "ChannelMapperRows.h"
#include "PortBRows.h"
#include "Orvix/TerrixStatusManager.h"
#include "QObjectCppOwned.h"

class cParamHub;
class cPortBBackend;
class cTerrixStatusBackend;
class cUnitMirror;

class cChannelStatusBackend : public cQObjectCppOwned, public cTerrixStatusManagerParent {
  Q_OBJECT
 public:
  static const int COMBINE_MS = 500;
  static const int SOCKET_TYPES = sPortBSocketTypeRows::CHANNELS;

  // What the backend watches and asks; any of them may be null.
  struct sSources {
    cParamHub* mSocketTypeHub = nullptr;  // "SV PortB Socket Type"
    cPortBBackend* mPortB = nullptr;
    cTerrixStatusBackend* mUnitExpanders = nullptr;  // the unit's own expander port
    std::function<bool()> mOfflineUnitActive;
  };

  // The unit manager's sources; it is also the parent.
  explicit cChannelStatusBackend(cUnitMirror* unitManager);
  cChannelStatusBackend(QObject* parent, const sSources& sources);

  // 2 analogue, 1 digital, 0 unknown or none.
  int SourceInputType(const sAudioSource& source) const;
  bool IsSourceAvailable(const sAudioSource& source) const;
  bool IsPatchAvailable(int patchType, int number) const;
  bool IsDigitalOutput(int patchType, int number) const;
  // A digital expander output carries two channels with one converter setting.
  bool IsOutputSRCSharedPair(int patchType, int number) const;
  // No output shares one converter setting across a whole port.
  bool IsOutputSRCSharedPort(int patchType, int number) const;

  void TerrixDeviceStatusChanging(cTerrixStatusManager::eTerrixLocation,
                                  cTerrixStatusManager::sTerrixDeviceStatus&) override {}
  void TerrixDeviceStatusChanged(cTerrixStatusManager::eTerrixLocation,
                                 cTerrixStatusManager::sTerrixDeviceStatus&) override {}

 signals:
  void audioSourcePresencesChanged();
  void audioSourceInputTypesChanged();
  void outputChannelPresencesChanged();
  void combinedStatusChanged();

 public slots:
  void anyChangesSlot();
  void anyChangesTimeoutSlot();

 private:
  template <typename tSender, typename tSignal>
  void ConnectSource(tSender* sender, tSignal signal);
  bool OfflineUnitActive() const { return mOfflineUnitActive && mOfflineUnitActive(); }

  // Sources go before this backend at teardown: held so that a late query finds them gone.
  QPointer<cParamHub> mSocketTypeHub;
  QPointer<cPortBBackend> mPortB;
  QPointer<cTerrixStatusBackend> mUnitExpanders;
  std::function<bool()> mOfflineUnitActive;
  bool mCombinedChangePending = false;
};
