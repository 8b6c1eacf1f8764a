#pragma once
// The PC's mirror of a connected unit's user profiles: linked to the unit's "User
// Profile Manager", it decides logins and lets the Admin edit the other profiles.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "MultiValueHandle.h"
#include "NetObject.h"
#include "QQmlObjectListModel.h"
#include "UserProfile.h"


class cUnitMirror;

class cUserProfileQObj : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(UserProfileQObj)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QString userName READ userName NOTIFY userNameChanged)
  Q_PROPERTY(QString comment READ comment NOTIFY commentChanged)
  Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
  Q_PROPERTY(bool needsNewPassword READ needsNewPassword NOTIFY needsNewPasswordChanged)
  Q_PROPERTY(QList<bool> permissions READ permissions NOTIFY permissionsChanged)
  Q_PROPERTY(QString permissionsText READ permissionsText NOTIFY permissionsChanged)
  Q_PROPERTY(bool isAdmin READ isAdmin CONSTANT)
  // An edit the unit has not answered yet: the profile shows the edit until it has.
  Q_PROPERTY(bool pending READ pending NOTIFY pendingChanged)

 public:
  cUserProfileQObj(QObject* parent, bool isAdmin);

  // What the page shows: the edit on its way, else the unit's profile (mProfile).
  cUserProfile Shown() const;
  QString userName() const;
  QString comment() const;
  bool isActive() const { return Shown().isActive; }
  bool needsNewPassword() const { return Shown().needsNewPassword; }
  QList<bool> permissions() const;
  QString permissionsText() const;
  bool isAdmin() const { return mIsAdmin; }
  bool pending() const;
  // The unit's profile record on the PC: its edits show through it until the unit answers.
  void Follow(cMultiValueHandle* handle);
  cMultiValueHandle* Followed() const { return mHandle; }

  // Names and comments as UTF-8, cut to their fields.
  void SetUserName(const QString& name);
  void SetComment(const QString& comment);
  void EmitAllChanged();
  // Takes profile as the unit's, telling of each field that changed.
  void Replace(const cUserProfile& profile);

  cUserProfile mProfile;

 signals:
  void userNameChanged();
  void commentChanged();
  void isActiveChanged();
  void needsNewPasswordChanged();
  void permissionsChanged();
  void pendingChanged();

 private:
  bool mIsAdmin;
  QPointer<cMultiValueHandle> mHandle;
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
  // unit's profile manager; mirror: where edits find the handles of the unit's profiles
  // (null, or not built: edits are sent as they are). Under the registry lock.
  cUIUserProfileManager(const char* localName, int unitType, const QString& unitObjectPath,
                        cUnitMirror* mirror = nullptr);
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

 private slots:
  // The mirror built or tore down: the items follow the handles of the unit's profiles,
  // made with the mirror so that their links are made with the connection's.
  void FollowHandles();

 private:
  void LinkToUnitObject(const QString& unitObjectPath);
  void UserProfileMessage(const cVIDurMessage& message, UWORD userId);
  void NWUpdateUserProfile(UWORD userId);
  // An edit of a profile: through the profile's handle, which the unit confirms, when the
  // mirror has one; otherwise stored and sent at once.
  void Edit(int userId, const cUserProfile& profile);
  bool AdminCheck(int userId, const QString& currentPassword) const;
  static bool LoadProfile(const QString& path, cUserProfile& profile);
  static bool SaveProfile(const QString& path, const cUserProfile& profile);

  int mNumberOfProfiles;
  UWORD mCurrentUser;
  QQmlObjectListModel<cUserProfileQObj>* mUserProfiles;
  bool mInitialInquiryComplete;
  QPointer<cUnitMirror> mMirror;
};
