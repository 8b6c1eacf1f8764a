/*
 * Finds the firmware record for a board and loads its image on demand. Find is the entry point: it
 * searches the records in order and calls LoadImage the first time a record is matched. Results
 * are cached twice, per record and per file name, so records that share a file share one image.
 * Failures are cached as well, which means that a file added later goes unnoticed by an existing
 * table. Find holds mMutex throughout, and LoadImage relies on that.
 */
#include "Orvix/TerrixFirmware.h"

#include <QFile>
#include <QMutexLocker>

#include "FileLocations.h"
#include "Trace.h"

namespace {
const ULONG QV_TIMEOUT_MS = 200000;
const ULONG HUB_TIMEOUT_MS = 300000;
const ULONG SHORT_TIMEOUT_MS = 80000;
}  // namespace

// Board identifiers repeat across products: 0 is both a QV32 and a TR2412, so a match needs the
// product type too. The count in the header must follow the list, because missing entries would
// become zeroed records.
const sTerrixFirmwareRecord cTerrixFirmwareTable::COMPILED_RECORDS[COMPILED_RECORD_COUNT] = {
    {0, TESSOR_PRODUCT_QV32, "QV-32.bin", 464752, QV_TIMEOUT_MS, 0x80000, {'4', '1'}},
    {1, TESSOR_PRODUCT_QV32, "QV-32.bin", 464752, QV_TIMEOUT_MS, 0x80000, {'4', '1'}},
    {2, TESSOR_PRODUCT_QV32, "QV-32.bin", 464752, QV_TIMEOUT_MS, 0x80000, {'4', '1'}},
    {4, TESSOR_PRODUCT_QV1608, "QV-1608.bin", 446160, QV_TIMEOUT_MS, 0x80000, {'4', '6'}},
    {12, TESSOR_PRODUCT_QV1604, "QV-1604.bin", 465028, QV_TIMEOUT_MS, 0x80000, {'3', '4'}},
    {40, TESSOR_PRODUCT_QV012, "QV-012.bin", 465028, QV_TIMEOUT_MS, 0x80000, {'3', '0'}},
    {8, TESSOR_PRODUCT_QV_HUB, "QV-Hub.bin", 1156448, HUB_TIMEOUT_MS, 0x200000, {'3', '7'}},
    {9, TESSOR_PRODUCT_QV_HUB, "QV-Hub.bin", 1156448, HUB_TIMEOUT_MS, 0x200000, {'3', '7'}},
    {0, TESSOR_PRODUCT_TR2412, "HMT.bin", 140088, SHORT_TIMEOUT_MS, 0x40000, {0x01, 0x35}},
    {1, TESSOR_PRODUCT_TR84, "HMT.bin", 140088, SHORT_TIMEOUT_MS, 0x40000, {0x01, 0x35}},
    {2, TESSOR_PRODUCT_TB168, "HMT.bin", 140088, SHORT_TIMEOUT_MS, 0x40000, {0x01, 0x35}},
    {16, TESSOR_PRODUCT_TR2412, "HMT-XC3S400A.bin", 210528, SHORT_TIMEOUT_MS, 0x80000, {0x02, 0x35}},
    {17, TESSOR_PRODUCT_TR84, "HMT-XC3S400A.bin", 210528, SHORT_TIMEOUT_MS, 0x80000, {0x02, 0x35}},
    {18, TESSOR_PRODUCT_TB168, "HMT-XC3S400A.bin", 210528, SHORT_TIMEOUT_MS, 0x80000, {0x02, 0x35}},
    {48, TESSOR_PRODUCT_ZA4816, "ZA4816.bin", 464752, SHORT_TIMEOUT_MS, 0x80000, {'5', '0'}},
    {49, TESSOR_PRODUCT_ZA4816, "ZA4816.bin", 464752, SHORT_TIMEOUT_MS, 0x80000, {'5', '0'}},
    {44, TESSOR_PRODUCT_QV1608, "QV-1608LE.bin", 277211, QV_TIMEOUT_MS, 0, {'6', '6'}},
    {84, TESSOR_PRODUCT_QV88, "QV-88.bin", 279584, QV_TIMEOUT_MS, 0, {'6', '5'}},
};

std::vector<sTerrixFirmwareRecord> cTerrixFirmwareTable::DefaultRecords() {
  return std::vector<sTerrixFirmwareRecord>(std::begin(COMPILED_RECORDS), std::end(COMPILED_RECORDS));
}

QString cTerrixFirmwareTable::DefaultFolder() { return cFileLocations::ExpanderFirmwareDirectory(); }

// The vectors keep this size for the life of the table, so pointers returned by Find stay valid as
// long as the table does.
cTerrixFirmwareTable::cTerrixFirmwareTable(std::vector<sTerrixFirmwareRecord> records, const QString& folder)
    : mFolder(folder), mRecords(std::move(records)), mLoaded(mRecords.size(), false), mFirmware(mRecords.size()) {}

std::shared_ptr<const std::vector<UBYTE>> cTerrixFirmwareTable::LoadImage(const sTerrixFirmwareRecord& record) {
  const QString name = QString::fromLatin1(record.mFileName ? record.mFileName : "");
  auto known = mImages.find(name);
  // The size is compared again because another record may name the same file with a different
  // size.
  if (known != mImages.end())
    return known->second && known->second->size() == record.mSize ? known->second : nullptr;
  if (mFolder.isEmpty()) mFolder = DefaultFolder();
  QFile file(mFolder + "/" + name);
  std::shared_ptr<const std::vector<UBYTE>> image;
  if (name.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    NOTIF_TRACE("No expander firmware image %s", qPrintable(name));
  } else if (static_cast<quint64>(file.size()) != record.mSize) {
    ERR_TRACE("Expander firmware image %s has %lld bytes, not %u", qPrintable(name), static_cast<long long>(file.size()),
              static_cast<unsigned>(record.mSize));
  } else {
    const QByteArray bytes = file.readAll();
    // The length is checked once more after reading, since readAll returns whatever it got when a
    // read fails.
    if (static_cast<quint64>(bytes.size()) == record.mSize)
      image = std::make_shared<const std::vector<UBYTE>>(bytes.begin(), bytes.end());
    else
      ERR_TRACE("Expander firmware image %s could not be read", qPrintable(name));
  }
  // A null image is stored too, so an unusable file is tried and traced once.
  mImages[name] = image;
  return image;
}

// The first record that matches decides. If its image is unusable the result is null, and later
// records are not tried.
const sTerrixFirmware* cTerrixFirmwareTable::Find(UBYTE boardId, eTessorProductType type) {
  QMutexLocker locker(&mMutex);
  for (size_t i = 0; i < mRecords.size(); ++i) {
    if (mRecords[i].mBoardId != boardId || mRecords[i].mProductType != type) continue;
    if (!mLoaded[i]) {
      mFirmware[i].mRecord = mRecords[i];
      mFirmware[i].mImage = LoadImage(mRecords[i]);
      mLoaded[i] = true;
    }
    return mFirmware[i].mImage ? &mFirmware[i] : nullptr;
  }
  return nullptr;
}
