#pragma once
// Firmware records of the expanders and their images. The records are compiled in; each
// image is a file in the expander firmware folder, read once when first asked for. A
// missing file, or one whose size differs from its record's, leaves the record out, so
// boards of that record are never updated.
#include <QMutex>
#include <QString>
#include <map>
#include <memory>
#include <vector>

#include "Orvix/TessorDevices.h"

struct sTerrixFirmwareRecord {
  UBYTE mBoardId;
  eTessorProductType mProductType;
  const char* mFileName;  // in the firmware folder
  ULONG mSize;            // bytes
  ULONG mTimeout;         // ms the whole update may take
  ULONG mStartAddress;
  UBYTE mVersion[2];  // compared with bytes 11 and 12 of a discovery reply
};

// A record whose image is present.
struct sTerrixFirmware {
  sTerrixFirmwareRecord mRecord;
  std::shared_ptr<const std::vector<UBYTE>> mImage;  // mRecord.mSize bytes
};

class cTerrixFirmwareTable {
public:
  static const size_t COMPILED_RECORD_COUNT = 18;
  static const sTerrixFirmwareRecord COMPILED_RECORDS[COMPILED_RECORD_COUNT];

  // An empty folder means the unit's expander firmware folder.
  explicit cTerrixFirmwareTable(std::vector<sTerrixFirmwareRecord> records = DefaultRecords(),
                                const QString& folder = QString());
  static std::vector<sTerrixFirmwareRecord> DefaultRecords();
  static QString DefaultFolder();

  // The first record of the board's identifier and product type whose image is present.
  const sTerrixFirmware* Find(UBYTE boardId, eTessorProductType type);

private:
  std::shared_ptr<const std::vector<UBYTE>> LoadImage(const sTerrixFirmwareRecord& record);

  QMutex mMutex;
  QString mFolder;
  std::vector<sTerrixFirmwareRecord> mRecords;
  std::vector<bool> mLoaded;
  std::vector<sTerrixFirmware> mFirmware;
  std::map<QString, std::shared_ptr<const std::vector<UBYTE>>> mImages;  // by file name; null when unusable
};
