#pragma once
// Where a unit's objects are found and what the PC's own copies are called: local names
// "U<id>-<name>" and unit paths "<host>/<object>" (the plain name for a unit in this
// process).
#include <QByteArray>
#include <QString>

class cUnitMirror;

class cUnitNaming {
 public:
  explicit cUnitNaming(int uniqueId) : mUniqueId(uniqueId) {}

  void SetHost(const QByteArray& hostText) { mHostText = hostText; }
  const QByteArray& Host() const { return mHostText; }
  int UniqueId() const { return mUniqueId; }
  QByteArray LocalName(const char* name) const;
  QString UnitPath(const char* object) const;

  // For backends that may run without a unit (tests): the local name or the unit path of
  // a text on mirror, or the text itself without one. With a channel, the format's number
  // is channel + 1.
  static QByteArray LocalNameOf(const cUnitMirror* mirror, const QString& name);
  static QByteArray LocalNameOf(const cUnitMirror* mirror, const char* format, int channel);
  static QByteArray PathOf(const cUnitMirror* mirror, const QString& object);
  static QByteArray PathOf(const cUnitMirror* mirror, const char* format, int channel);

 private:
  static const int MAX_NAME = 63;
  int mUniqueId;
  QByteArray mHostText;
};
