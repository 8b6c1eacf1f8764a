#pragma once
// A hub text as a string handle.
#include "StringHandle.h"

class cParamHub;

class cParamHubStringDriver : public cStringHandle {
  Q_OBJECT
 public:
  cParamHubStringDriver(cParamHub* hub, int index);
  void setValue(const QString& value) { set(value); }
};
