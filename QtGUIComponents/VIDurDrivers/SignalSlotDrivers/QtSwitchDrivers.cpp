/*
 * Implements four switch drivers around one pattern: a stored byte that the GUI setters change,
 * ReadSwitch returns to the polling switch object, and WriteSwitch replaces with the unit's value.
 * Each constructor gives the base no name and creates the object last, through setNetObjectName.
 * The drivers differ mainly in which signals they emit for a change from the GUI and for one from
 * the unit. The list box also maps bytes to list indexes and turns deltas into steps through the
 * list.
 */
#include "QtSwitchDrivers.h"

#include <cmath>

#include "Conversions.h"
#include "Trace.h"

namespace {

// Creates (or replaces) the driver's switch object; false for an empty name.
bool CreateNamedSwitchObject(cSwitchBaseDriver& driver, const QString& name, bool scan) {
  // Refusing the empty name here keeps an existing object and, through the false result,
  // suppresses netObjectNameChanged.
  if (name.isEmpty()) return false;
  if (driver.GetSwitchObject()) ERR_TRACE("Driver already has a net object");
  // The encoding has to match the fromLocal8Bit in SwitchObjectName, or a name would read back
  // differently.
  const QByteArray local = name.toLocal8Bit();
  driver.CreateSwitchObject(local.constData(), scan);
  return true;
}

// Counts one poll; true when SwitchRead is due.
bool CountRead(UBYTE& counter, UBYTE period) {
  // With a period of 50 the calls 1 to 49 return false and the 50th returns true and restarts the
  // count. A period of 0 or 1 makes every poll due. The counter cannot overflow, since it is reset
  // at the period, which is at most 255.
  if (++counter < period) return false;
  counter = 0;
  return true;
}

}  // namespace

QString SwitchObjectName(const cSwitchBaseDriver& driver) {
  const cSwitchObject* object = driver.GetSwitchObject();
  return object ? QString::fromLocal8Bit(object->GetName()) : QString();
}

// ---------------------------------------------------------------- boolean

cQtBooleanSwitchDriver::cQtBooleanSwitchDriver(const char* netObjectName, UBYTE switchReadPeriod, bool scan,
                                               QObject* parent)
    : QObject(parent), cSwitchBaseDriver(nullptr, scan), mSwitchReadPeriod(switchReadPeriod) {
  // Created in the body, when the stored value and the counter exist and virtual calls already
  // reach this class's ReadSwitch and WriteSwitch.
  if (netObjectName) setNetObjectName(QString::fromLocal8Bit(netObjectName), scan);
}

cQtBooleanSwitchDriver::cQtBooleanSwitchDriver(QObject* parent, const char* netObjectName, UBYTE switchReadPeriod,
                                               bool scan)
    : cQtBooleanSwitchDriver(netObjectName, switchReadPeriod, scan, parent) {}

// The object has to go here, while this class's overrides are still in force; in the base
// destructor a poll would no longer reach them.
cQtBooleanSwitchDriver::~cQtBooleanSwitchDriver() { DeleteNetObject(); }

void cQtBooleanSwitchDriver::setNetObjectName(const QString& name, bool scan) {
  if (CreateNamedSwitchObject(*this, name, scan)) emit netObjectNameChanged();
}

bool cQtBooleanSwitchDriver::value() const { return UBYTEToBool(mValue); }

void cQtBooleanSwitchDriver::Link(const char* path, VX_NET_DATA_SCALE parameter, bool remove, bool sync,
                                  bool bidirect) {
  // Without a switch object the request is dropped, not kept for an object created later.
  if (!GetSwitchObject()) return;
  cSwitchBaseDriver::Link(path, parameter, remove, sync, bidirect);
}

void cQtBooleanSwitchDriver::ReverseLink(const char* path, VX_NET_DATA_SCALE parameter, bool remove, bool sync,
                                         bool bidirect) {
  if (!GetSwitchObject()) return;
  cSwitchBaseDriver::ReverseLink(path, parameter, remove, sync, bidirect);
}

UBYTE cQtBooleanSwitchDriver::ReadSwitch() {
  // Read once, so the signal and the returned byte agree even if another thread writes in between.
  // The signal is emitted on the polling thread.
  const UBYTE value = mValue;
  if (CountRead(mReadCounter, mSwitchReadPeriod)) emit SwitchRead(value);
  return value;
}

void cQtBooleanSwitchDriver::WriteSwitch(UBYTE value) {
  // Compares bytes, not truth values: a change from 1 to 2 still emits valueChanged(true).
  if (value == mValue) return;
  mValue = value;
  emit valueChanged(value != 0);
  emit ValuePropertyChanged();
}

// Goes through WriteSwitch, so a change from the GUI emits the same signals as one from the unit.
void cQtBooleanSwitchDriver::setValue(bool Value) { WriteSwitch(Value ? 1 : 0); }

// ---------------------------------------------------------------- integer

cQtIntegerSwitchDriver::cQtIntegerSwitchDriver(const char* netObjectName, UBYTE switchReadPeriod, bool scan,
                                               QObject* parent)
    : QObject(parent), cSwitchBaseDriver(nullptr, scan), mSwitchReadPeriod(switchReadPeriod) {
  if (netObjectName) setNetObjectName(QString::fromLocal8Bit(netObjectName), scan);
}

cQtIntegerSwitchDriver::cQtIntegerSwitchDriver(QObject* parent, const char* netObjectName, UBYTE switchReadPeriod,
                                               bool scan)
    : cQtIntegerSwitchDriver(netObjectName, switchReadPeriod, scan, parent) {}

cQtIntegerSwitchDriver::~cQtIntegerSwitchDriver() { DeleteNetObject(); }

void cQtIntegerSwitchDriver::setNetObjectName(const QString& name, bool scan) {
  if (CreateNamedSwitchObject(*this, name, scan)) emit netObjectNameChanged();
}

UBYTE cQtIntegerSwitchDriver::ReadSwitch() {
  const UBYTE value = mValue;
  if (CountRead(mReadCounter, mSwitchReadPeriod)) emit SwitchRead(value);
  return value;
}

void cQtIntegerSwitchDriver::WriteSwitch(UBYTE value) {
  if (value == mValue) return;
  mValue = value;
  emit ValueChanged(value);
}

// An int outside a byte never equals the stored byte: its low byte is stored and the
// int is told every time.
void cQtIntegerSwitchDriver::setValue(int Value) {
  if (Value == int(mValue)) return;
  // Setting 300 stores 300 & 0xFF = 44 and emits 300, while value() then returns 44; -1 stores
  // 255.
  mValue = UBYTE(Value & 0xFF);
  emit ValueChanged(Value);
}

// ---------------------------------------------------------------- signal/slot

cQtSignalSlotSwitchDriver::cQtSignalSlotSwitchDriver(const char* netObjectName, UBYTE switchReadPeriod, bool scan)
    : QObject(nullptr), cSwitchBaseDriver(nullptr, scan), mSwitchReadPeriod(switchReadPeriod) {
  // Chains the two notify signals, so one emit of ValuePropertyChanged refreshes the bindings of
  // both value and integerValue.
  connect(this, &cQtSignalSlotSwitchDriver::ValuePropertyChanged, this,
          &cQtSignalSlotSwitchDriver::IntegerValuePropertyChanged);
  if (netObjectName) setNetObjectName(QString::fromLocal8Bit(netObjectName), scan);
}

cQtSignalSlotSwitchDriver::~cQtSignalSlotSwitchDriver() { DeleteNetObject(); }

void cQtSignalSlotSwitchDriver::setNetObjectName(const QString& name, bool scan) {
  if (CreateNamedSwitchObject(*this, name, scan)) emit netObjectNameChanged();
}

bool cQtSignalSlotSwitchDriver::value() const { return UBYTEToBool(mValue); }

UBYTE cQtSignalSlotSwitchDriver::ReadSwitch() {
  const UBYTE value = mValue;
  if (CountRead(mReadCounter, mSwitchReadPeriod)) emit SwitchRead(value);
  return value;
}

void cQtSignalSlotSwitchDriver::WriteSwitch(UBYTE value) {
  if (value == mValue) return;
  mValue = value;
  // ValueChanged is emitted only here, for values from the unit. The setters below emit just the
  // property signal, so a control wired to ValueChanged is not called back for its own change.
  emit ValueChanged(int(value));
  emit ValueChanged(value != 0);
  emit ValuePropertyChanged();
}

void cQtSignalSlotSwitchDriver::SetValue(int Value) {
  if (Value == int(mValue)) return;
  mValue = UBYTE(Value & 0xFF);
  emit ValuePropertyChanged();
}

void cQtSignalSlotSwitchDriver::setValue(bool Value) {
  // True stands for exactly 1, so setting true over a stored 5 replaces it with 1 and emits.
  const UBYTE value = Value ? 1 : 0;
  if (value == mValue) return;
  mValue = value;
  emit ValuePropertyChanged();
}

// ---------------------------------------------------------------- list box

cQtSignalSlotListBoxDriver::cQtSignalSlotListBoxDriver(QObject* parent, const char* netObjectName,
                                                       const QByteArray& values, UBYTE switchReadPeriod)
    : QObject(parent), cSwitchBaseDriver(nullptr, true), mSwitchReadPeriod(switchReadPeriod) {
  // The position in values becomes the index: the bytes 10, 20, 30 make index 1 stand for 20.
  for (int i = 0; i < values.size(); ++i) mValueTable.insert(i, UBYTE(values.at(i)));
  // Done before the net object exists, so its first poll already finds the first choice rather
  // than the initial 0.
  SetCurrentIndex(0);
  if (netObjectName) setNetObjectName(QString::fromLocal8Bit(netObjectName));
}

cQtSignalSlotListBoxDriver::~cQtSignalSlotListBoxDriver() { DeleteNetObject(); }

void cQtSignalSlotListBoxDriver::setNetObjectName(const QString& name) {
  if (CreateNamedSwitchObject(*this, name, true)) emit netObjectNameChanged();
}

int cQtSignalSlotListBoxDriver::IndexOf(UBYTE value) const {
  // The map runs in ascending index order, so a byte listed twice is found at its lowest index.
  for (auto it = mValueTable.cbegin(); it != mValueTable.cend(); ++it)
    if (it.value() == value) return it.key();
  return -1;
}

int cQtSignalSlotListBoxDriver::currentIndex() const { return IndexOf(mValue); }

UBYTE cQtSignalSlotListBoxDriver::ReadSwitch() {
  const UBYTE value = mValue;
  if (CountRead(mReadCounter, mSwitchReadPeriod)) emit SwitchRead(value);
  return value;
}

void cQtSignalSlotListBoxDriver::WriteSwitch(UBYTE value) {
  mValue = value;
  // Index 2 gives position 512. A value that is not in the list is still stored; its index -1
  // becomes position 0xFF00 and currentIndex reports -1.
  mPosition = UWORD(IndexOf(value) * 256);
  emit ValueChanged(value);
  emit CurrentIndexChanged();
}

void cQtSignalSlotListBoxDriver::SetCurrentIndex(int Index) {
  // An index outside the list yields the default 0, which is then stored like a listed value.
  const UBYTE value = mValueTable.value(Index, 0);
  // Returns without touching mPosition, so WriteSwitchDelta keeps the fraction it has gathered
  // while the entry stays the same.
  if (value == mValue) return;
  mValue = value;
  mPosition = UWORD(currentIndex() * 256);
  emit CurrentIndexChanged();
}

void cQtSignalSlotListBoxDriver::SetValue(UBYTE Value) {
  if (Value == mValue) return;
  const int index = IndexOf(Value);
  // Unlike WriteSwitch, a value that is not in the list is refused and the old one stays.
  if (index < 0) return;
  mValue = Value;
  mPosition = UWORD(index * 256);
  emit ValueChanged(Value);
}

void cQtSignalSlotListBoxDriver::WriteSwitchDelta(SWORD delta) {
  const int entries = mValueTable.size();
  int step = -3;
  int highest = 0xFF00;
  if (entries > 0) {
    // The step grows with the list: 86 entries give 255, and from 87 on it is capped at 256, one
    // whole entry per unit of delta. A single entry would give 0 and is raised to 1.
    step = 3 * (entries - 1);
    if (step > 256) step = 256;
    if (step == 0) step = 1;
    highest = (entries - 1) * 256;
  }
  // Summed as int, so a result below 0 or above the last entry can be caught before it is stored
  // in the unsigned mPosition.
  const int position = int(mPosition) + int(SWORD(UWORD(step * delta)));
  if (position > highest) {
    mPosition = UWORD(highest);
  } else if (position < 0) {
    mPosition = 0;
    SetCurrentIndex(0);
  } else {
    mPosition = UWORD(position);
  }
  // Rounds to the nearest entry, with halves going up: 128 selects entry 1. After the branch for
  // negative positions this repeats index 0 and changes nothing.
  SetCurrentIndex(int(std::lround(double(mPosition) / 256.0)));
}
