#pragma once
// The keyring of stored unit logins: (unit, user) -> hashed password, kept enciphered
// under a master password in the settings value "KRE". Editing needs it unlocked.
#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "KeyringStore.h"
#include "VIDurTypes.h"

class cStrovel;

class cKeyring : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool active READ active NOTIFY activeChanged)
  Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
  Q_PROPERTY(bool unlockFailed READ unlockFailed NOTIFY unlockFailedChanged)
  Q_PROPERTY(bool unlockReady READ unlockReady NOTIFY unlockReadyChanged)
  Q_PROPERTY(QStringList entries READ entries NOTIFY entriesChanged)

 public:
  static const int UNLOCK_DELAY_MS = 1000;

  explicit cKeyring(cStrovel* parent);

  bool active() const { return mActive; }
  bool locked() const { return mLocked; }
  bool unlockFailed() const { return mUnlockFailed; }
  bool unlockReady() const { return mUnlockReady; }
  QStringList entries() const;

  Q_INVOKABLE void configure(const QString& Password);
  Q_INVOKABLE void reset();
  Q_INVOKABLE bool unlock(const QString& Password);
  Q_INVOKABLE bool lock();
  Q_INVOKABLE void setUnitUserPassword(const QString& UnitName, const QString& UserName, const QString& Password);
  Q_INVOKABLE void setUnitUserHashedPassword(const QString& UnitName, const QString& UserName, ULONG HashedPassword);
  Q_INVOKABLE void removeUnitUserPassword(const QString& UnitName, const QString& UserName);
  Q_INVOKABLE void removeEntryPassword(const QString& EntryName);
  Q_INVOKABLE void changeEntryPassword(const QString& EntryName, const QString& Password);
  Q_INVOKABLE bool changePassword(const QString& OldPassword, const QString& NewPassword);
  Q_INVOKABLE QStringList availableUsers(const QString& UnitName) const;

  // False while locked or when no entry holds exactly this pair.
  bool GetUnitUserHashedPassword(const QString& UnitName, const QString& UserName, ULONG& HashedPassword) const;

 signals:
  void activeChanged();
  void lockedChanged();
  void unlockFailedChanged();
  void unlockReadyChanged();
  void entriesChanged();

 private slots:
  void UnlockDelayElapsed();

 private:
  void SetMasterPassword(const QString& password);
  void SaveToSettings();
  bool LoadFromSettings();
  // Edits need a key: refused while locked or not set up.
  bool CanEdit() const { return mActive && !mLocked && mKey.size() == nKeyringStore::KEY_LENGTH; }
  // Splits "unit/user"; false unless there is exactly one slash.
  static bool SplitEntry(const QString& entry, QString& unit, QString& user);

  cStrovel* mStrovel;
  bool mActive;
  bool mUnlockFailed;
  bool mUnlockReady;
  QTimer mUnlockDelayTimer;
  bool mLocked;
  QByteArray mKey;
  nKeyringStore::tEntries mEntries;
  const QString mSettingsKey;
};
