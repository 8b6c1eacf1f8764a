#pragma once
// The unit page's view of a connected unit's objects: power supplies, the option-card
// slot, the 64-channel unit's own expander port and the global direct outputs; the
// backends are null while the unit is not connected.
#include <QObject>

#include "QObjectCppOwned.h"

class cDirectOutFormBackend;
class cEmbeddedRecallFormBackend;
class cParamHubBoolDriver;
class cPortBBackend;
class cSwitchHandle;
class cTerrixStatusBackend;

class cUnitPage : public cQObjectCppOwned {
  Q_OBJECT
  Q_MOC_INCLUDE("DirectOutFormBackend.h")
  Q_MOC_INCLUDE("EmbeddedRecallForm.h")
  Q_MOC_INCLUDE("PortBBackend.h")
  Q_MOC_INCLUDE("SwitchHandle.h")
  Q_MOC_INCLUDE("TerrixStatusBackend.h")
  Q_PROPERTY(bool psu1Good READ psu1Good NOTIFY psuChanged)
  Q_PROPERTY(bool psu2Good READ psu2Good NOTIFY psuChanged)
  Q_PROPERTY(cPortBBackend* portBBackend READ portBBackend NOTIFY portBBackendChanged)
  Q_PROPERTY(bool hasPortB READ hasPortB NOTIFY portBBackendChanged)
  Q_PROPERTY(cTerrixStatusBackend* terrixStatusBackendUnit READ terrixStatusBackendUnit NOTIFY
                 terrixStatusBackendUnitChanged)
  Q_PROPERTY(bool connectedUnitSupportsOrvix READ connectedUnitSupportsOrvix NOTIFY terrixStatusBackendUnitChanged)
  Q_PROPERTY(cDirectOutFormBackend* directOutFormBackend READ directOutFormBackend NOTIFY
                 directOutFormBackendChanged)
  Q_PROPERTY(bool hasDirectOutForm READ hasDirectOutForm NOTIFY directOutFormBackendChanged)
  // Until the scenes page makes it.
  Q_PROPERTY(cEmbeddedRecallFormBackend* embeddedRecallForm READ embeddedRecallForm NOTIFY embeddedRecallFormChanged)
  Q_PROPERTY(bool hasEmbeddedRecallForm READ hasEmbeddedRecallForm NOTIFY embeddedRecallFormChanged)

 public:
  explicit cUnitPage(QObject* parent);
  ~cUnitPage() override;

  bool psu1Good() const;
  bool psu2Good() const;
  cPortBBackend* portBBackend() const { return mPortB; }
  bool hasPortB() const { return mPortB != nullptr; }
  cTerrixStatusBackend* terrixStatusBackendUnit() const { return mTerrix; }
  bool connectedUnitSupportsOrvix() const { return mTerrix != nullptr; }
  cDirectOutFormBackend* directOutFormBackend() const { return mDirectOuts; }
  bool hasDirectOutForm() const { return mDirectOuts != nullptr; }
  cEmbeddedRecallFormBackend* embeddedRecallForm() const { return mEmbeddedRecalls; }
  bool hasEmbeddedRecallForm() const { return mEmbeddedRecalls != nullptr; }

  // The mirror's rows hand their objects over, and take them back (null) before they go.
  void SetPSU(cParamHubBoolDriver* psu1, cParamHubBoolDriver* psu2);
  void SetOptionCard(cPortBBackend* portB, cTerrixStatusBackend* terrix);
  void SetDirectOuts(cDirectOutFormBackend* directOuts);
  void SetEmbeddedRecallForm(cEmbeddedRecallFormBackend* form);

 signals:
  void psuChanged();
  void portBBackendChanged();
  void terrixStatusBackendUnitChanged();
  void directOutFormBackendChanged();
  void embeddedRecallFormChanged();

 private:
  cParamHubBoolDriver* mPSU1 = nullptr;
  cParamHubBoolDriver* mPSU2 = nullptr;
  cPortBBackend* mPortB = nullptr;
  cTerrixStatusBackend* mTerrix = nullptr;
  cDirectOutFormBackend* mDirectOuts = nullptr;
  cEmbeddedRecallFormBackend* mEmbeddedRecalls = nullptr;
};
