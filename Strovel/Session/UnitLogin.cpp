/*
 * Reads a unit's user profiles, logs a user in against them and publishes the result. ReadProfiles
 * must come first, and LogIn makes sense once profilesReceived has been emitted; it can be called
 * again to change the user.
 */
#include "UnitLogin.h"

#include "Syscall.h"
#include "UIUserProfileManager.h"
#include "UserPermissionsQuery.h"

cUnitLogin::cUnitLogin(QObject* parent)
    : cQObjectCppOwned(parent),
      mPermissions(new cUserPermissionsQuery(this)),
      mUsersSlot(new cUsersPageSlot(this, QStringLiteral("users"))) {}

cUnitLogin::~cUnitLogin() = default;

QObject* cUnitLogin::userProfileManager() const { return mProfiles.get(); }

QObject* cUnitLogin::currentUserPermissions() const { return mPermissions; }

void cUnitLogin::ReadProfiles(const char* localName, int unitType, const QString& unitPath, cUnitMirror* mirror) {
  // The page slot still refers to the old profile manager, so it is withdrawn before that one is
  // replaced.
  mUsersSlot->Withdraw();
  {
    cSyscallLocker lock;
    mProfiles.reset(new cUIUserProfileManager(localName, unitType, unitPath, mirror));
  }
  connect(mProfiles.get(), &cUIUserProfileManager::InitialInquiryCompleteSignal, this, &cUnitLogin::profilesReceived);
}

bool cUnitLogin::LogIn(const QString& userName, ULONG hashedPassword) {
  // A failed login returns here, before the slot, the permissions or the signals are touched.
  if (!mProfiles || !mProfiles->SetCurrentUser(userName, hashedPassword)) return false;
  emit userProfileManagerChanged();
  mUsersSlot->Publish(mProfiles.get());
  if (cUserProfileQObj* current = mProfiles->currentUserProfile()) mPermissions->SetPermissions(current->permissions());
  emit currentUserPermissionsChanged();
  return true;
}

void cUnitLogin::Clear() {
  if (!mProfiles) return;
  mUsersSlot->Withdraw();
  disconnect(mProfiles.get(), nullptr, this, nullptr);
  mProfiles.reset();
  emit userProfileManagerChanged();
}
