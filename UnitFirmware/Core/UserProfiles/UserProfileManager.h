#pragma once
// "User Profile Manager": the unit's 32 user profiles, 0 the administrator, each in its
// own file under the user profiles folder ("Admin.prof", "User 002.prof" ...
// "User 032.prof").
//
//   4096 + i   profile i as a profile message (cUserProfile). A client's message is
//              stored under the rules of SetUserProfile, written to the profile's file
//              and passed on unchanged to the other subscribers; a sync sends the stored
//              profile. A message of a wrong version or without room for its texts is
//              traced and dropped.
//
// Every client may read every profile, scrambled passwords included, and change any
// profile: the PC decides logins and must read the profiles before it is logged in.
//
// Threads: messages arrive on the syscall thread; GetUserProfile and SetUserProfile may
// be called from any thread (the MIDI-over-TCP server checks passwords on its own).
#include <QMutex>
#include <QString>

#include "ParameterObject.h"
#include "UserProfile.h"
#include "UserProfileRows.h"
#include "VIDurTypes.h"

class cUserProfileManager : public cParameterObject {
public:
  static const char* const OBJECT_NAME;  // "User Profile Manager"
  static const UWORD NUMBER_OF_USER_PROFILES = sUserProfileRows::NUMBER_OF_PROFILES;
  static const UWORD ADMIN_USER_ID = 0;

  // resetAdmin: the administrator's file goes first, so the administrator starts again
  // from its default profile.
  explicit cUserProfileManager(bool resetAdmin);

  // The administrator's password value on a first start and after a reset; the blank
  // password unless the unit program is told another (a setting, read at start-up).
  static void SetDefaultAdminPassword(ULONG scrambled);
  static ULONG GetDefaultAdminPassword();

  // A copy of profile id; a new record (and a trace) above 31.
  cUserProfile GetUserProfile(UWORD id) const;
  // Stores in memory: profile 0 takes only the password, extraWord and comment; 1 to 31
  // take the whole record without ADMIN_PERMISSION; other ids are traced.
  void SetUserProfile(const cUserProfile& profile, UWORD id);
  // The administrator profile (with the default administrator password) for 0, the
  // user's default profile otherwise.
  static cUserProfile GetDefaultUserProfile(UWORD id);
  void SetDefaultUserProfile(UWORD id) { SetUserProfile(GetDefaultUserProfile(id), id); }

  static QString GetUserProfileFilePath(UWORD id);
  // Writes the file as a whole or not at all (mode 0600); false, traced, when it
  // cannot be written.
  static bool WriteUserProfile(const QString& path, const cUserProfile& profile);
  void WriteUserProfile(UWORD id) { WriteUserProfile(GetUserProfileFilePath(id), GetUserProfile(id)); }
  static void WriteDefaultUserProfile(UWORD id) { WriteUserProfile(GetUserProfileFilePath(id), GetDefaultUserProfile(id)); }
  // False when the file is missing or cannot be opened (the latter traced); true when it
  // was read, also when its version was refused (profile then keeps its values).
  static bool ReadUserProfile(const QString& path, cUserProfile& profile);
  void ReadAndStoreUserProfile(UWORD id);
  void ReadAndStoreAllUserProfiles();
  // Creates the folder (mode 0700) and writes and stores the default profile of every
  // missing file.
  void CreateMissingUserProfiles();
  static void RemoveAdminUserProfileFile();
  static void RemoveAllUserProfilesFiles();

protected:
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  mutable QMutex mProfilesMutex;
  cUserProfile mProfiles[NUMBER_OF_USER_PROFILES];
};
