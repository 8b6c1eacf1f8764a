/*
 * Registers the value format's pointers and enumerations with Qt's metatype system, so that queued
 * calls can carry them as arguments.
 */
#include "VXCCFormatRegistration.h"

#include <QMetaType>

#include "VXCCFormat.h"

void RegisterValueFormatTypes() {
  qRegisterMetaType<cVXCCFormat*>("cVXCCFormat*");
  qRegisterMetaType<const cVXCCFormat*>("const cVXCCFormat*");
  qRegisterMetaType<cVXCCFormat::eVXCCType>("cVXCCFormat::eVXCCType");
  qRegisterMetaType<cVXCCFormat::eVXCCTypeDecimalPlaces>("cVXCCFormat::eVXCCTypeDecimalPlaces");
}
