/*
 * Keeps a map of unit logins in memory in step with its enciphered copy in QSettings, and reports
 * each state change by signal. Edits change the map, signal, and then write the whole map back
 * under mKey. Unlocking goes the other way: the password becomes a key, and nKeyringStore::Decode
 * must accept the stored text with it before the map is filled. Locking and resetting wipe both
 * the key and the map.
 */
#include "Keyring.h"

#include <QSettings>

#include "Strovel.h"

using nKeyringStore::tEntries;
using nKeyringStore::tEntryKey;

cKeyring::cKeyring(cStrovel* parent)
    : QObject(parent),
      mStrovel(parent),
      mActive(false),
      mUnlockFailed(false),
      mUnlockReady(true),
      mLocked(true),
      mSettingsKey(QStringLiteral("KRE")) {
  // A stored value alone makes the keyring active; its text is first examined when an unlock tries
  // to decode it.
  mActive = QSettings().contains(mSettingsKey);
  mUnlockDelayTimer.setSingleShot(true);
  mUnlockDelayTimer.setInterval(UNLOCK_DELAY_MS);
  connect(&mUnlockDelayTimer, &QTimer::timeout, this, &cKeyring::UnlockDelayElapsed);
}

QStringList cKeyring::entries() const {
  QStringList list;
  for (auto it = mEntries.constBegin(); it != mEntries.constEnd(); ++it)
    list.append(QStringLiteral("%1/%2").arg(it.key().first, it.key().second));
  // The map orders by unit and then user, which is not the order of the joined texts: unit "A"
  // precedes "A-1" in the map, yet "A-1/x" sorts before "A/x" because '-' comes before '/'.
  list.sort(Qt::CaseSensitive);
  return list;
}

void cKeyring::SetMasterPassword(const QString& password) { mKey = nKeyringStore::KeyFromPassword(password); }

void cKeyring::SaveToSettings() {
  // Each save takes a new IV, so saving the same entries twice gives different texts.
  const QString value = nKeyringStore::Encode(mKey, mEntries, nKeyringStore::NewIV());
  if (value.isEmpty()) return;  // no key: nothing to save under
  QSettings().setValue(mSettingsKey, value);
}

bool cKeyring::LoadFromSettings() {
  QByteArray storedKey;
  tEntries entries;
  // Decoding fills local variables, so a wrong password leaves the entries as they were. mKey
  // still holds the rejected key then, and the callers clear it.
  if (!nKeyringStore::Decode(QSettings().value(mSettingsKey).toString(), mKey, storedKey, entries)) return false;
  mKey = storedKey;
  mEntries = entries;
  emit entriesChanged();
  return true;
}

// Does nothing on an active keyring, so existing entries cannot be wiped this way; reset comes
// first. The empty keyring is saved at once, which makes it active again at the next start.
void cKeyring::configure(const QString& Password) {
  if (mActive) return;
  mUnlockReady = true;
  mActive = true;
  mUnlockFailed = false;
  mLocked = false;
  mEntries.clear();
  SetMasterPassword(Password);
  SaveToSettings();
  emit activeChanged();
  emit unlockFailedChanged();
  emit unlockReadyChanged();
  emit lockedChanged();
}

void cKeyring::reset() {
  mActive = false;
  mUnlockFailed = false;
  mUnlockReady = true;
  mLocked = true;
  mKey.clear();
  mEntries.clear();
  mUnlockDelayTimer.stop();
  QSettings().remove(mSettingsKey);
  emit activeChanged();
  emit unlockFailedChanged();
  emit unlockReadyChanged();
  emit lockedChanged();
  emit entriesChanged();
}

bool cKeyring::unlock(const QString& Password) {
  // An attempt during the delay is turned away before its password is looked at.
  if (!mActive || !mLocked || !mUnlockReady) return false;
  SetMasterPassword(Password);
  if (!QSettings().contains(mSettingsKey)) {
    mLocked = false;
    emit lockedChanged();
    SaveToSettings();
    return true;
  }
  if (LoadFromSettings()) {
    mLocked = false;
    emit lockedChanged();
    return true;
  }
  mUnlockFailed = true;
  emit unlockFailedChanged();
  // After a failure, unlock refuses further attempts until the single-shot timer fires 1000 ms
  // later and UnlockDelayElapsed sets the flag again.
  mUnlockReady = false;
  emit unlockReadyChanged();
  mUnlockDelayTimer.start();
  mKey.clear();
  return false;
}

void cKeyring::UnlockDelayElapsed() {
  if (mUnlockReady) return;
  mUnlockReady = true;
  emit unlockReadyChanged();
}

bool cKeyring::lock() {
  if (!mActive || mLocked) return false;
  mLocked = true;
  mUnlockFailed = false;
  mUnlockReady = true;
  mKey.clear();  // no secret stays in memory while locked
  mEntries.clear();
  emit lockedChanged();
  emit unlockFailedChanged();
  emit unlockReadyChanged();
  emit entriesChanged();
  return true;
}

void cKeyring::setUnitUserPassword(const QString& UnitName, const QString& UserName, const QString& Password) {
  setUnitUserHashedPassword(UnitName, UserName, cStrovel::HashPassword(Password));
}

// Names are trimmed before they become the key, so " Hall " is stored as "Hall", and lookups,
// which compare exactly, need the trimmed form. A pair already present gets the new hash.
void cKeyring::setUnitUserHashedPassword(const QString& UnitName, const QString& UserName, ULONG HashedPassword) {
  if (!CanEdit()) return;
  mEntries.insert(tEntryKey(UnitName.trimmed(), UserName.trimmed()), HashedPassword);
  emit entriesChanged();
  SaveToSettings();
}

void cKeyring::removeUnitUserPassword(const QString& UnitName, const QString& UserName) {
  if (!CanEdit()) return;
  mEntries.remove(tEntryKey(UnitName, UserName));
  emit entriesChanged();
  SaveToSettings();
}

// "Hall/Admin" gives "Hall" and "Admin". Empty parts are kept, so "/Admin" passes with an empty
// unit, while "A/B/C" has three parts and is refused.
bool cKeyring::SplitEntry(const QString& entry, QString& unit, QString& user) {
  const QStringList parts = entry.split(QLatin1Char('/'), Qt::KeepEmptyParts);
  if (parts.size() != 2) return false;
  unit = parts.at(0);
  user = parts.at(1);
  return true;
}

void cKeyring::removeEntryPassword(const QString& EntryName) {
  QString unit, user;
  if (SplitEntry(EntryName, unit, user)) removeUnitUserPassword(unit, user);
}

void cKeyring::changeEntryPassword(const QString& EntryName, const QString& Password) {
  QString unit, user;
  if (SplitEntry(EntryName, unit, user)) setUnitUserPassword(unit, user, Password);
}

bool cKeyring::changePassword(const QString& OldPassword, const QString& NewPassword) {
  if (mActive && mLocked) {
    // While locked, the old password is proved by decoding the stored text. This also loads the
    // entries, which must be in memory before the save below, since it rewrites the whole map
    // under the new key.
    SetMasterPassword(OldPassword);
    if (!LoadFromSettings()) {
      mKey.clear();
      return false;
    }
  } else if (mActive && nKeyringStore::KeyFromPassword(OldPassword) != mKey) {
    return false;
  }
  SetMasterPassword(NewPassword);
  SaveToSettings();
  if (mLocked) {
    // Still locked: neither the key nor the entries stay in memory.
    mKey.clear();
    if (!mEntries.isEmpty()) {
      mEntries.clear();
      emit entriesChanged();
    }
  }
  return true;
}

// Gives an empty list while locked, because the map is empty then. The unit name must match
// exactly, including case.
QStringList cKeyring::availableUsers(const QString& UnitName) const {
  QStringList users;
  for (auto it = mEntries.constBegin(); it != mEntries.constEnd(); ++it)
    if (it.key().first == UnitName) users.append(it.key().second);
  users.sort(Qt::CaseSensitive);
  return users;
}

bool cKeyring::GetUnitUserHashedPassword(const QString& UnitName, const QString& UserName,
                                         ULONG& HashedPassword) const {
  if (mLocked) return false;
  const auto it = mEntries.constFind(tEntryKey(UnitName, UserName));
  if (it == mEntries.constEnd()) return false;
  // Written just on success; the caller's variable keeps its value when false is returned.
  HashedPassword = it.value();
  return true;
}
