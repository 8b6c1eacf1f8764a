/*
 * Holds a unit's description and colour for the project: an edit that changes a value is signalled
 * and passed to the project's unit list, while SetStored does neither.
 */
#include "ProjectUnit.h"

#include "Projects.h"
#include "Strovel.h"
#include "UnitManager.h"

cProjectUnit::cProjectUnit(cUnitManager* session) : cQObjectCppOwned(session), mSession(session) {}

void cProjectUnit::setUnitDescription(const QString& description) {
  if (description == mDescription) return;
  mDescription = description;
  emit unitDescriptionChanged();
  ProjectChanged();
}

void cProjectUnit::setUnitColour(const QColor& colour) {
  if (colour == mColour) return;
  mColour = colour;
  emit unitColourChanged();
  ProjectChanged();
}

void cProjectUnit::SetStored(const QString& description, const QColor& colour) {
  mDescription = description;
  mColour = colour;
}

void cProjectUnit::ProjectChanged() {
  // A session without an owner has no project to update.
  if (mSession->Owner()) mSession->Owner()->projects()->UpdateProjectUnits();
}
