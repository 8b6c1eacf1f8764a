/*
 * Converts a project between its JSON document and sUnit records. Parse checks the bytes and
 * yields the document, Units reads the records from it, and NewDocument and UnitObject build the
 * parts to be written. Reading and writing the file itself is left to the caller.
 */
#include "ProjectFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace nProjectFile {

const char* const FILE_NAME = "zmx.prj";

namespace {
const char* const KEY_VERSION = "version";
const char* const KEY_DESCRIPTION = "description";
const char* const KEY_NOTES = "notes";
const char* const KEY_UNITS = "units";
const char* const KEY_UNIQUE_ID = "uniqueId";
const char* const KEY_UNIT_NAME = "unitName";
const char* const KEY_UNIT_DESCRIPTION = "unitDescription";
const char* const KEY_UNIT_COLOUR = "unitColour";
const char* const KEY_USER_NAME = "userName";
const char* const KEY_UNIT_TYPE = "unitType";

// A missing key or a value that is not a string gives an empty text.
QString Text(const QJsonObject& object, const char* key) { return object.value(QLatin1String(key)).toString(); }
}  // namespace

// An empty return means success. After the "Invalid" text the document is already filled, so go by
// the return value and not by the object.
QString Parse(const QByteArray& bytes, QJsonObject& document) {
  document = QJsonObject();
  const QJsonDocument parsed = QJsonDocument::fromJson(bytes);
  if (parsed.isNull()) return QStringLiteral("Unable to read zmx.prj");
  // A top-level array gives an empty object here and so fails the key check.
  document = parsed.object();
  for (const char* key : {KEY_VERSION, KEY_DESCRIPTION, KEY_NOTES})
    if (!document.contains(QLatin1String(key))) return QStringLiteral("Invalid zmx.prj");
  return QString();
}

QJsonObject NewDocument() {
  QJsonObject document;
  document.insert(QLatin1String(KEY_VERSION), 1);
  document.insert(QLatin1String(KEY_DESCRIPTION), QString());
  document.insert(QLatin1String(KEY_NOTES), QString());
  return document;
}

QString TypeText(int unitType) {
  switch (unitType) {
    case 1: return QStringLiteral("ZMX-64");
    case 2: return QStringLiteral("ZMX-32");
    default: return QStringLiteral("ZMX-16");
  }
}

QList<sUnit> Units(const QJsonObject& document) {
  QList<sUnit> units;
  // Units are not among the keys Parse demands; without them the list is empty.
  for (const QJsonValue& value : document.value(QLatin1String(KEY_UNITS)).toArray()) {
    const QJsonObject object = value.toObject();
    sUnit unit;
    // For 3.5, toInt() gives 0, the comparison fails and the record keeps its default id.
    const QJsonValue id = object.value(QLatin1String(KEY_UNIQUE_ID));
    // Only a whole number in the int range is an id.
    if (id.isDouble() && id.toDouble() == double(id.toInt())) unit.uniqueId = id.toInt();
    unit.unitName = Text(object, KEY_UNIT_NAME);
    unit.unitDescription = Text(object, KEY_UNIT_DESCRIPTION);
    unit.unitColour = QColor(Text(object, KEY_UNIT_COLOUR));
    unit.userName = Text(object, KEY_USER_NAME);
    const QString type = Text(object, KEY_UNIT_TYPE);
    // Stored files rely on any other text being the 16-channel unit.
    unit.unitType = type == QLatin1String("ZMX-64") ? 1 : type == QLatin1String("ZMX-32") ? 2 : 3;
    units.append(unit);
  }
  return units;
}

QJsonObject UnitObject(const sUnit& unit) {
  QJsonObject object;
  object.insert(QLatin1String(KEY_UNIQUE_ID), unit.uniqueId);
  object.insert(QLatin1String(KEY_UNIT_NAME), unit.unitName);
  object.insert(QLatin1String(KEY_UNIT_DESCRIPTION), unit.unitDescription);
  // HexRgb drops the alpha: #80ff0000 is stored as #ff0000.
  object.insert(QLatin1String(KEY_UNIT_COLOUR), unit.unitColour.name(QColor::HexRgb));
  object.insert(QLatin1String(KEY_USER_NAME), unit.userName);
  // Must use the same texts that Units compares with; a type outside 1 to 3 is stored as "ZMX-16"
  // and reads back as 3.
  object.insert(QLatin1String(KEY_UNIT_TYPE), TypeText(unit.unitType));
  return object;
}

}  // namespace nProjectFile
