/*
 * Copies the given name and location into the entry, which never change afterwards.
 */
#include "RecentProject.h"

cRecentProject::cRecentProject(QObject* parent, const QString& name, const QString& location)
    : cQObjectCppOwned(parent), mName(name), mLocation(location) {}

cRecentProject::~cRecentProject() = default;
