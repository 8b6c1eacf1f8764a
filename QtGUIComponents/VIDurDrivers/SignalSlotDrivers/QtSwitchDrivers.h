/*
 * Declares Qt objects that put a unit switch behind properties, signals and slots, as a bool, an
 * int, both at once or a choice from a list. Each class joins QObject with cSwitchBaseDriver and
 * overrides its ReadSwitch and WriteSwitch, which work on one atomic byte shared with the GUI
 * setters. A driver without a name has no switch object yet but still stores what is set. The next
 * poll then picks up that byte once an object is created.
 */
#pragma once
// Switch drivers for QML and the backends: each owns one cSwitchObject under the name it
// is given. Values from the unit arrive on the syscall thread (WriteSwitch); values set
// here are only stored and sent by the object's next poll (ReadSwitch).
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <atomic>

#include "SwitchObject.h"
#include "VIDurTypes.h"

// The switch object's name, or "" without one.
QString SwitchObjectName(const cSwitchBaseDriver& driver);

// An on/off switch that keeps the unit's raw byte. Changes from either side pass through
// WriteSwitch, which emits valueChanged, the property's notify signal, and then
// ValuePropertyChanged.
class cQtBooleanSwitchDriver : public QObject, public cSwitchBaseDriver {
  Q_OBJECT
  Q_PROPERTY(QString netObjectName READ netObjectName WRITE setNetObjectName NOTIFY netObjectNameChanged)
  Q_PROPERTY(bool value READ value WRITE setValue NOTIFY valueChanged)

 public:
  // switchReadPeriod counts polls, not time: with 50, SwitchRead is emitted on every 50th
  // ReadSwitch.
  explicit cQtBooleanSwitchDriver(const char* netObjectName = nullptr, UBYTE switchReadPeriod = 50, bool scan = true,
                                  QObject* parent = nullptr);
  // parent comes first and has no default, so a call without arguments still selects the
  // constructor above.
  cQtBooleanSwitchDriver(QObject* parent, const char* netObjectName = nullptr, UBYTE switchReadPeriod = 50,
                         bool scan = true);
  ~cQtBooleanSwitchDriver() override;

  QString netObjectName() const { return SwitchObjectName(*this); }
  // The property's WRITE function takes a single argument, hence this overload. A default for scan
  // in the other one would make such calls ambiguous.
  void setNetObjectName(const QString& name) { setNetObjectName(name, true); }
  void setNetObjectName(const QString& name, bool scan);
  void DeleteNetObject() { DestroyAudioObject(); }
  bool value() const;
  // The raw byte, which may be other than 0 or 1 when it came from the unit; value() reduces it to
  // a bool.
  UBYTE GetValue() const { return mValue; }

  void Link(const char* path, VX_NET_DATA_SCALE parameter, bool remove, bool sync, bool bidirect) override;
  void ReverseLink(const char* path, VX_NET_DATA_SCALE parameter, bool remove, bool sync, bool bidirect) override;
  UBYTE ReadSwitch() override;
  void WriteSwitch(UBYTE value) override;

 public slots:
  void setValue(bool Value);

 signals:
  void SwitchRead(int Value);
  void valueChanged(bool Value);
  void ValuePropertyChanged();
  void netObjectNameChanged();

 private:
  // Atomic because the GUI sets it while the syscall thread polls and writes it.
  std::atomic<UBYTE> mValue{0};
  UBYTE mSwitchReadPeriod;
  // Needs no atomic: only ReadSwitch uses it, so it stays with the polling thread.
  UBYTE mReadCounter = 0;
};

// A switch with a number from 0 to 255. integerValue and value are two names for the same byte and
// share one notify signal.
class cQtIntegerSwitchDriver : public QObject, public cSwitchBaseDriver {
  Q_OBJECT
  Q_PROPERTY(QString netObjectName READ netObjectName WRITE setNetObjectName NOTIFY netObjectNameChanged)
  Q_PROPERTY(int integerValue READ value WRITE setValue NOTIFY ValueChanged)
  Q_PROPERTY(int value READ value WRITE setValue NOTIFY ValueChanged)

 public:
  explicit cQtIntegerSwitchDriver(const char* netObjectName = nullptr, UBYTE switchReadPeriod = 50, bool scan = true,
                                  QObject* parent = nullptr);
  cQtIntegerSwitchDriver(QObject* parent, const char* netObjectName = nullptr, UBYTE switchReadPeriod = 50,
                         bool scan = true);
  ~cQtIntegerSwitchDriver() override;

  QString netObjectName() const { return SwitchObjectName(*this); }
  void setNetObjectName(const QString& name) { setNetObjectName(name, true); }
  void setNetObjectName(const QString& name, bool scan);
  void DeleteNetObject() { DestroyAudioObject(); }
  int value() const { return mValue; }

  UBYTE ReadSwitch() override;
  void WriteSwitch(UBYTE value) override;

 public slots:
  void setValue(int Value);
  // Forwards to setValue, so both spellings mask and emit alike.
  void SetValue(int Value) { setValue(Value); }

 signals:
  void SwitchRead(int Value);
  // Carries the int as it was given to setValue, which may lie outside a byte; value() returns
  // what was stored.
  void ValueChanged(int Value);
  void netObjectNameChanged();

 private:
  std::atomic<UBYTE> mValue{0};
  UBYTE mSwitchReadPeriod;
  UBYTE mReadCounter = 0;
};

// One byte seen both as a bool and as an int. ValueChanged reports changes from the unit only,
// while the property signals report changes from either side.
class cQtSignalSlotSwitchDriver : public QObject, public cSwitchBaseDriver {
  Q_OBJECT
  Q_PROPERTY(QString netObjectName READ netObjectName WRITE setNetObjectName NOTIFY netObjectNameChanged)
  Q_PROPERTY(bool value READ value WRITE setValue NOTIFY ValuePropertyChanged)
  Q_PROPERTY(int integerValue READ integerValue WRITE SetValue NOTIFY IntegerValuePropertyChanged)

 public:
  explicit cQtSignalSlotSwitchDriver(const char* netObjectName = nullptr, UBYTE switchReadPeriod = 50,
                                     bool scan = true);
  ~cQtSignalSlotSwitchDriver() override;

  QString netObjectName() const { return SwitchObjectName(*this); }
  void setNetObjectName(const QString& name) { setNetObjectName(name, true); }
  void setNetObjectName(const QString& name, bool scan);
  void DeleteNetObject() { DestroyAudioObject(); }
  bool value() const;
  int integerValue() const { return mValue; }

  UBYTE ReadSwitch() override;
  void WriteSwitch(UBYTE value) override;

 public slots:
  void SetValue(int Value);
  void setValue(bool Value);

 signals:
  void SwitchRead(int Value);
  // The two overloads are emitted together, int first. A connect by member pointer has to pick
  // one, for example with qOverload<int>.
  void ValueChanged(int Value);
  void ValueChanged(bool Value);
  void ValuePropertyChanged();
  // Emitted through the connection made in the constructor, right after ValuePropertyChanged.
  void IntegerValuePropertyChanged();
  void netObjectNameChanged();

 private:
  std::atomic<UBYTE> mValue{0};
  UBYTE mSwitchReadPeriod;
  UBYTE mReadCounter = 0;
};

// A list of choices, each standing for one unit value; deltas from the unit step
// through the list in 8.8 fixed point.
class cQtSignalSlotListBoxDriver : public QObject, public cSwitchBaseDriver {
  Q_OBJECT
  Q_PROPERTY(QString netObjectName READ netObjectName WRITE setNetObjectName NOTIFY netObjectNameChanged)
  Q_PROPERTY(int currentIndex READ currentIndex WRITE SetCurrentIndex NOTIFY CurrentIndexChanged)
  Q_PROPERTY(int Value READ Value WRITE SetValueProperty NOTIFY ValueChanged)

 public:
  // Each byte of values becomes one choice, in order. The first one is selected at once, before
  // the net object is created.
  cQtSignalSlotListBoxDriver(QObject* parent, const char* netObjectName, const QByteArray& values,
                             UBYTE switchReadPeriod = 50);
  ~cQtSignalSlotListBoxDriver() override;

  QString netObjectName() const { return SwitchObjectName(*this); }
  // Has no scan argument, unlike the other drivers: the list box creates its object with scan on.
  void setNetObjectName(const QString& name);
  void DeleteNetObject() { DestroyAudioObject(); }
  // Looked up from the stored byte on each call rather than kept, so it is -1 when the unit has
  // sent a value that is not in the list.
  int currentIndex() const;
  int Value() const { return mValue; }
  // The list position in 1/256 entries: 384 lies halfway between entries 1 and 2.
  UWORD Position() const { return mPosition; }
  // Empties the choices; the stored value stays.
  void ClearValues() { mValueTable.clear(); }

  UBYTE ReadSwitch() override;
  void WriteSwitch(UBYTE value) override;
  // A relative move from the unit. It ends in SetCurrentIndex, so a new entry is reported by
  // CurrentIndexChanged and not by ValueChanged.
  void WriteSwitchDelta(SWORD delta) override;

 public slots:
  void SetCurrentIndex(int Index);
  void SetValue(UBYTE Value);

 signals:
  void SwitchRead(int Value);
  void ValueChanged(int Value);
  void CurrentIndexChanged();
  void netObjectNameChanged();

 private:
  // Cuts the int to its low byte before the lookup: 300 is looked up as 44, and ignored if 44 is
  // not in the list.
  void SetValueProperty(int value) { SetValue(UBYTE(value)); }
  int IndexOf(UBYTE value) const;

  std::atomic<UBYTE> mValue{0};
  // Index to unit byte. The indexes are unique but the bytes need not be; the way back from a byte
  // is a linear search.
  QMap<int, UBYTE> mValueTable;
  // Follows the stored byte but may run ahead by part of an entry while deltas add up. A change of
  // entry through the index or the value resets it to a whole multiple of 256.
  std::atomic<UWORD> mPosition{0};
  UBYTE mSwitchReadPeriod;
  UBYTE mReadCounter = 0;
};
