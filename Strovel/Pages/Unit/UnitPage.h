#pragma once
// The unit page's view of a connected unit's objects: power supplies, the option-card
// slot, the 64-channel unit's own expander port and the global direct outputs. QML reaches
// the backends through slots, present while the unit's rows hold them.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>

#include "PageSlot.h"
#include "QObjectCppOwned.h"

class cDirectOutFormBackend;
class cParamHubCCDriver;
class cParamHubUBYTEDriver;
class cGridSelectionTabsBackend;
class cUnitMirror;
class cParamHubBoolDriver;
class cPortBBackend;
class cSwitchHandle;
class cTerrixStatusBackend;

class cUnitPage : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(UnitPage)
  QML_UNCREATABLE("Made by the program")
  Q_MOC_INCLUDE("DirectOutFormBackend.h")
  Q_MOC_INCLUDE("GridSelectionBackend.h")
  Q_MOC_INCLUDE("ParamHub.h")
  Q_MOC_INCLUDE("PortBBackend.h")
  Q_MOC_INCLUDE("SwitchHandle.h")
  Q_MOC_INCLUDE("TerrixStatusBackend.h")
  Q_PROPERTY(bool psu1Good READ psu1Good NOTIFY psuChanged)
  Q_PROPERTY(bool psu2Good READ psu2Good NOTIFY psuChanged)
  // The option-card slot, the 64-channel unit's own expander port and the global direct
  // outputs: present while the unit's rows hold them.
  Q_PROPERTY(cPortBPageSlot* portB READ portBSlot CONSTANT)
  Q_PROPERTY(cTerrixPageSlot* orvix READ orvixSlot CONSTANT)
  Q_PROPERTY(cDirectOutsPageSlot* directOuts READ directOutsSlot CONSTANT)
  // The unit's drivers, the mirror's keyed handles (null while it is not built); QML asks
  // for the same handles by key (Handle {}).
  Q_PROPERTY(cParamHubUBYTEDriver* clockSourceSelectorDriver READ clockSourceSelectorDriver NOTIFY
                 clockSourceSelectorDriverChanged)
  Q_PROPERTY(cParamHubBoolDriver* highJitterDriver READ highJitterDriver NOTIFY highJitterDriverChanged)
  Q_PROPERTY(cParamHubBoolDriver* audioSyncLockDriver READ audioSyncLockDriver NOTIFY audioSyncLockDriverChanged)
  Q_PROPERTY(cParamHubUBYTEDriver* delaySettingsUnitInputDriver READ delaySettingsUnitInputDriver NOTIFY
                 delaySettingsUnitInputDriverChanged)
  Q_PROPERTY(cParamHubUBYTEDriver* delaySettingsUnitZoneDriver READ delaySettingsUnitZoneDriver NOTIFY
                 delaySettingsUnitZoneDriverChanged)
  Q_PROPERTY(cParamHubUBYTEDriver* delaySettingsUnitXOverDriver READ delaySettingsUnitXOverDriver NOTIFY
                 delaySettingsUnitXOverDriverChanged)
  Q_PROPERTY(cParamHubCCDriver* delaySettingsTemperatureDriver READ delaySettingsTemperatureDriver NOTIFY
                 delaySettingsTemperatureDriverChanged)
  Q_PROPERTY(cParamHubBoolDriver* expanderModeDriver READ expanderModeDriver NOTIFY expanderModeHubChanged)

 public:
  explicit cUnitPage(cUnitMirror* mirror);
  ~cUnitPage() override;

  bool psu1Good() const;
  bool psu2Good() const;
  cPortBBackend* portBBackend() const { return mPortB; }
  cTerrixStatusBackend* terrixStatusBackendUnit() const { return mTerrix; }
  bool connectedUnitSupportsOrvix() const { return mTerrix != nullptr; }
  cDirectOutFormBackend* directOutFormBackend() const { return mDirectOuts; }
  cPortBPageSlot* portBSlot() const { return mPortBSlot; }
  cTerrixPageSlot* orvixSlot() const { return mOrvixSlot; }
  cDirectOutsPageSlot* directOutsSlot() const { return mDirectOutsSlot; }
  cParamHubUBYTEDriver* clockSourceSelectorDriver() const { return mClockSource; }
  cParamHubBoolDriver* highJitterDriver() const { return mHighJitter; }
  cParamHubBoolDriver* audioSyncLockDriver() const { return mSyncLock; }
  cParamHubUBYTEDriver* delaySettingsUnitInputDriver() const { return mDelayUnits[0]; }
  cParamHubUBYTEDriver* delaySettingsUnitZoneDriver() const { return mDelayUnits[1]; }
  cParamHubUBYTEDriver* delaySettingsUnitXOverDriver() const { return mDelayUnits[2]; }
  cParamHubCCDriver* delaySettingsTemperatureDriver() const { return mDelayTemperature; }
  cParamHubBoolDriver* expanderModeDriver() const { return mExpanderMode; }

  // The outputs whose polarity is inverted, one tab per output type; the choice comes
  // back to gridItemsChanged.
  Q_INVOKABLE cGridSelectionTabsBackend* createOutputPolaritySelection();
  // Pairs (patch type, index) with one state each; a pair without a state, a patch type
  // without polarity or an index beyond the unit's outputs is skipped with a trace.
  Q_INVOKABLE void gridItemsChanged(int GridType, QList<int> Values, QList<bool> States);

  // The mirror's rows hand their objects over, and take them back (null) before they go.
  void SetPSU(cParamHubBoolDriver* psu1, cParamHubBoolDriver* psu2);
  void SetOptionCard(cPortBBackend* portB, cTerrixStatusBackend* terrix);
  void SetDirectOuts(cDirectOutFormBackend* directOuts);
  void SetClockSource(cParamHubUBYTEDriver* source, cParamHubBoolDriver* highJitter, cParamHubBoolDriver* syncLock);
  void SetDelaySettings(cParamHubUBYTEDriver* input, cParamHubUBYTEDriver* zone, cParamHubUBYTEDriver* xover,
                        cParamHubCCDriver* temperature);
  void SetExpanderMode(cParamHubBoolDriver* mode);

 signals:
  void psuChanged();
  void clockSourceSelectorDriverChanged();
  void highJitterDriverChanged();
  void audioSyncLockDriverChanged();
  void delaySettingsUnitInputDriverChanged();
  void delaySettingsUnitZoneDriverChanged();
  void delaySettingsUnitXOverDriverChanged();
  void delaySettingsTemperatureDriverChanged();
  void expanderModeHubChanged();

 private:
  cUnitMirror* const mMirror;
  cParamHubBoolDriver* mPSU1 = nullptr;
  cParamHubBoolDriver* mPSU2 = nullptr;
  cPortBBackend* mPortB = nullptr;
  cTerrixStatusBackend* mTerrix = nullptr;
  cDirectOutFormBackend* mDirectOuts = nullptr;
  cParamHubUBYTEDriver* mClockSource = nullptr;
  cParamHubBoolDriver* mHighJitter = nullptr;
  cParamHubBoolDriver* mSyncLock = nullptr;
  cParamHubUBYTEDriver* mDelayUnits[3] = {nullptr, nullptr, nullptr};
  cParamHubCCDriver* mDelayTemperature = nullptr;
  cParamHubBoolDriver* mExpanderMode = nullptr;
  cPortBPageSlot* const mPortBSlot;
  cTerrixPageSlot* const mOrvixSlot;
  cDirectOutsPageSlot* const mDirectOutsSlot;
};
