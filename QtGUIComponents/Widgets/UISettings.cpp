/*
 * Holds the shared settings pointer and scale factor; Instance never creates the object, so
 * callers must handle null.
 */
#include "UISettings.h"

#include "Trace.h"

cUISettings* gUISettings = nullptr;
double gUIScaleFactor = 1.0;

cUISettings::cUISettings(QObject* parent) : QObject(parent) {}

cUISettings::~cUISettings() = default;

cUISettings* cUISettings::Instance() {
  if (gUISettings == nullptr) ERR_TRACE("gUISettings is NULL");
  return gUISettings;
}
