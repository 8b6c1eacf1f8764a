// The project file's reader. Whatever the bytes, a document that reads has its unit
// objects read without fault, and every unit of a valid type written back and read again
// gives the same values (the colour as its six-digit form); a document that does not read
// is refused with one of its two texts.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <cstdlib>

#include "FuzzInput.h"
#include "ProjectFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
  QJsonObject document;
  const QString error = nProjectFile::Parse(bytes, document);
  if (!error.isEmpty() && error != QLatin1String("Unable to read zmx.prj") && error != QLatin1String("Invalid zmx.prj"))
    abort();
  const QList<nProjectFile::sUnit> units = nProjectFile::Units(document);
  QJsonArray written;
  for (const nProjectFile::sUnit& unit : units) {
    if (unit.unitType < 1 || unit.unitType > 3) abort();
    written.append(nProjectFile::UnitObject(unit));
  }
  QJsonObject again = nProjectFile::NewDocument();
  again.insert(QStringLiteral("units"), written);
  const QList<nProjectFile::sUnit> reread = nProjectFile::Units(again);
  if (reread.size() != units.size()) abort();
  for (int i = 0; i < units.size(); ++i) {
    const nProjectFile::sUnit& a = units.at(i);
    const nProjectFile::sUnit& b = reread.at(i);
    if (a.uniqueId != b.uniqueId || a.unitName != b.unitName || a.unitDescription != b.unitDescription ||
        a.userName != b.userName || a.unitType != b.unitType)
      abort();
    if (a.unitColour.name(QColor::HexRgb) != b.unitColour.name(QColor::HexRgb)) abort();
  }
  return 0;
}
