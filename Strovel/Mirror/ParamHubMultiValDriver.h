#pragma once
// A hub list as a multi-value handle. A list set here is taken as it is: elements outside
// the element type are traced and cut to their low bits when sent.
#include <QtQml/qqmlregistration.h>
#include "MultiValueHandle.h"

class cParamHub;

class cParamHubMultiValDriver : public cMultiValueHandle {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QList<int> value READ value WRITE setValue NOTIFY valueChanged)
 public:
  cParamHubMultiValDriver(cParamHub* hub, int index, bool isSigned, int elementBytes, int count, bool fixedSize);
  void setValue(const QList<int>& value);
};
