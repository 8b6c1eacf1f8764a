#pragma once
// The login of a session: the unit's user profiles (read before the login completes),
// the check of a user and password against them, and the permissions of the user logged
// in.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "OwnedLater.h"
#include "PageSlot.h"
#include "QObjectCppOwned.h"
#include "VIDurTypes.h"

class cUIUserProfileManager;
class cUnitMirror;
class cUserPermissionsQuery;

class cUnitLogin : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(UnitLogin)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QObject* userProfileManager READ userProfileManager NOTIFY userProfileManagerChanged)
  // The users page's model: present from a login until the profiles go.
  Q_PROPERTY(cUsersPageSlot* users READ usersSlot CONSTANT)
  Q_PROPERTY(QObject* currentUserPermissions READ currentUserPermissions NOTIFY currentUserPermissionsChanged)

 public:
  explicit cUnitLogin(QObject* parent);
  ~cUnitLogin() override;

  QObject* userProfileManager() const;
  QObject* currentUserPermissions() const;
  cUIUserProfileManager* ProfileManager() const { return mProfiles.get(); }
  cUserPermissionsQuery* Permissions() const { return mPermissions; }
  cUsersPageSlot* usersSlot() const { return mUsersSlot; }

  // Reads the unit's profiles; profilesReceived follows. Edits find the profiles' handles
  // in mirror.
  void ReadProfiles(const char* localName, int unitType, const QString& unitPath, cUnitMirror* mirror);
  // True when the user and password match a profile: the user's permissions apply.
  bool LogIn(const QString& userName, ULONG hashedPassword);
  void Clear();

 signals:
  void userProfileManagerChanged();
  void currentUserPermissionsChanged();
  void profilesReceived();

 private:
  tOwnedLater<cUIUserProfileManager> mProfiles;
  cUserPermissionsQuery* mPermissions;
  cUsersPageSlot* mUsersSlot;
};
