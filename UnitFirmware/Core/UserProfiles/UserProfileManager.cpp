/*
 * Keeps the unit's user profiles in a mutex-guarded array and mirrors each one to a file of its
 * own. At construction, missing files are written from defaults and then all files are read, so
 * the array ends up matching the folder where the files can be read. Afterwards a client's message
 * passes through SetUserProfile, which decides which fields may change, and the stored result is
 * written back to disk. Reads work on copies taken under the mutex, so packing and file writing
 * happen outside it.
 */
#include "UserProfileManager.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QTextStream>
#include <algorithm>
#include <atomic>
#include <cstring>

#include "DirectoryRemoval.h"
#include "FileLocations.h"
#include "Trace.h"
#include "UserProfileRows.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

const char* const cUserProfileManager::OBJECT_NAME = sUserProfileRows::OBJECT_NAME;

namespace {
enum { KIND_PROFILE };

const sParameterRow ROWS[] = {
    {sUserProfileRows::METHOD_PROFILE, cUserProfileManager::NUMBER_OF_USER_PROFILES, KIND_PROFILE, 0, 0, 0,
     cUserProfile::MESSAGE_FIXED_LENGTH, PARAMETER_BYTES, PARAMETER_SETTABLE},
};

// Shared by all instances and read whenever an administrator default is built. Setting it later
// changes no profile already stored, so it must be set before the manager is constructed to count
// on a first start or a reset.
std::atomic<ULONG> gDefaultAdminPassword{ENCRYPTED_BLANK_PASSWORD};

const QFile::Permissions OWNER_FILE = QFile::ReadOwner | QFile::WriteOwner;
const QFile::Permissions OWNER_FOLDER = OWNER_FILE | QFile::ExeOwner;

// The returned array lives until the end of the calling statement, so constData() stays valid for
// the trace it is passed to.
QByteArray Local(const QString& text) { return text.toLocal8Bit(); }

// Writes bytes to path as a whole or not at all: a temporary file in the same folder,
// flushed to storage, renamed over path, then the folder flushed. Stands in for the
// project's shared atomic write until that exists.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QFile::Permissions permissions) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Permissions are narrowed before any byte is written, so the passwords never sit in a more
  // widely readable file. flush() hands Qt's buffer to the system, because fsync below covers only
  // what has reached the descriptor.
  bool ok = file.setPermissions(permissions) && file.write(bytes) == bytes.size() && file.flush();
#ifdef Q_OS_UNIX
  // Must come before the rename: otherwise a power cut could leave the new name pointing at
  // incomplete contents.
  ok = ok && ::fsync(file.handle()) == 0;
#endif
  if (!ok) {
    file.cancelWriting();  // the temporary file goes with the object
    return false;
  }
  if (!file.commit()) return false;
#ifdef Q_OS_UNIX
  // The rename itself lives in the folder, so the folder is flushed too. The new file is already
  // in place here, so a failure no longer changes the result.
  const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
#endif
  return true;
}
}  // namespace

cUserProfileManager::cUserProfileManager(bool resetAdmin)
    : cParameterObject(OBJECT_NAME, NUMBER_OF_USER_PROFILES, cParameterTable(ROWS)) {
  // Stored directly, because SetUserProfile never changes the administrator's name, flags or
  // permissions; this is where they get their values. The reset has to precede the creation of
  // missing files, which then writes the default again.
  mProfiles[ADMIN_USER_ID] = GetDefaultUserProfile(ADMIN_USER_ID);
  if (resetAdmin) RemoveAdminUserProfileFile();
  CreateMissingUserProfiles();
  ReadAndStoreAllUserProfiles();
}

void cUserProfileManager::SetDefaultAdminPassword(ULONG scrambled) { gDefaultAdminPassword = scrambled; }

ULONG cUserProfileManager::GetDefaultAdminPassword() { return gDefaultAdminPassword; }

// --- Profiles in memory

cUserProfile cUserProfileManager::GetUserProfile(UWORD id) const {
  if (id >= NUMBER_OF_USER_PROFILES) {
    ERR_TRACE("Invalid User ID %d", int(id));
    return cUserProfile();
  }
  // The copy to return is made before the locker is destroyed, so a caller never sees a
  // half-written profile.
  QMutexLocker locker(&mProfilesMutex);
  return mProfiles[id];
}

void cUserProfileManager::SetUserProfile(const cUserProfile& profile, UWORD id) {
  if (id >= NUMBER_OF_USER_PROFILES) {
    ERR_TRACE("Invalid User ID %d", int(id));
    return;
  }
  QMutexLocker locker(&mProfilesMutex);
  cUserProfile& stored = mProfiles[id];
  if (id == ADMIN_USER_ID) {
    // The administrator keeps its name, flags and permissions.
    stored.password = profile.password;
    stored.extraWord = profile.extraWord;
    // Clearing first removes the tail of a longer old comment and leaves a terminating zero after
    // the at most MAX_COMMENT_LENGTH bytes copied.
    std::memset(stored.comment, 0, sizeof(stored.comment));
    std::memcpy(stored.comment, profile.comment, strnlen(profile.comment, cUserProfile::MAX_COMMENT_LENGTH));
    return;
  }
  stored = profile;
  // The texts may arrive unterminated, so the last byte of each is forced to zero. Clearing
  // ADMIN_PERMISSION keeps it out of every profile but 0, whatever a client or a file says.
  stored.userName[cUserProfile::MAX_USER_NAME_LENGTH] = 0;
  stored.comment[cUserProfile::MAX_COMMENT_LENGTH] = 0;
  stored.permissions[cUserProfile::ADMIN_PERMISSION] = false;
}

cUserProfile cUserProfileManager::GetDefaultUserProfile(UWORD id) {
  if (id != ADMIN_USER_ID) return cUserProfile::CreateDefaultProfile(id);
  cUserProfile admin = cUserProfile::CreateAdminProfile();
  admin.password = GetDefaultAdminPassword();
  return admin;
}

// --- Files

QString cUserProfileManager::GetUserProfileFilePath(UWORD id) {
  // File numbers start at one and are padded to three digits: id 1 gives 2, written as "002".
  const QString name = id == ADMIN_USER_ID
                           ? QString::fromLatin1(cUserProfile::ADMIN_USERNAME)
                           : QString::fromLatin1(cUserProfile::USER_PROFILE_BASE_NAME).arg(id + 1, 3, 10, QLatin1Char('0'));
  QString path = cFileLocations::UserProfilesDirectory() + name + QLatin1Char('.') +
                 QLatin1String(cUserProfile::USER_PROFILE_EXTENSION);
  return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

bool cUserProfileManager::WriteUserProfile(const QString& path, const cUserProfile& profile) {
  if (WriteFileAtomically(path, ProfileFileBytes(profile), OWNER_FILE)) return true;
  ERR_TRACE("Could not open file %s", Local(path).constData());
  return false;
}

bool cUserProfileManager::ReadUserProfile(const QString& path, cUserProfile& profile) {
  QFile file(path);
  if (!file.exists()) return false;
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    ERR_TRACE("Could not open file %s", Local(path).constData());
    return false;
  }
  QTextStream stream(&file);
  // Set before the first extraction, since the stream decodes as it reads.
  UseProfileFileEncoding(stream);
  stream >> profile;
  return true;
}

void cUserProfileManager::ReadAndStoreUserProfile(UWORD id) {
  cUserProfile profile;
  // A refused version leaves the record as it is: the administrator then keeps the
  // default administrator password rather than the blank one.
  if (id == ADMIN_USER_ID) profile.password = GetDefaultAdminPassword();
  if (ReadUserProfile(GetUserProfileFilePath(id), profile)) {
    SetUserProfile(profile, id);
    return;
  }
  // Reached when the file is missing or cannot be opened. Memory gets the default even if writing
  // it fails, so the unit still runs with a usable profile.
  WriteDefaultUserProfile(id);
  SetDefaultUserProfile(id);
}

void cUserProfileManager::ReadAndStoreAllUserProfiles() {
  for (UWORD id = 0; id < NUMBER_OF_USER_PROFILES; ++id) ReadAndStoreUserProfile(id);
}

void cUserProfileManager::CreateMissingUserProfiles() {
  const QString folder = cFileLocations::UserProfilesDirectory();
  if (!QDir().mkpath(folder)) {
    ERR_TRACE("Could not create directory %s", Local(folder).constData());
    // Without a folder nothing can be written, but the constructor's later read still puts the
    // defaults in memory.
    return;
  }
  if (!QFile::setPermissions(folder, OWNER_FOLDER)) ERR_TRACE("Could not restrict directory %s", Local(folder).constData());
  for (UWORD id = 0; id < NUMBER_OF_USER_PROFILES; ++id) {
    if (QFileInfo::exists(GetUserProfileFilePath(id))) continue;
    WriteDefaultUserProfile(id);
    SetDefaultUserProfile(id);
  }
}

void cUserProfileManager::RemoveAdminUserProfileFile() {
  const QString path = GetUserProfileFilePath(ADMIN_USER_ID);
  if (QFileInfo::exists(path) && !QFile::remove(path)) ERR_TRACE("Failed to delete file %s", Local(path).constData());
  HISTORY_TRACE("Admin User Profile reset");
}

void cUserProfileManager::RemoveAllUserProfilesFiles() {
  // Touches only the disk; the profiles in memory stay until they are read again.
  RecursivelyRemoveDirectory(cFileLocations::UserProfilesDirectory());
}

// --- Messages

cParameterObject::eSetResult cUserProfileManager::SetParameter(const sParameter& parameter, const sParameterValue&,
                                                               cVIDurMessage& message, eParameterOrigin) {
  // The offset from the first profile method is the id: 4098 addresses profile 2, kept in "User
  // 003.prof".
  const UWORD id = UWORD(parameter.mFirst);
  bool valid = false;
  const cUserProfile profile = cUserProfile::UnpackVIDurMessage(message, &valid);
  if (!valid) {
    ERR_TRACE("%s: profile %d message dropped", GetName(), int(id));
    return PARAMETER_HANDLED;
  }
  SetUserProfile(profile, id);
  // Writes what was stored, not what arrived, so the file follows the same rules: a new
  // administrator name in the message, for instance, reaches neither memory nor disk.
  WriteUserProfile(id);
  return PARAMETER_INFORM;
}

bool cUserProfileManager::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  cUserProfile::PackVIDurMessage(GetUserProfile(UWORD(parameter.mFirst)), value);
  return true;
}
