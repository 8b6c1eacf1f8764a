/*
 * Groups four ready-made tool backends into one object for QML. The page creates and links nothing
 * itself: it stores the pointers it is given and returns them through constant properties.
 */
#pragma once
// The tools page's model: the unit's signal generators, chromatic meter, meter ballistics
// and analyser, all made by the mirror's "tools" row.
#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "QObjectCppOwned.h"

// Forward declarations are enough for the pointers here; the Q_MOC_INCLUDE lines below give the
// generated meta-object code the full types.
class cChromaticMeterBackend;
class cMeteringBallisticsBackend;
class cRTABackend;
class cSignalGeneratorBackend;

class cToolsPage : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(ToolsPageModel)
  QML_UNCREATABLE("Made by the program")
  Q_MOC_INCLUDE("ChromaticMeterBackend.h")
  Q_MOC_INCLUDE("MeteringBallisticsBackend.h")
  Q_MOC_INCLUDE("RTABackend.h")
  Q_MOC_INCLUDE("SignalGeneratorBackend.h")
  Q_PROPERTY(cSignalGeneratorBackend* signalGeneratorBackend READ signalGeneratorBackend CONSTANT)
  Q_PROPERTY(cChromaticMeterBackend* chromaticMeterBackend READ chromaticMeterBackend CONSTANT)
  Q_PROPERTY(cMeteringBallisticsBackend* meteringBallisticsBackend READ meteringBallisticsBackend CONSTANT)
  Q_PROPERTY(cRTABackend* rtaBackend READ rtaBackend CONSTANT)

 public:
  // Stores the pointers without checking them, so a null argument comes out of the matching
  // property as null.
  cToolsPage(cSignalGeneratorBackend* signalGenerator, cChromaticMeterBackend* chromaticMeter,
             cMeteringBallisticsBackend* ballistics, cRTABackend* rta)
      : cQObjectCppOwned(nullptr),
        mSignalGenerator(signalGenerator),
        mChromaticMeter(chromaticMeter),
        mBallistics(ballistics),
        mRTA(rta) {}
  cSignalGeneratorBackend* signalGeneratorBackend() const { return mSignalGenerator; }
  cChromaticMeterBackend* chromaticMeterBackend() const { return mChromaticMeter; }
  cMeteringBallisticsBackend* meteringBallisticsBackend() const { return mBallistics; }
  cRTABackend* rtaBackend() const { return mRTA; }

 private:
  // The pointers are const and the properties CONSTANT, so a backend can't be swapped while the
  // page lives. This class doesn't delete them.
  cSignalGeneratorBackend* const mSignalGenerator;
  cChromaticMeterBackend* const mChromaticMeter;
  cMeteringBallisticsBackend* const mBallistics;
  cRTABackend* const mRTA;
};
