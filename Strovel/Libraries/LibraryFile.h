#pragma once
// A library entry file ".lbf" as bytes: the entry type, the version 1, the item count,
// then per item its object kind, its big-endian data length and the data, each item the
// current store of one unit object.
#include <QByteArray>
#include <QString>
#include <vector>

namespace nLibraryFile {

struct sItem {
  quint8 kind = 0;
  QByteArray data;  // empty when the object gave no store
};

// The file's bytes; false when an item's data does not fit its length field or there
// are more than 255 items.
bool Encode(int type, const std::vector<sItem>& items, QByteArray& bytes);

// Reads a file's bytes into items: an empty text on success (and the file's type in
// type), "Library file version is not supported" or "Error while reading library file".
// A type above 13 reads as no items and no error, type left as it was. On an error
// items is empty.
QString Decode(const QByteArray& bytes, std::vector<sItem>& items, int& type);

// Reads the file at path; a file that does not open gives the version text.
QString Read(const QString& path, std::vector<sItem>& items, int& type);

}  // namespace nLibraryFile
