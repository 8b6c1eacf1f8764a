#pragma once
// A unit's part in saving every unit of a project into a configuration set, or restoring
// every unit from one: prepared for all units at once, then proceeding one unit at a time.
// The unit reports each change of its status; the project runs the next unit when none
// is saving or restoring.
#include <QString>

class iMultiConfigUnit {
 public:
  enum eStatus {
    STATUS_NONE = 0,
    STATUS_WRITE_PENDING = 1,
    STATUS_WRITING = 2,
    STATUS_WRITE_COMPLETE = 3,
    STATUS_WRITE_SKIPPED = 4,
    STATUS_WRITE_CANCELLED = 5,
    STATUS_WRITE_ERROR = 6,
    STATUS_RESTORE_PENDING = 7,
    STATUS_RESTORING = 8,
    STATUS_RESTORE_COMPLETE = 9,
    STATUS_NO_CONFIG = 10,
    STATUS_RESTORE_SKIPPED = 11,
    STATUS_RESTORE_CANCELLED = 12,
    STATUS_RESTORE_ERROR = 13,
  };

  virtual ~iMultiConfigUnit() = default;
  virtual int MultiConfigStatus() const = 0;
  // folder: the set's folder; the unit's file there is named after its unique id.
  virtual void MultiConfigWriteInit(const QString& folder) = 0;
  virtual void MultiConfigRestoreInit(const QString& folder) = 0;
  virtual void MultiConfigProceed() = 0;
  virtual void MultiConfigCancel() = 0;
};
