/*
 * Builds the names under which the PC keeps its copies of a unit's objects, and the paths to the
 * originals. The two member methods do the formatting; the static overloads fall back to the plain
 * text without a mirror.
 */
#include "UnitNaming.h"

#include "UnitMirror.h"

QByteArray cUnitNaming::LocalName(const char* name) const {
  // The name goes in last, so a "%1" inside it is not replaced. Id 3 and "Mixer" give "U3-Mixer".
  const QByteArray text = QStringLiteral("U%1-%2").arg(mUniqueId).arg(QString::fromUtf8(name)).toUtf8();
  // A name the registry could not hold stays as it is.
  return text.size() >= MAX_NAME ? QByteArray(name) : text;
}

QString cUnitNaming::UnitPath(const char* object) const {
  if (mHostText.isEmpty()) return QString::fromLatin1(object);  // the unit runs in this process
  return QString::fromLatin1(mHostText) + QLatin1Char('/') + QString::fromLatin1(object);
}

QByteArray cUnitNaming::LocalNameOf(const cUnitMirror* mirror, const QString& name) {
  const QByteArray plain = name.toLatin1();
  return mirror ? mirror->Naming().LocalName(plain.constData()) : plain;
}

QByteArray cUnitNaming::LocalNameOf(const cUnitMirror* mirror, const char* format, int channel) {
  // Channels count from 0, printed numbers from 1: channel 0 with "In %d" gives "In 1".
  return LocalNameOf(mirror, QString::asprintf(format, channel + 1));
}

QByteArray cUnitNaming::PathOf(const cUnitMirror* mirror, const QString& object) {
  const QByteArray plain = object.toLatin1();
  return mirror ? mirror->Naming().UnitPath(plain.constData()).toLatin1() : plain;
}

QByteArray cUnitNaming::PathOf(const cUnitMirror* mirror, const char* format, int channel) {
  return PathOf(mirror, QString::asprintf(format, channel + 1));
}
