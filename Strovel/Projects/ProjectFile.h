#pragma once
// The project file "zmx.prj" as bytes and its unit objects: what the application object
// reads from and writes to the file, kept apart from the object so it can be checked alone.
#include <QByteArray>
#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace nProjectFile {

extern const char* const FILE_NAME;  // "zmx.prj"

struct sUnit {
  int uniqueId = 0;
  QString unitName;
  QString unitDescription;
  QColor unitColour;
  QString userName;
  int unitType = 3;  // 1 ZMX-64, 2 ZMX-32, 3 ZMX-16
};

// The document of a file's bytes: an empty text, or "Unable to read zmx.prj" (not JSON)
// or "Invalid zmx.prj" (a key missing; the document is still filled).
QString Parse(const QByteArray& bytes, QJsonObject& document);
// A new project's document.
QJsonObject NewDocument();
// The unit objects of "units", in order; an unknown type text reads as ZMX-16.
QList<sUnit> Units(const QJsonObject& document);
// A unit object as written; the type must be 1, 2 or 3.
QJsonObject UnitObject(const sUnit& unit);
// "ZMX-64", "ZMX-32", "ZMX-16".
QString TypeText(int unitType);

}  // namespace nProjectFile
