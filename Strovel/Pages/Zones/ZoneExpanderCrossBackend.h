#pragma once
// One crosspoint of the unit's "Expander Return Mixer": expander return r into zone z,
// its assign switch from the start and its level and mute once it is assigned.
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>

#include "MixerRows.h"
#include "QObjectCppOwned.h"
#include "QtMeterDrivers.h"

class cParamHub;
class cParamHubBoolDriver;
class cParamHubCCDriver;
class cUnitMirror;

class cZoneExpanderCrossBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(ZoneExpanderCrossBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(bool isZoneStereoLHS READ isZoneStereoLHS NOTIFY isStereoLHSChanged)
  Q_PROPERTY(bool isZoneStereoRHS READ isZoneStereoRHS NOTIFY isStereoRHSChanged)
  Q_PROPERTY(bool isInputChannel READ isNot CONSTANT)
  Q_PROPERTY(bool isZoneChannel READ isNot CONSTANT)
  Q_PROPERTY(bool isZoneInputCross READ isNot CONSTANT)
  Q_PROPERTY(bool isZoneZoneCross READ isNot CONSTANT)
  Q_PROPERTY(bool isGroup READ isNot CONSTANT)
  Q_PROPERTY(bool isZoneExpanderCross READ isZoneExpanderCross CONSTANT)
  Q_PROPERTY(int zoneNumber READ zoneNumber CONSTANT)
  Q_PROPERTY(int expanderNumber READ expanderNumber CONSTANT)
  Q_PROPERTY(int channelNumber READ zoneNumber CONSTANT)
  // For QML the drivers are never null: inert ones stand in until the unit's are made.
  Q_PROPERTY(cParamHubBoolDriver* muteSwitchDriver READ muteSwitchHandle NOTIFY additionalDriversCreated)
  Q_PROPERTY(cParamHubCCDriver* faderDriver READ faderHandle NOTIFY additionalDriversCreated)
  Q_PROPERTY(cParamHubBoolDriver* assignSwitchDriver READ assignSwitchHandle CONSTANT)
  Q_PROPERTY(QColor colour READ colour NOTIFY colourChanged)
  Q_PROPERTY(int colourIndex READ colourIndex NOTIFY colourChanged)
  Q_PROPERTY(QString name READ name NOTIFY nameChanged)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterDriver READ meterDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* rhsMeterDriver READ meterDriver NOTIFY isStereoLHSChanged)

 public:
  static const int LEVEL_BASE = sExpanderReturnMixerRows::SEND_LEVEL;
  static const int MUTE_BASE = sExpanderReturnMixerRows::SEND_MUTE;
  static const int ASSIGN_BASE = sExpanderReturnMixerRows::SEND_ON;
  static const int ROW = sExpanderReturnMixerRows::MAX_MIXES;

  // Drivers on the unit manager's "SV ExpRet Mixer Hub" (none without one).
  cZoneExpanderCrossBackend(cUnitMirror* unitManager, int zone, int expanderReturn);

  bool isZoneStereoLHS() const { return mIsZoneStereoLHS; }
  bool isZoneStereoRHS() const { return mIsZoneStereoRHS; }
  bool isNot() const { return false; }
  bool isZoneExpanderCross() const { return true; }
  int zoneNumber() const { return mZone; }
  int expanderNumber() const { return mReturn; }
  cParamHubBoolDriver* muteSwitchDriver() const { return mMute; }
  cParamHubCCDriver* faderDriver() const { return mFader; }
  cParamHubBoolDriver* assignSwitchDriver() const { return mAssign; }
  // The drivers, or inert ones (made on first read) while they are missing.
  cParamHubBoolDriver* muteSwitchHandle() const;
  cParamHubCCDriver* faderHandle() const;
  cParamHubBoolDriver* assignSwitchHandle() const;
  QColor colour() const;
  int colourIndex() const { return 0; }
  QString name() const;
  cQtSignalSlotMeterDriver* meterDriver() const { return nullptr; }
  bool Pending() const { return mPending; }

  // Level and mute of an assigned crosspoint, whatever the pending flag.
  void CreateAdditionalDriversIfAssigned();
  // The zone has linked: from now on an assignment makes the level and mute.
  void ResetAndCreateAdditionalDrivers();
  void SetZoneStereoLHS(bool value);
  // Leaving a pair, the zone's own crosspoint values are fetched again.
  void SetZoneStereoRHS(bool value);

 signals:
  void isStereoLHSChanged();
  void isStereoRHSChanged();
  void colourChanged();
  void nameChanged();
  void assignStatusChanged();
  void additionalDriversCreated();

 public slots:
  void assignStatusChangedSlot();

 private:
  int Parameter(int base) const { return base + mReturn * ROW + mZone; }
  bool Assigned() const;
  void CreateAdditionalDrivers();

  cUnitMirror* mUnitManager;
  int mZone;
  int mReturn;
  bool mIsZoneStereoLHS;
  bool mIsZoneStereoRHS;
  cParamHubBoolDriver* mMute;
  cParamHubCCDriver* mFader;
  cParamHubBoolDriver* mAssign;
  mutable cParamHubBoolDriver* mNoMute = nullptr;
  mutable cParamHubCCDriver* mNoFader = nullptr;
  mutable cParamHubBoolDriver* mNoAssign = nullptr;
  bool mPending;
};
