#pragma once
// The unit's chromatic meter: five steps (threshold, colour, intensity mode), a palette of
// ten named colours, the colour the meter shows at present (followed only while asked
// for) and a reset of the unit object to its defaults.
// Threads: FoundObject runs on the syscall thread and only stores the found address.
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QList>
#include <QObject>
#include <QStringList>
#include <atomic>

#include "OwnedLater.h"
#include "ParamHub.h"
#include "QObjectCppOwned.h"
#include "SeekObject.h"

class cUnitMirror;

class cChromaticMeterStepBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(ChromaticMeterStepBackend)
  QML_UNCREATABLE("Created by the ChromaticMeterBackend")
  Q_PROPERTY(QString label READ label CONSTANT)
  Q_PROPERTY(int mappedColour READ mappedColour WRITE setMappedColour NOTIFY mappedColourChanged)
  Q_PROPERTY(QColor rgbColour READ rgbColour NOTIFY mappedColourChanged)
  Q_PROPERTY(cParamHubCCDriver* levelDriver READ levelDriver CONSTANT)
  Q_PROPERTY(cParamHubUBYTEDriver* intensityDriver READ intensityDriver CONSTANT)

 public:
  cChromaticMeterStepBackend(QObject* parent, const QString& label, cParamHubCCDriver* level,
                             cParamHubUBYTEDriver* intensity, cParamHubMultiValDriver* colour);

  QString label() const { return mLabel; }
  // The palette entry the colour equals, or -1.
  int mappedColour() const;
  // 0 to 9; another index is refused with a trace.
  void setMappedColour(int index);
  QColor rgbColour() const;
  cParamHubCCDriver* levelDriver() const { return mLevel; }
  cParamHubUBYTEDriver* intensityDriver() const { return mIntensity; }
  cParamHubMultiValDriver* ColourDriver() const { return mColour; }

 signals:
  void mappedColourChanged();

 private:
  const QString mLabel;
  cParamHubCCDriver* const mLevel;
  cParamHubUBYTEDriver* const mIntensity;
  cParamHubMultiValDriver* const mColour;
};

class cChromaticMeterBackend : public cQObjectCppOwned, public cSeekObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(ChromaticMeterBackend)
  QML_UNCREATABLE("Created by the unit manager")
  Q_PROPERTY(QList<QObject*> steps READ steps CONSTANT)
  Q_PROPERTY(QStringList mappedColourLabels READ mappedColourLabels CONSTANT)
  Q_PROPERTY(QList<QColor> mappedColours READ mappedColours CONSTANT)
  Q_PROPERTY(float analogueAlignmentdB READ analogueAlignmentdB CONSTANT)
  Q_PROPERTY(QColor currentStatus READ currentStatus NOTIFY currentStatusChanged)
  Q_PROPERTY(bool currentStatusUpdatesActive READ currentStatusUpdatesActive WRITE setCurrentStatusUpdatesActive NOTIFY
                 currentStatusUpdatesActiveChanged)

 public:
  static constexpr const char* SEEK_NAME = "SV ChromMeter SeekObject";
  static constexpr const char* HUB_NAME = "SV ChromMeter Hub";

  // Without a mirror (tests) the names are used as they are.
  explicit cChromaticMeterBackend(cUnitMirror* mirror);
  ~cChromaticMeterBackend() override;

  QList<QObject*> steps() const { return mSteps; }
  static QStringList mappedColourLabels();
  static QList<QColor> mappedColours();
  float analogueAlignmentdB() const { return 18.0f; }
  QColor currentStatus() const;
  bool currentStatusUpdatesActive() const { return mStatus != nullptr; }
  void setCurrentStatusUpdatesActive(bool active);

  // Loads the unit object's defaults; nothing is sent before the object is found.
  Q_INVOKABLE bool reset();

  // Red, green and blue 0..255 as a colour; invalid when one is out of range or missing.
  static QColor ColourOf(const QList<int>& rgb);
  cParamHub* Hub() const { return mHub.get(); }
  int MeterConnectionId() const { return mConnectionId.load(); }
  int MeterHandle() const { return mHandle.load(); }

 signals:
  void currentStatusChanged();
  void currentStatusUpdatesActiveChanged();

 protected:
  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;

 private:
  cUnitMirror* const mMirror;
  tOwnedLater<cParamHub> mHub;
  QList<QObject*> mSteps;
  cParamHubMultiValDriver* mStatus = nullptr;
  std::atomic<int> mConnectionId{0xFFFF};
  std::atomic<int> mHandle{-1};
};
