#pragma once
// One crosspoint of the unit's "Mixer": input i into zone z. Its assign switch exists from
// the start; level, mute and total gain only once it is assigned and its zone has linked.
// Name, colour and meters are read from the two channels on every read.
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>

#include "QObjectCppOwned.h"
#include "QtMeterDrivers.h"

class cInputChannelBackend;
class cParamHub;
class cParamHubBoolDriver;
class cParamHubCCDriver;
class cUnitMirror;
class cZoneChannelBackend;

class cZoneInputCrossBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(ZoneInputCrossBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(bool isZoneStereoLHS READ isZoneStereoLHS NOTIFY isStereoLHSChanged)
  Q_PROPERTY(bool isInputStereoLHS READ isInputStereoLHS NOTIFY isStereoLHSChanged)
  Q_PROPERTY(bool isZoneStereoRHS READ isZoneStereoRHS NOTIFY isStereoRHSChanged)
  Q_PROPERTY(bool isInputStereoRHS READ isInputStereoRHS NOTIFY isStereoRHSChanged)
  Q_PROPERTY(bool isZoneInputCross READ isYes CONSTANT)
  Q_PROPERTY(bool isInputChannel READ isNot CONSTANT)
  Q_PROPERTY(bool isZoneChannel READ isNot CONSTANT)
  Q_PROPERTY(bool isZoneZoneCross READ isNot CONSTANT)
  Q_PROPERTY(bool isZoneExpanderCross READ isNot CONSTANT)
  Q_PROPERTY(bool isGroup READ isNot CONSTANT)
  Q_PROPERTY(int zoneNumber READ zoneNumber CONSTANT)
  Q_PROPERTY(int inputNumber READ inputNumber CONSTANT)
  Q_PROPERTY(int channelNumber READ inputNumber CONSTANT)
  // For QML the drivers are never null: inert ones stand in until the unit's are made.
  Q_PROPERTY(cParamHubBoolDriver* muteSwitchDriver READ muteSwitchHandle NOTIFY additionalDriversCreated)
  Q_PROPERTY(cParamHubCCDriver* faderDriver READ faderHandle NOTIFY additionalDriversCreated)
  Q_PROPERTY(cParamHubCCDriver* totalGainDriver READ totalGainHandle NOTIFY additionalDriversCreated)
  Q_PROPERTY(QString groupGainSummary READ groupGainSummary NOTIFY groupGainSummaryChanged)
  Q_PROPERTY(cParamHubBoolDriver* assignSwitchDriver READ assignSwitchHandle CONSTANT)
  Q_PROPERTY(QColor colour READ colour NOTIFY colourChanged)
  Q_PROPERTY(int colourIndex READ colourIndex NOTIFY colourChanged)
  Q_PROPERTY(QString name READ name NOTIFY nameChanged)
  Q_PROPERTY(QColor zoneColour READ zoneColour NOTIFY zoneColourChanged)
  Q_PROPERTY(int zoneColourIndex READ zoneColourIndex NOTIFY zoneColourChanged)
  Q_PROPERTY(QString zoneName READ zoneName NOTIFY zoneNameChanged)
  Q_PROPERTY(cQtSignalSlotMeterDriver* meterDriver READ meterDriver CONSTANT)
  Q_PROPERTY(cMeterHandle* rhsMeterDriver READ rhsMeterDriver NOTIFY isStereoLHSChanged)

 public:
  // The assign switch on the mirror's "Mixer" hub (none without a built mirror).
  cZoneInputCrossBackend(cUnitMirror* unitManager, int zone, int input, cInputChannelBackend* inputBackend,
                         cZoneChannelBackend* zoneBackend);

  bool isZoneStereoLHS() const { return mIsZoneStereoLHS; }
  bool isZoneStereoRHS() const { return mIsZoneStereoRHS; }
  bool isInputStereoLHS() const { return mIsInputStereoLHS; }
  bool isInputStereoRHS() const { return mIsInputStereoRHS; }
  bool isYes() const { return true; }
  bool isNot() const { return false; }
  int zoneNumber() const { return mZone; }
  int inputNumber() const { return mInput; }
  cParamHubBoolDriver* muteSwitchDriver() const { return mMute; }
  cParamHubCCDriver* faderDriver() const { return mFader; }
  cParamHubCCDriver* totalGainDriver() const { return mTotalGain; }
  // Empty until the control groups' summary rule comes.
  QString groupGainSummary() const { return QString(); }
  cParamHubBoolDriver* assignSwitchDriver() const { return mAssign; }
  // The drivers, or inert ones (made on first read) while they are missing.
  cParamHubBoolDriver* muteSwitchHandle() const;
  cParamHubCCDriver* faderHandle() const;
  cParamHubCCDriver* totalGainHandle() const;
  cParamHubBoolDriver* assignSwitchHandle() const;
  QColor colour() const;
  int colourIndex() const;
  QString name() const;
  QColor zoneColour() const;
  int zoneColourIndex() const;
  QString zoneName() const;
  cQtSignalSlotMeterDriver* meterDriver() const;
  cMeterHandle* rhsMeterDriver() const;
  bool Pending() const { return mPending; }
  bool Assigned() const;

  // Level, mute and total gain of an assigned crosspoint, whatever the pending flag.
  void CreateAdditionalDriversIfAssigned();
  // The zone has linked: from now on an assignment makes the drivers.
  void EnableAdditionalDrivers();
  void SetZoneStereoLHS(bool value);
  void SetInputStereoLHS(bool value);
  // Leaving a pair, the crosspoint's own values are fetched again.
  void SetZoneStereoRHS(bool value);
  void SetInputStereoRHS(bool value);

 signals:
  void isStereoLHSChanged();
  void isStereoRHSChanged();
  void colourChanged();
  void nameChanged();
  void zoneNameChanged();
  void zoneColourChanged();
  void assignStatusChanged();
  void groupGainSummaryChanged();
  void additionalDriversCreated();

 public slots:
  void assignStatusChangedSlot();

 private:
  void CreateAdditionalDrivers();
  void Relink();

  cUnitMirror* mUnitManager;
  int mZone;
  int mInput;
  bool mIsZoneStereoLHS = false;
  bool mIsZoneStereoRHS = false;
  bool mIsInputStereoLHS = false;
  bool mIsInputStereoRHS = false;
  cParamHubBoolDriver* mMute = nullptr;
  cParamHubCCDriver* mFader = nullptr;
  cParamHubCCDriver* mTotalGain = nullptr;
  cParamHubBoolDriver* mAssign = nullptr;
  cInputChannelBackend* mInputBackend;
  cZoneChannelBackend* mZoneBackend;
  bool mPending = true;
  mutable cParamHubBoolDriver* mNoMute = nullptr;
  mutable cParamHubCCDriver* mNoFader = nullptr;
  mutable cParamHubCCDriver* mNoTotalGain = nullptr;
  mutable cParamHubBoolDriver* mNoAssign = nullptr;
};
