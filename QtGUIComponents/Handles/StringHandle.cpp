/*
 * Holds a text with its confirmed and pending copies, cuts it to the row's limit and encodes it
 * for the carrier.
 */
#include "StringHandle.h"

cStringHandle::cStringHandle(QObject* parent, const sHandleRow& row) : cStringHandle(parent, nullptr, -1, row) {}

cStringHandle::cStringHandle(QObject* parent, cHandleCarrier* carrier, int index, const sHandleRow& row)
    : cParamHandle(parent, carrier, index, eHandleDomain::STRING, carrier != nullptr),
      mMaxCharacters(row.mMax > 0 ? row.mMax : 0) {}

void cStringHandle::set(const QString& value) {
  if (!valid()) return;
  // Cutting comes before the comparison, so text that differs only past the limit starts no new
  // set.
  const QString cut = mMaxCharacters > 0 ? value.left(mMaxCharacters) : value;
  if (cut == this->value()) return;
  mValue.Set(cut);
  Pend();
  emit valueChanged();
}

void cStringHandle::NetworkUpdate(const QString& value) {
  if (mValue.Receive(value)) emit valueChanged();
}

QByteArray cStringHandle::PendingBytes() const {
  QByteArray bytes = value().toLatin1();  // characters outside Latin-1 become '?'
  // The NUL counts in the size: AB gives three bytes.
  bytes.append('\0');
  return bytes;
}

bool cStringHandle::AdoptPending() {
  mValue.Adopt();
  return false;
}

bool cStringHandle::DropPending() { return mValue.Drop(); }
