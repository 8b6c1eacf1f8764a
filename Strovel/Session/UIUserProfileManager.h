#pragma once
// The PC's mirror of a connected unit's user profiles: linked to the unit's "User
// Profile Manager", it decides logins and lets the Admin edit the other profiles.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QString>

#include "NetObject.h"
#include "QQmlObjectListModel.h"
#include "UserProfile.h"


class cUserProfileQObj : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString userName READ userName NOTIFY userNameChanged)
  Q_PROPERTY(QString comment READ comment NOTIFY commentChanged)
  Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
  Q_PROPERTY(bool needsNewPassword READ needsNewPassword NOTIFY needsNewPasswordChanged)
  Q_PROPERTY(QList<bool> permissions READ permissions NOTIFY permissionsChanged)
  Q_PROPERTY(QString permissionsText READ permissionsText NOTIFY permissionsChanged)
  Q_PROPERTY(bool isAdmin READ isAdmin CONSTANT)

 public:
  cUserProfileQObj(QObject* parent, bool isAdmin);

  QString userName() const;
  QString comment() const;
  bool isActive() const { return mProfile.isActive; }
  bool needsNewPassword() const { return mProfile.needsNewPassword; }
  QList<bool> permissions() const;
  QString permissionsText() const;
  bool isAdmin() const { return mIsAdmin; }

  // Names and comments as UTF-8, cut to their fields.
  void SetUserName(const QString& name);
  void SetComment(const QString& comment);
  void EmitAllChanged();

  cUserProfile mProfile;

 signals:
  void userNameChanged();
  void commentChanged();
  void isActiveChanged();
  void needsNewPasswordChanged();
  void permissionsChanged();

 private:
  bool mIsAdmin;
};

class cUIUserProfileManager : public QObject, public cNetObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(UserProfileManager)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QQmlObjectListModel<cUserProfileQObj>* userProfiles READ userProfiles CONSTANT)
  Q_PROPERTY(cUserProfileQObj* currentUserProfile READ currentUserProfile NOTIFY currentUserProfileChanged)

 public:
  static const UWORD NUMBER_OF_LINKED_PARAMETERS = 32;
  static const UWORD NO_USER = 0xFFFF;
  // Profiles shown for a unit type: 4 for ZMX-16, 16 for ZMX-32, 32 otherwise.
  static int NumberOfProfiles(int unitType);

  // localName: the unit manager's unique object name; unitObjectPath: the path of the
  // unit's "User Profile Manager". Under the registry lock.
  cUIUserProfileManager(const char* localName, int unitType, const QString& unitObjectPath);
  ~cUIUserProfileManager() override;

  QQmlObjectListModel<cUserProfileQObj>* userProfiles() const { return mUserProfiles; }
  cUserProfileQObj* currentUserProfile() const;
  int NumberOfProfiles() const { return mNumberOfProfiles; }

  // The login check: the first active profile without a pending new password whose
  // name (exact) and password value match becomes current.
  bool SetCurrentUser(const QString& userName, ULONG hashedPassword);

  // Profile files of a configuration archive ("UserProfiles/User%1.dat" per profile).
  // A restore takes the file (or the index's default profile when the file is missing or
  // unreadable) with a blank password that must be renewed; the Admin takes only the
  // comment. Either sends the profile to the unit.
  void restoreUserProfile(int UserID, const QString& path);
  // False, traced, when the file could not be written.
  bool writeUserProfile(int UserID, const QString& path);

  void EntrypointMessage(cVIDurMessage& message) override;

 signals:
  void currentUserProfileChanged();
  void currentUserPermissionsChanged();
  void InitialInquiryCompleteSignal();
  void UserProfileReceivedSignal(UWORD UserID, cUserProfile Profile);

 public slots:
  bool changeUserPassword(int UserID, const QString& CurrentPassword, const QString& NewPassword);
  bool changeUserName(int UserID, const QString& CurrentPassword, const QString& NewName);
  void changeComment(int UserID, const QString& Comment);
  bool setUserActive(int UserID, const QString& CurrentPassword, bool Active);
  bool verifyNewUserName(int UserID, const QString& NewName);
  void setPermissions(int UserID, const QList<bool>& permissions);
  void UserProfileReceivedSlot(UWORD UserID, cUserProfile Profile);

 private:
  void LinkToUnitObject(const QString& unitObjectPath);
  void UserProfileMessage(const cVIDurMessage& message, UWORD userId);
  void NWUpdateUserProfile(UWORD userId);
  bool AdminCheck(int userId, const QString& currentPassword) const;
  static bool LoadProfile(const QString& path, cUserProfile& profile);
  static bool SaveProfile(const QString& path, const cUserProfile& profile);

  int mNumberOfProfiles;
  UWORD mCurrentUser;
  QQmlObjectListModel<cUserProfileQObj>* mUserProfiles;
  bool mInitialInquiryComplete;
};
