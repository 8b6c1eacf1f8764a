#pragma once
// Source of the event logger's time stamps.
#include <QDateTime>

#include "VIDurTypes.h"

class cDateTimeInterface {
 public:
  virtual ~cDateTimeInterface() = default;
  virtual void SetDateTime(ULONG dateTime) = 0;
  // Invalid when no time is known.
  virtual QDateTime GetDateTime() = 0;
};
