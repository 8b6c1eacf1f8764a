#pragma once
// The real-time analyser of the monitor point: 31 third-octave bands of both channels as
// meters, the bands' combined levels as a list, the loudest band, and the monitor's level
// and mute.
// Threads: the combined object's EntrypointMessage runs on the syscall thread; it copies
// the levels and hands them to the GUI thread, where the bands change and signal.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QStringList>
#include <array>

#include "Conversions.h"
#include "NetObject.h"
#include "OwnedLater.h"
#include "ParamHub.h"
#include "QObjectCppOwned.h"
#include "QQmlObjectListModel.h"
#include "QtMeterDrivers.h"
#include "QtSwitchDrivers.h"

class cUnitMirror;

class cRTABand : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(RTABand)
  QML_UNCREATABLE("Created and owned by the RTABackend")
  Q_PROPERTY(float value READ value NOTIFY valueChanged)
  Q_PROPERTY(GAIN bottomOfMeter READ bottomOfMeter WRITE setBottomOfMeter NOTIFY bottomOfMeterChanged)
  Q_PROPERTY(GAIN topOfMeter READ topOfMeter WRITE setTopOfMeter NOTIFY topOfMeterChanged)

 public:
  static constexpr GAIN DEFAULT_BOTTOM = GAIN(0xD000);  // -48 dB

  explicit cRTABand(QObject* parent) : QObject(parent) {}
  // (level within bottom..top - bottom) / (top - bottom); 0 when bottom equals top.
  float value() const;
  GAIN bottomOfMeter() const { return mBottom; }
  GAIN topOfMeter() const { return mTop; }
  GAIN Level() const { return mLevel; }
  // GUI thread: a changed level is stored and signalled.
  void SetLevel(GAIN level);

 public slots:
  void setBottomOfMeter(GAIN bottom);
  void setTopOfMeter(GAIN top);

 signals:
  void valueChanged();
  void bottomOfMeterChanged(GAIN bottom);
  void topOfMeterChanged(GAIN top);

 private:
  GAIN mBottom = DEFAULT_BOTTOM;
  GAIN mTop = 0;
  GAIN mLevel = DEFAULT_BOTTOM;
};

// Takes the repeater's analyser summary (its first 62 bytes: 31 big-endian levels, band 1
// first) on its parameter 0.
class cRTANetObject : public QObject, public cNetObject {
  Q_OBJECT

 public:
  static constexpr int BANDS = 31;
  static constexpr VX_NET_DATA_SCALE COMBINED_BYTES = 2 * BANDS;
  typedef std::array<GAIN, BANDS> tLevels;

  cRTANetObject(const char* name, QObject* parent);
  QQmlObjectListModel<cRTABand>* Bands() const { return mBands; }
  void EntrypointMessage(cVIDurMessage& message) override;
  // GUI thread: each band takes its level.
  void TakeLevels(const tLevels& levels);

 private:
  QQmlObjectListModel<cRTABand>* mBands;
};

class cRTABackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(RTABackend)
  QML_UNCREATABLE("Created by the unit manager")
  Q_MOC_INCLUDE("ParamHubBoolDriver.h")
  Q_MOC_INCLUDE("ParamHubCCDriver.h")
  Q_PROPERTY(QList<QObject*> metersL READ metersL NOTIFY metersChanged)
  Q_PROPERTY(QList<QObject*> metersR READ metersR NOTIFY metersChanged)
  Q_PROPERTY(QStringList bandLabels READ bandLabels CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* muteDriver READ muteDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* levelDriver READ levelDriver CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cRTABand>* rtaMetersCombined READ rtaMetersCombined CONSTANT)
  Q_PROPERTY(cQtIntegerSwitchDriver* peakBandDriver READ peakBandDriver CONSTANT)

 public:
  static constexpr const char* METER_NAME = "SV RTA Meter %s %02d";
  static constexpr const char* MONITOR_HUB_NAME = "SV Monitor Hub";
  static constexpr const char* PEAK_BAND_NAME = "RTA Meter Peak Band";
  static constexpr const char* COMBINED_NAME = "SV RTA Meter Combined";

  // Without a mirror (tests) the names are used as they are.
  explicit cRTABackend(cUnitMirror* mirror);
  ~cRTABackend() override;

  QList<QObject*> metersL() const { return mMetersL; }
  QList<QObject*> metersR() const { return mMetersR; }
  static QStringList bandLabels();
  cParamHubBoolDriver* muteDriver() const { return mMute; }
  cParamHubCCDriver* levelDriver() const { return mLevel; }
  QQmlObjectListModel<cRTABand>* rtaMetersCombined() const { return mCombined->Bands(); }
  cQtIntegerSwitchDriver* peakBandDriver() const { return mPeakBand; }
  cRTANetObject* Combined() const { return mCombined.get(); }

 signals:
  void metersChanged();

 private:
  QList<QObject*> mMetersL;
  QList<QObject*> mMetersR;
  tOwnedLater<cParamHub> mMonitorHub;
  cParamHubBoolDriver* mMute;
  cParamHubCCDriver* mLevel;
  tOwnedLater<cRTANetObject> mCombined;
  cQtIntegerSwitchDriver* mPeakBand;
};
