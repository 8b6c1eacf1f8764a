#include "UnitManager.h"

cUnitManager::cUnitManager(QObject* owner, int uniqueId, const QString& unitName, const QString& userName,
                           int unitType)
    : cQObjectCppOwned(owner),
      mUniqueId(uniqueId),
      mUnitName(unitName),
      mUserName(userName),
      mUnitType(unitType),
      mConnectionStatus(STATUS_NOT_CONNECTED),
      mBusy(false),
      mConnectionCompletionPercent(0),
      mRestoringConfig(false),
      mWritingConfig(false),
      mConfigProgress(100),
      mAvailableUnitVersionMismatch(false) {}

cUnitManager::~cUnitManager() = default;
