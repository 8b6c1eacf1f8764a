#pragma once
// One crosspoint of the unit's "Mix Mixer": zone f into zone t. Its assign switch exists
// from the start; level and mute only once it is assigned and its zone has linked. Name,
// colour and meters are the source zone's.
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>

#include "QObjectCppOwned.h"
#include "QtMeterDrivers.h"

class cParamHubBoolDriver;
class cParamHubCCDriver;
class cUnitMirror;
class cZoneChannelBackend;

class cZoneZoneCrossBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(ZoneZoneCrossBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(bool isZoneToStereoLHS READ isZoneToStereoLHS NOTIFY isStereoLHSChanged)
  Q_PROPERTY(bool isZoneFromStereoLHS READ isZoneFromStereoLHS NOTIFY isStereoLHSChanged)
  Q_PROPERTY(bool isZoneToStereoRHS READ isZoneToStereoRHS NOTIFY isStereoRHSChanged)
  Q_PROPERTY(bool isZoneFromStereoRHS READ isZoneFromStereoRHS NOTIFY isStereoRHSChanged)
  Q_PROPERTY(bool isZoneZoneCross READ isYes CONSTANT)
  Q_PROPERTY(bool isInputChannel READ isNot CONSTANT)
  Q_PROPERTY(bool isZoneChannel READ isNot CONSTANT)
  Q_PROPERTY(bool isZoneInputCross READ isNot CONSTANT)
  Q_PROPERTY(bool isZoneExpanderCross READ isNot CONSTANT)
  Q_PROPERTY(bool isGroup READ isNot CONSTANT)
  Q_PROPERTY(int zoneToNumber READ zoneToNumber CONSTANT)
  Q_PROPERTY(int zoneFromNumber READ zoneFromNumber CONSTANT)
  Q_PROPERTY(int channelNumber READ zoneFromNumber CONSTANT)
  // For QML the drivers are never null: inert ones stand in until the unit's are made.
  Q_PROPERTY(cParamHubBoolDriver* muteSwitchDriver READ muteSwitchHandle NOTIFY additionalDriversCreated)
  Q_PROPERTY(cParamHubCCDriver* faderDriver READ faderHandle NOTIFY additionalDriversCreated)
  Q_PROPERTY(cParamHubBoolDriver* assignSwitchDriver READ assignSwitchHandle CONSTANT)
  Q_PROPERTY(QColor colour READ colour NOTIFY colourChanged)
  Q_PROPERTY(int colourIndex READ colourIndex NOTIFY colourChanged)
  Q_PROPERTY(QString name READ name NOTIFY nameChanged)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterDriver READ meterDriver CONSTANT)
  Q_PROPERTY(cMeterHandle* rhsMeterDriver READ rhsMeterDriver NOTIFY isStereoLHSChanged)

 public:
  // The assign switch on the mirror's "Mix Mixer" hub (none without a built mirror).
  cZoneZoneCrossBackend(cUnitMirror* unitManager, int zoneTo, int zoneFrom);

  bool isZoneToStereoLHS() const { return mIsToStereoLHS; }
  bool isZoneToStereoRHS() const { return mIsToStereoRHS; }
  bool isZoneFromStereoLHS() const { return mIsFromStereoLHS; }
  bool isZoneFromStereoRHS() const { return mIsFromStereoRHS; }
  bool isYes() const { return true; }
  bool isNot() const { return false; }
  int zoneToNumber() const { return mTo; }
  int zoneFromNumber() const { return mFrom; }
  cParamHubBoolDriver* muteSwitchDriver() const { return mMute; }
  cParamHubCCDriver* faderDriver() const { return mFader; }
  cParamHubBoolDriver* assignSwitchDriver() const { return mAssign; }
  // The drivers, or inert ones (made on first read) while they are missing.
  cParamHubBoolDriver* muteSwitchHandle() const;
  cParamHubCCDriver* faderHandle() const;
  cParamHubBoolDriver* assignSwitchHandle() const;
  QColor colour() const;
  int colourIndex() const;
  QString name() const;
  cQtSignalSlotMeterDriver* meterDriver() const;
  cMeterHandle* rhsMeterDriver() const;
  bool Pending() const { return mPending; }
  bool Assigned() const;

  void CreateAdditionalDriversIfAssigned();
  void EnableAdditionalDrivers();
  void SetDestZoneStereoLHS(bool value);
  // Each of these three fetches the crosspoint's values again when its end leaves a pair.
  void SetDestZoneStereoRHS(bool value);
  void SetSourceZoneStereoLHS(bool value);
  void SetSourceZoneStereoRHS(bool value);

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
  void CreateAdditionalDrivers();
  void Relink();

  cUnitMirror* mUnitManager;
  int mTo;
  int mFrom;
  bool mIsToStereoLHS = false;
  bool mIsToStereoRHS = false;
  bool mIsFromStereoLHS = false;
  bool mIsFromStereoRHS = false;
  cParamHubBoolDriver* mMute = nullptr;
  cParamHubCCDriver* mFader = nullptr;
  cParamHubBoolDriver* mAssign = nullptr;
  cZoneChannelBackend* mSource = nullptr;
  bool mPending = true;
  mutable cParamHubBoolDriver* mNoMute = nullptr;
  mutable cParamHubCCDriver* mNoFader = nullptr;
  mutable cParamHubBoolDriver* mNoAssign = nullptr;
};
