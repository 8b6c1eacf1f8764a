#include "UnitPage.h"

#include "DirectOutFormBackend.h"
#include "ParamHub.h"
#include "PortBBackend.h"
#include "TerrixStatusBackend.h"

cUnitPage::cUnitPage(QObject* parent) : cQObjectCppOwned(parent) {}

cUnitPage::~cUnitPage() = default;

bool cUnitPage::psu1Good() const { return mPSU1 && mPSU1->value(); }
bool cUnitPage::psu2Good() const { return mPSU2 && mPSU2->value(); }

void cUnitPage::SetPSU(cParamHubBoolDriver* psu1, cParamHubBoolDriver* psu2) {
  if (mPSU1) disconnect(mPSU1, nullptr, this, nullptr);
  if (mPSU2) disconnect(mPSU2, nullptr, this, nullptr);
  mPSU1 = psu1;
  mPSU2 = psu2;
  if (mPSU1) connect(mPSU1, &cParamHandle::valueChanged, this, &cUnitPage::psuChanged);
  if (mPSU2) connect(mPSU2, &cParamHandle::valueChanged, this, &cUnitPage::psuChanged);
  emit psuChanged();
}

void cUnitPage::SetOptionCard(cPortBBackend* portB, cTerrixStatusBackend* terrix) {
  if (portB != mPortB) {
    mPortB = portB;
    emit portBBackendChanged();
  }
  if (terrix != mTerrix) {
    mTerrix = terrix;
    emit terrixStatusBackendUnitChanged();
  }
}

void cUnitPage::SetDirectOuts(cDirectOutFormBackend* directOuts) {
  if (directOuts == mDirectOuts) return;
  mDirectOuts = directOuts;
  emit directOutFormBackendChanged();
}

void cUnitPage::SetEmbeddedRecallForm(cEmbeddedRecallFormBackend* form) {
  if (form == mEmbeddedRecalls) return;
  mEmbeddedRecalls = form;
  emit embeddedRecallFormChanged();
}
