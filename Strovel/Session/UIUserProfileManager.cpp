/*
 * Keeps a local copy of a unit's user profiles, checks logins against it and sends edits back.
 * Profile messages are unpacked in EntrypointMessage and passed by a queued signal to
 * UserProfileReceivedSlot, which stores them in the item of that index. Edits start from the
 * stored record and go through Edit: with a valid handle they travel as bytes and show as pending,
 * otherwise they are stored and sent at once. Item 0 is the Admin, whose login the editing slots
 * require. Profile files go through LoadProfile and SaveProfile, which must agree on the order of
 * lines.
 */
#include "UIUserProfileManager.h"

#include <QFile>
#include <QJSEngine>
#include <QStringList>
#include <algorithm>
#include <cstring>

#include "AtomicFile.h"
#include "MultiValueHandle.h"
#include "Strovel.h"
#include "SwitchObject.h"
#include "Trace.h"
#include "UnitMirror.h"
#include "UnitTypeEnum.h"
#include "UserPermissionsQuery.h"
#include "UserProfileRows.h"

namespace {

// Profile i has the method number FIRST_PROFILE_METHOD + i, both in the links and in the messages.
const VX_NET_DATA_SCALE FIRST_PROFILE_METHOD = sUserProfileRows::METHOD_PROFILE;

// UTF-8 bytes of text cut to capacity - 1 bytes (never inside a character) and terminated.
void CopyUtf8(char* field, size_t capacity, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // The loop below looks at the first byte left out; while it is a continuation byte, the cut
  // moves back. "abcdefé" is 8 bytes: with capacity 8 the cut starts at 7, byte 7 is the second
  // half of "é", so it moves to 6 and "abcdef" is kept.
  size_t length = std::min(size_t(bytes.size()), capacity - 1);
  while (length > 0 && length < size_t(bytes.size()) && (UBYTE(bytes[int(length)]) & 0xC0) == 0x80) --length;
  memcpy(field, bytes.constData(), length);
  field[length] = '\0';
}

QString FromField(const char* field, size_t capacity) {
  // strnlen stops at the field's end, so a field filled to the last byte without a terminator is
  // still read within its bounds.
  return QString::fromUtf8(field, int(strnlen(field, capacity)));
}

// Profile files: the version line, the name, the active flag, the comment, the carried
// word and the permissions, one a line.
const int PROFILE_FILE_VERSION = 3;
// The 5 are the version, name, active flag, comment and carried word; the permissions follow from
// index 5.
const int PROFILE_FILE_LINES = 5 + cUserProfile::NUMBER_OF_PERMISSIONS;

// A text field on one line: CR and LF would shift every later line.
QByteArray FileLine(const char* field, size_t capacity) {
  QByteArray line(field, int(strnlen(field, capacity)));
  line.replace('\r', ' ').replace('\n', ' ');
  return line + '\n';
}

QByteArray NumberLine(int value) { return QByteArray::number(value) + '\n'; }

// A whole line as a number, 0 when it is none.
bool ReadFlag(const QByteArray& line) { return line.trimmed().toInt() != 0; }
// Text that is no number or does not fit 16 bits, such as "70000", gives 0.
UWORD ReadUWORD(const QByteArray& line) { return line.trimmed().toUShort(); }

}  // namespace

cUserProfileQObj::cUserProfileQObj(QObject* parent, bool isAdmin) : QObject(parent), mProfile(), mIsAdmin(isAdmin) {
  // Keeps the QML engine's garbage collector from deleting an object that belongs to C++.
  QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
  if (isAdmin)
    for (bool& permission : mProfile.permissions) permission = true;
}

// Rebuilds the profile from the handle's value, which holds one byte of the packed message in each
// int, the form Edit puts in. Bytes that do not unpack fall back to mProfile. Each getter call
// does this anew while an edit is pending.
cUserProfile cUserProfileQObj::Shown() const {
  if (!pending()) return mProfile;
  const QList<int> bytes = mHandle->value();
  cVIDurMessage message(VX_NET_DATA_SCALE(bytes.size()));
  message.SetLength(VX_NET_DATA_SCALE(bytes.size()));
  for (int i = 0; i < bytes.size(); ++i) message.GetDataBuffer()[i] = UBYTE(bytes.at(i));
  bool valid = false;
  const cUserProfile shown = cUserProfile::UnpackVIDurMessage(message, &valid);
  return valid ? shown : mProfile;
}

bool cUserProfileQObj::pending() const { return mHandle && mHandle->pending(); }

// Following the same handle again returns early, because connecting twice would double every
// signal. The old handle is disconnected first, so it can no longer trigger updates here.
void cUserProfileQObj::Follow(cMultiValueHandle* handle) {
  if (handle == mHandle) return;
  if (mHandle) disconnect(mHandle, nullptr, this, nullptr);
  mHandle = handle;
  if (!handle) return;
  // Without a pending edit the getters read mProfile, so a new value of the handle changes nothing
  // that is shown.
  connect(handle, &cParamHandle::valueChanged, this, [this] {
    if (pending()) EmitAllChanged();
  });
  // Here the source of the getters switches between the edit and mProfile, so any field may look
  // different.
  connect(handle, &cParamHandle::pendingChanged, this, [this] {
    EmitAllChanged();
    emit pendingChanged();
  });
}

QString cUserProfileQObj::userName() const {
  const cUserProfile shown = Shown();
  return FromField(shown.userName, sizeof(shown.userName));
}

QString cUserProfileQObj::comment() const {
  const cUserProfile shown = Shown();
  return FromField(shown.comment, sizeof(shown.comment));
}

QList<bool> cUserProfileQObj::permissions() const {
  QList<bool> list;
  for (bool permission : Shown().permissions) list.append(permission);
  return list;
}

QString cUserProfileQObj::permissionsText() const {
  const cUserProfile shown = Shown();
  QStringList texts;
  // Entry 0 is left out of the text, which is why "All" below means NUMBER_OF_PERMISSIONS - 1
  // texts.
  for (int i = 1; i < cUserProfile::NUMBER_OF_PERMISSIONS; ++i)
    if (shown.permissions[i]) texts.append(cUserPermissionsQuery::textForPermission(i));
  if (texts.isEmpty()) return QStringLiteral("None");
  if (texts.size() == cUserProfile::NUMBER_OF_PERMISSIONS - 1) return QStringLiteral("All");
  return texts.join(QStringLiteral(", "));
}

void cUserProfileQObj::SetUserName(const QString& name) {
  CopyUtf8(mProfile.userName, sizeof(mProfile.userName), name);
  emit userNameChanged();
}

void cUserProfileQObj::SetComment(const QString& comment) {
  CopyUtf8(mProfile.comment, sizeof(mProfile.comment), comment);
  emit commentChanged();
}

void cUserProfileQObj::Replace(const cUserProfile& profile) {
  // The old record is kept for comparing, and the new one is in place before the first signal, so
  // a handler that reads back gets the new values. A changed password or carried word has no
  // signal.
  const cUserProfile before = mProfile;
  mProfile = profile;
  if (strncmp(before.userName, profile.userName, sizeof(profile.userName)) != 0) emit userNameChanged();
  if (strncmp(before.comment, profile.comment, sizeof(profile.comment)) != 0) emit commentChanged();
  if (before.isActive != profile.isActive) emit isActiveChanged();
  if (before.needsNewPassword != profile.needsNewPassword) emit needsNewPasswordChanged();
  if (!std::equal(std::begin(before.permissions), std::end(before.permissions), std::begin(profile.permissions)))
    emit permissionsChanged();
}

void cUserProfileQObj::EmitAllChanged() {
  emit userNameChanged();
  emit commentChanged();
  emit isActiveChanged();
  emit needsNewPasswordChanged();
  emit permissionsChanged();
}

int cUIUserProfileManager::NumberOfProfiles(int unitType) {
  if (unitType == nZMXUnitType::ZMX_16_QUENDLE) return 4;
  if (unitType == nZMXUnitType::ZMX_32_BRINDEL) return 16;
  return 32;
}

// The items are made before the links, so that a profile arriving for an index finds its item. The
// model is the parent of the items.
cUIUserProfileManager::cUIUserProfileManager(const char* localName, int unitType, const QString& unitObjectPath,
                                             cUnitMirror* mirror)
    : QObject(nullptr),
      cNetObject(localName, NUMBER_OF_LINKED_PARAMETERS),
      mNumberOfProfiles(NumberOfProfiles(unitType)),
      mCurrentUser(NO_USER),
      mUserProfiles(new QQmlObjectListModel<cUserProfileQObj>(this)),
      mInitialInquiryComplete(false),
      mMirror(mirror) {
  QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
  for (int i = 0; i < mNumberOfProfiles; ++i) mUserProfiles->append(new cUserProfileQObj(mUserProfiles, i == 0));
  // A queued signal stores its arguments, which needs cUserProfile known to the meta-type system.
  qRegisterMetaType<cUserProfile>("cUserProfile");
  // Queued, so the items change in this object's thread, whichever thread delivered the message.
  connect(this, &cUIUserProfileManager::UserProfileReceivedSignal, this,
          &cUIUserProfileManager::UserProfileReceivedSlot, Qt::QueuedConnection);
  LinkToUnitObject(unitObjectPath);
  if (mirror) connect(mirror, &cUnitMirror::handlesChanged, this, &cUIUserProfileManager::FollowHandles);
  // Picks up a mirror that was already built before the connection above was made.
  FollowHandles();
}

// Without a built mirror, or when the handle is of another type, the item follows null and Edit
// takes the direct way.
void cUIUserProfileManager::FollowHandles() {
  const bool built = mMirror && mMirror->IsBuilt();
  for (int i = 0; i < mNumberOfProfiles; ++i)
    mUserProfiles->at(i)->Follow(
        built ? qobject_cast<cMultiValueHandle*>(mMirror->Handle(nUserProfileRows::CONTRACT, "profile", i)) : nullptr);
}

cUIUserProfileManager::~cUIUserProfileManager() = default;

void cUIUserProfileManager::LinkToUnitObject(const QString& unitObjectPath) {
  const QByteArray source = unitObjectPath.toLatin1();
  for (int i = 0; i < mNumberOfProfiles; ++i)
    QueueControlLink(source.constData(), FIRST_PROFILE_METHOD + VX_NET_DATA_SCALE(i), GetName(),
                     FIRST_PROFILE_METHOD + VX_NET_DATA_SCALE(i), false, true, true);
}


cUserProfileQObj* cUIUserProfileManager::currentUserProfile() const {
  // NO_USER is 0xFFFF, above any profile count, so before a login this gives null.
  return mCurrentUser < mNumberOfProfiles ? mUserProfiles->at(mCurrentUser) : nullptr;
}

void cUIUserProfileManager::EntrypointMessage(cVIDurMessage& message) {
  // The whole range of 32 methods is taken here, also for units with fewer profiles. On a unit
  // with 4, offset 5 gets past this test and is then traced and dropped by UserProfileMessage.
  if (message.mMethod >= FIRST_PROFILE_METHOD &&
      message.mMethod < FIRST_PROFILE_METHOD + NUMBER_OF_LINKED_PARAMETERS) {
    UserProfileMessage(message, UWORD(message.mMethod - FIRST_PROFILE_METHOD));
    return;
  }
  cNetObject::EntrypointMessage(message);
}

void cUIUserProfileManager::UserProfileMessage(const cVIDurMessage& message, UWORD userId) {
  if (userId >= mNumberOfProfiles) {
    ERR_TRACE("Unknown User ID %d", int(userId));
    return;
  }
  bool valid = false;
  const cUserProfile profile = cUserProfile::UnpackVIDurMessage(message, &valid);
  if (!valid) return;  // traced by the reader; the item keeps its record
  emit UserProfileReceivedSignal(userId, profile);
}

void cUIUserProfileManager::UserProfileReceivedSlot(UWORD UserID, cUserProfile Profile) {
  if (UserID >= mNumberOfProfiles) {
    ERR_TRACE("Unknown User ID %d", int(UserID));
    return;
  }
  cUserProfileQObj* item = mUserProfiles->at(UserID);
  item->mProfile = Profile;
  item->EmitAllChanged();
  // The arrival of the last index, 3 on a unit with 4 profiles, marks the first inquiry as
  // complete. The flag keeps later updates of that profile from announcing it again.
  if (UserID == mNumberOfProfiles - 1 && !mInitialInquiryComplete) {
    mInitialInquiryComplete = true;
    emit InitialInquiryCompleteSignal();
  }
}

// Expects the password already hashed, unlike AdminCheck, which hashes the plain text itself. When
// nothing matches, the current user stays as it was.
bool cUIUserProfileManager::SetCurrentUser(const QString& userName, ULONG hashedPassword) {
  for (int i = 0; i < mNumberOfProfiles; ++i) {
    const cUserProfileQObj* item = mUserProfiles->at(i);
    if (!item->mProfile.isActive || item->mProfile.needsNewPassword) continue;
    if (item->userName() != userName || item->mProfile.password != hashedPassword) continue;
    mCurrentUser = UWORD(i);
    emit currentUserProfileChanged();
    return true;
  }
  return false;
}

// The password is that of the logged-in Admin, not of the profile being edited; userId is only
// checked for its range.
bool cUIUserProfileManager::AdminCheck(int userId, const QString& currentPassword) const {
  if (userId < 0 || userId >= mNumberOfProfiles) return false;
  const cUserProfileQObj* current = currentUserProfile();
  return current != nullptr && current->isAdmin() &&
         current->mProfile.password == cStrovel::HashPassword(currentPassword);
}

// True means that the edit was handed on, not that the unit has confirmed it. The new password
// also ends the state that keeps SetCurrentUser from accepting the profile.
bool cUIUserProfileManager::changeUserPassword(int UserID, const QString& CurrentPassword,
                                               const QString& NewPassword) {
  if (!AdminCheck(UserID, CurrentPassword)) return false;
  cUserProfile profile = mUserProfiles->at(UserID)->mProfile;
  profile.password = cStrovel::HashPassword(NewPassword);
  profile.needsNewPassword = false;
  Edit(UserID, profile);
  return true;
}

bool cUIUserProfileManager::changeUserName(int UserID, const QString& CurrentPassword, const QString& NewName) {
  if (!AdminCheck(UserID, CurrentPassword)) return false;
  cUserProfile profile = mUserProfiles->at(UserID)->mProfile;
  CopyUtf8(profile.userName, sizeof(profile.userName), NewName);
  Edit(UserID, profile);
  return true;
}

// Asks for a logged-in Admin but no password, and a refused call returns without a word, as
// setPermissions does.
void cUIUserProfileManager::changeComment(int UserID, const QString& Comment) {
  const cUserProfileQObj* current = currentUserProfile();
  if (UserID < 0 || UserID >= mNumberOfProfiles || current == nullptr || !current->isAdmin()) return;
  cUserProfile profile = mUserProfiles->at(UserID)->mProfile;
  CopyUtf8(profile.comment, sizeof(profile.comment), Comment);
  Edit(UserID, profile);
}

bool cUIUserProfileManager::setUserActive(int UserID, const QString& CurrentPassword, bool Active) {
  if (!AdminCheck(UserID, CurrentPassword)) return false;
  cUserProfile profile = mUserProfiles->at(UserID)->mProfile;
  profile.isActive = Active;
  Edit(UserID, profile);
  return true;
}

// The profile's own entry is skipped, so keeping the present name passes. Names of inactive
// profiles count as taken too, and the comparison is case-sensitive.
bool cUIUserProfileManager::verifyNewUserName(int UserID, const QString& NewName) {
  if (NewName.isEmpty() || UserID < 0 || UserID >= mNumberOfProfiles) return false;
  for (int i = 0; i < mNumberOfProfiles; ++i)
    if (i != UserID && mUserProfiles->at(i)->userName() == NewName) return false;
  return true;
}

void cUIUserProfileManager::setPermissions(int UserID, const QList<bool>& permissions) {
  const cUserProfileQObj* current = currentUserProfile();
  if (UserID < 0 || UserID >= mNumberOfProfiles || current == nullptr || !current->isAdmin()) return;
  cUserProfileQObj* item = mUserProfiles->at(UserID);
  cUserProfile profile = item->mProfile;
  // For the Admin's own item the list is ignored and the stored permissions go out unchanged.
  if (!item->isAdmin()) {
    profile.permissions[cUserProfile::ADMIN_PERMISSION] = false;
    // Entry 0 of the list is not read, and entries beyond its end keep their value: a list of 3
    // sets permissions 1 and 2 only.
    for (int i = 1; i < cUserProfile::NUMBER_OF_PERMISSIONS && i < permissions.size(); ++i)
      profile.permissions[i] = permissions.at(i);
  }
  Edit(UserID, profile);
}

void cUIUserProfileManager::restoreUserProfile(int UserID, const QString& path) {
  if (UserID < 0 || UserID >= mNumberOfProfiles) {
    ERR_TRACE("Invalid UserID %d", UserID);
    return;
  }
  cUserProfile read;
  // A failed load can leave the record partly filled or empty, so the default profile replaces it
  // completely.
  if (!LoadProfile(path, read)) read = cUserProfile::CreateDefaultProfile(UWORD(UserID));
  cUserProfileQObj* item = mUserProfiles->at(UserID);
  // The Admin keeps name, password and permissions, so a restore does not change the login being
  // used for it.
  if (item->isAdmin()) {
    memcpy(item->mProfile.comment, read.comment, sizeof(read.comment));
  } else {
    read.permissions[cUserProfile::ADMIN_PERMISSION] = false;
    // The file holds no password. The blank one cannot be used to log in, because SetCurrentUser
    // skips profiles with needsNewPassword set.
    read.password = ENCRYPTED_BLANK_PASSWORD;
    read.needsNewPassword = true;
    item->mProfile = read;
  }
  item->EmitAllChanged();
  // Packs mProfile, so it has to come after the record is stored above.
  NWUpdateUserProfile(UWORD(UserID));
}

bool cUIUserProfileManager::writeUserProfile(int UserID, const QString& path) {
  if (UserID < 0 || UserID >= mNumberOfProfiles) {
    ERR_TRACE("Invalid UserID %d", UserID);
    return false;
  }
  if (SaveProfile(path, mUserProfiles->at(UserID)->mProfile)) return true;
  ERR_TRACE("Unable to write user profile file %s", path.toUtf8().constData());
  return false;
}

// Fields the file does not hold, such as the password, keep the values of a new cUserProfile.
// Versions 2 and 3 are read alike.
bool cUIUserProfileManager::LoadProfile(const QString& path, cUserProfile& profile) {
  profile = cUserProfile();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QList<QByteArray> lines;
  // Reads no more lines than a profile needs, whatever the size of the file.
  while (lines.size() < PROFILE_FILE_LINES && !file.atEnd()) {
    QByteArray line = file.readLine();
    // Line ends of both kinds are accepted: the LF goes first, then a CR before it.
    if (line.endsWith('\n')) line.chop(1);
    if (line.endsWith('\r')) line.chop(1);
    lines.append(line);
  }
  // value() gives an empty array for a missing line, so an empty file has version 0 and is
  // refused, while a file that ends early yields empty texts, zeros and permissions not granted.
  const UWORD version = ReadUWORD(lines.value(0));
  if (version != 2 && version != 3) {
    ERR_TRACE("Bad version number %d. User profile file is corrupt", int(version));
    return false;
  }
  CopyUtf8(profile.userName, sizeof(profile.userName), QString::fromUtf8(lines.value(1)));
  profile.isActive = ReadFlag(lines.value(2));
  CopyUtf8(profile.comment, sizeof(profile.comment), QString::fromUtf8(lines.value(3)));
  profile.extraWord = ReadUWORD(lines.value(4));
  for (int i = 0; i < cUserProfile::NUMBER_OF_PERMISSIONS; ++i) profile.permissions[i] = ReadFlag(lines.value(5 + i));
  return true;
}

// Writes the lines in the order that LoadProfile reads by index, so the two must change together.
// The password and needsNewPassword are not written.
bool cUIUserProfileManager::SaveProfile(const QString& path, const cUserProfile& profile) {
  QByteArray content = NumberLine(PROFILE_FILE_VERSION);
  content += FileLine(profile.userName, sizeof(profile.userName));
  content += NumberLine(profile.isActive ? 1 : 0);
  content += FileLine(profile.comment, sizeof(profile.comment));
  content += NumberLine(profile.extraWord);
  for (bool permission : profile.permissions) content += NumberLine(permission ? 1 : 0);
  return cAtomicFile::Write(path, content);
}

void cUIUserProfileManager::Edit(int userId, const cUserProfile& profile) {
  cUserProfileQObj* item = mUserProfiles->at(userId);
  cMultiValueHandle* handle = item->Followed();
  if (handle == nullptr || !handle->valid()) {
    // Stored first, because NWUpdateUserProfile sends what mProfile holds.
    item->Replace(profile);
    NWUpdateUserProfile(UWORD(userId));
    return;
  }
  // mProfile stays untouched on this way: Shown decodes these bytes while the edit is pending, and
  // the stored record changes when UserProfileReceivedSlot gets a profile from the unit.
  cVIDurMessage message;
  cUserProfile::PackVIDurMessage(profile, message);
  QList<int> bytes;
  bytes.reserve(int(message.GetLength()));
  for (VX_NET_DATA_SCALE i = 0; i < message.GetLength(); ++i) bytes.append(message.GetDataBuffer()[i]);
  handle->set(bytes);
}

void cUIUserProfileManager::NWUpdateUserProfile(UWORD userId) {
  if (userId >= mNumberOfProfiles) {
    ERR_TRACE("Unknown User ID %d", int(userId));
    return;
  }
  // mInformMessage is one member filled anew for each send, so the lock covers both the filling
  // and the sending.
  cSyscallLocker lock;
  mInformMessage.mConnectionId = LOCAL_CONNECTION_ID;
  mInformMessage.mSource = mHandle;
  mInformMessage.mMethod = FIRST_PROFILE_METHOD + userId;
  cUserProfile::PackVIDurMessage(mUserProfiles->at(userId)->mProfile, mInformMessage);
  InformOtherObjects(mInformMessage);
}
