/*
 * Lets QML name permissions by number and ask whether they are held. The enum class only
 * republishes cUserProfile's values; the query class keeps the flags that SetPermissions replaces
 * and the invokable checks read. It declares no signals, so a change of flags is not announced
 * from here.
 */
#pragma once
// Which permissions the user logged in to a unit holds, and their display texts.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QString>

#include "UserProfile.h"

// The permission values for QML ("VoskerEnums" 1.0, "UserPermissions").
class cUserPermissionsEnum : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(UserPermissions)
  QML_UNCREATABLE("Not creatable as it is an enum type")
 public:
  // Each value comes from cUserProfile, so a number passed from QML indexes the same flag in C++;
  // a permission added there needs an entry here too.
  enum eUserPermissions {
    ADMIN_PERMISSION = cUserProfile::ADMIN_PERMISSION,
    CONFIG_PERMISSION = cUserProfile::CONFIG_PERMISSION,
    INPUT_PROCESSING_PERMISSION = cUserProfile::INPUT_PROCESSING_PERMISSION,
    ZONE_PROCESSING_PERMISSION = cUserProfile::ZONE_PROCESSING_PERMISSION,
    XOVER_PROCESSING_PERMISSION = cUserProfile::XOVER_PROCESSING_PERMISSION,
    CONTROL_GROUP_PROCESSING_PERMISSION = cUserProfile::CONTROL_GROUP_PROCESSING_PERMISSION,
    IP_DIRECT_OUT_PROCESSING_PERMISSION = cUserProfile::IP_DIRECT_OUT_PROCESSING_PERMISSION,
    ASSIGN_IO_PERMISSION = cUserProfile::ASSIGN_IO_PERMISSION,
    ASSIGN_XPOINTS_PERMISSION = cUserProfile::ASSIGN_XPOINTS_PERMISSION,
    ASSIGN_CONTROL_GROUPS_PERMISSION = cUserProfile::ASSIGN_CONTROL_GROUPS_PERMISSION,
    ROOMS_CONFIG_PERMISSION = cUserProfile::ROOMS_CONFIG_PERMISSION,
    ROOMS_CONTROL_PERMISSION = cUserProfile::ROOMS_CONTROL_PERMISSION,
    MONITORING_PERMISSION = cUserProfile::MONITORING_PERMISSION,
    PRESETS_RECALL_PERMISSION = cUserProfile::PRESETS_RECALL_PERMISSION,
    PRESETS_MODIFY_PERMISSION = cUserProfile::PRESETS_MODIFY_PERMISSION,
    PLAYBACK_PERMISSION = cUserProfile::PLAYBACK_PERMISSION,
    EVENTS_PERMISSION = cUserProfile::EVENTS_PERMISSION,
    NUMBER_OF_PERMISSIONS = cUserProfile::NUMBER_OF_PERMISSIONS
  };
  Q_ENUM(eUserPermissions)
};

class cUserPermissionsQuery : public QObject {
  Q_OBJECT
 public:
  // Clears the flags, so no permission is held until SetPermissions runs.
  explicit cUserPermissionsQuery(QObject* parent);

  // Copies the flags of a profile (17, in permission order; missing ones are cleared).
  void SetPermissions(const QList<bool>& permissions);

  Q_INVOKABLE bool hasPermission(int permission) const;
  // Stops at the first one not held; an empty list gives true.
  Q_INVOKABLE bool hasAllPermissions(const QList<int>& permissions) const;
  // Keeps the order asked and repeats duplicates: with none held, {0, 99} gives "(Admin,Unknown
  // Permission Item)". An empty text means nothing is missing.
  Q_INVOKABLE QString missingPermissionsString(const QList<int>& permissions) const;
  Q_INVOKABLE static QString textForPermission(int permission);

 private:
  bool mPermissions[cUserProfile::NUMBER_OF_PERMISSIONS];
};
