/*
 * Converts between a list of items and the bytes of a library file. Encode and Decode mirror each
 * other field by field, so a change to one needs the same change in the other. Read only adds
 * opening the file.
 */
#include "LibraryFile.h"

#include <QDataStream>
#include <QFile>

#include "Trace.h"

namespace nLibraryFile {
namespace {
const quint8 VERSION = 1;
// The last entry type, LIBRARY_ENTRY_XOVER_1WAY; a new type in the enum needs this raised as well.
const quint8 HIGHEST_TYPE = 13;
const char* const VERSION_TEXT = "Library file version is not supported";
const char* const READ_ERROR_TEXT = "Error while reading library file";
}  // namespace

bool Encode(int type, const std::vector<sItem>& items, QByteArray& bytes) {
  bytes.clear();
  // The count is stored in one byte, hence the limit of 255 items.
  if (type < 0 || type > HIGHEST_TYPE || items.size() > 0xFF) return false;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::BigEndian);
  out << quint8(type) << VERSION << quint8(items.size());
  for (const sItem& item : items) {
    // The length field has 16 bits. On this return bytes already holds the earlier items, so use
    // it only after true.
    if (item.data.size() > 0xFFFF) return false;
    out << item.kind << quint16(item.data.size());
    out.writeRawData(item.data.constData(), int(item.data.size()));
  }
  return out.status() == QDataStream::Ok;
}

QString Decode(const QByteArray& bytes, std::vector<sItem>& items, int& type) {
  items.clear();
  QDataStream in(bytes);
  in.setByteOrder(QDataStream::BigEndian);
  quint8 fileType = 0;
  quint8 version = 0;
  quint8 count = 0;
  in >> fileType;
  if (in.status() != QDataStream::Ok) {
    ERR_TRACE("Library file of %d bytes has no type", int(bytes.size()));
    return QLatin1String(READ_ERROR_TEXT);
  }
  if (fileType > HIGHEST_TYPE) return QString();
  in >> version;
  if (in.status() != QDataStream::Ok) {
    ERR_TRACE("Library file ends before its version");
    return QLatin1String(READ_ERROR_TEXT);
  }
  if (version != VERSION) {
    ERR_TRACE("Library file version %d", int(version));
    return QLatin1String(VERSION_TEXT);
  }
  in >> count;
  if (in.status() != QDataStream::Ok) {
    ERR_TRACE("Library file ends before its item count");
    return QLatin1String(READ_ERROR_TEXT);
  }
  // Items are read into a local list and handed over at the end, so an error halfway leaves the
  // caller's list empty.
  std::vector<sItem> read(count);
  for (sItem& item : read) {
    quint16 length = 0;
    in >> item.kind >> length;
    // The length is checked against the bytes left before memory is taken for it. In a file of 10
    // bytes the first item's data starts at 6, so a length of 4 passes and 5 is an error.
    if (in.status() != QDataStream::Ok || bytes.size() - in.device()->pos() < length) {
      ERR_TRACE("Library file ends inside an item of %d bytes", int(length));
      return QLatin1String(READ_ERROR_TEXT);
    }
    item.data.resize(length);
    if (in.readRawData(item.data.data(), length) != length) {
      ERR_TRACE("Library file item data unreadable");
      return QLatin1String(READ_ERROR_TEXT);
    }
  }
  type = fileType;
  items = std::move(read);
  return QString();
}

QString Read(const QString& path, std::vector<sItem>& items, int& type) {
  items.clear();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ERR_TRACE("Could not open library file %s", path.toUtf8().constData());
    return QLatin1String(VERSION_TEXT);
  }
  return Decode(file.readAll(), items, type);
}

}  // namespace nLibraryFile
