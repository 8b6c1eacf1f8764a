#pragma once
// A range the unit reports for another parameter (a band's frequency or width span):
// read only, emitted on every message, never sent.
#include <QtQml/qqmlregistration.h>
#include "ParamHandle.h"
#include "VIDurTypes.h"

class cParamHub;

class cParamHubRangeDriver : public cParamHandle {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(UWORD min READ min NOTIFY rangeChanged)
  Q_PROPERTY(UWORD max READ max NOTIFY rangeChanged)
  Q_PROPERTY(bool zeroAtMin READ zeroAtMin NOTIFY rangeChanged)
 public:
  cParamHubRangeDriver(cParamHub* hub, int index);
  UWORD min() const { return mMin; }
  UWORD max() const { return mMax; }
  bool zeroAtMin() const { return mZeroAtMin; }
  QString text() const override;
  void NetworkUpdate(UWORD min, UWORD max, bool zeroAtMin);
 signals:
  void rangeChanged(int Min, int Max, bool ZeroAtMin);

 protected:
  bool AdoptPending() override { return false; }
  bool DropPending() override { return false; }

 private:
  UWORD mMin;
  UWORD mMax;
  bool mZeroAtMin;
};
