/*
 * Declares the hub and a driver class for each kind of parameter. A driver knows its hub and its
 * index there; a change made on the PC is marked by that index through QueueParamForSend and
 * leaves at a later tick. In the other direction EntrypointMessage receives, a FromNW signal
 * carries index and value across, and the matching slot leads to the driver's NetworkUpdate.
 * Drivers come from the hub's factories, and the hub keeps them in tables by index.
 */
#pragma once
// The PC's mirror of the parameters of one unit object: a network object linked
// parameter by parameter to the unit object, with a typed driver per parameter that
// QML binds to. Changes are sent once per action tick; values from the unit reach the
// drivers on the GUI thread.
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <vector>

#include "NetObject.h"
#include "SystemBuilder.h"
#include "VIDurMessage.h"

// Told of every parameter message any hub receives (connection progress).
class cParamHubUpdateCallback {
 public:
  virtual ~cParamHubUpdateCallback() = default;
  virtual void ParameterUpdated() = 0;
};
// Set and cleared under the registry lock.
extern cParamHubUpdateCallback* gParamHubUpdateCallback;

// Says which driver class a plain QObject pointer in the hub's table has, so it can be cast back
// to the right one.
enum eParamHubDriverType {
  PARAM_HUB_DRIVER_NONE = 0,
  PARAM_HUB_DRIVER_BOOL = 1,
  PARAM_HUB_DRIVER_CC = 2,
  PARAM_HUB_DRIVER_UBYTE = 3,
  PARAM_HUB_DRIVER_SWORD = 4,
  PARAM_HUB_DRIVER_MULTIVAL = 5,
  PARAM_HUB_DRIVER_STRING = 6,
  PARAM_HUB_DRIVER_RANGE = 7,
};

class cParamHub;

// The inverted flag is given at construction and has no setter, so a parameter wanted in the other
// sense needs another driver.
class cParamHubBoolDriver : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool value READ value WRITE setValue NOTIFY valueChanged)
 public:
  cParamHubBoolDriver(cParamHub* hub, int index, bool inverted);
  bool value() const { return mValue; }
  void setValue(bool value);
  bool Inverted() const { return mInverted; }
  // Separate from setValue so that a value coming from the unit can be stored without being queued
  // to go back there. The other drivers have the same two ways in.
  void NetworkUpdate(bool value);
 signals:
  void valueChanged();

 private:
  cParamHub* mHub;
  int mIndex;
  bool mValue;
  bool mInverted;
};

// Declares no min or max, unlike the CC and SWORD drivers; the limits are those of the type
// itself.
class cParamHubUBYTEDriver : public QObject {
  Q_OBJECT
  Q_PROPERTY(UBYTE value READ value WRITE setValue NOTIFY valueChanged)
 public:
  cParamHubUBYTEDriver(cParamHub* hub, int index);
  UBYTE value() const { return mValue; }
  void setValue(UBYTE value);
  void NetworkUpdate(UBYTE value);
 signals:
  void valueChanged();

 private:
  cParamHub* mHub;
  int mIndex;
  UBYTE mValue;
};

class cParamHubStringDriver : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged)
 public:
  cParamHubStringDriver(cParamHub* hub, int index);
  QString value() const { return mValue; }
  void setValue(const QString& value);
  void NetworkUpdate(const QString& value);
 signals:
  void valueChanged();

 private:
  cParamHub* mHub;
  int mIndex;
  QString mValue;
};

// Holds one value in two forms, a float and a word, which share valueChanged and so must be kept
// in step. The properties valueUWORD and networkValue are two names for the same word.
class cParamHubCCDriver : public QObject {
  Q_OBJECT
  Q_PROPERTY(float value READ value WRITE setValue NOTIFY valueChanged)
  Q_PROPERTY(int valueUWORD READ valueUWORD WRITE setValueUWORD NOTIFY valueChanged)
  Q_PROPERTY(int networkValue READ valueUWORD WRITE setValueUWORD NOTIFY valueChanged)
  Q_PROPERTY(int min READ min NOTIFY rangeChanged)
  Q_PROPERTY(int max READ max NOTIFY rangeChanged)
  Q_PROPERTY(int range READ range NOTIFY rangeChanged)
  Q_PROPERTY(bool zeroAtMin READ zeroAtMin NOTIFY rangeChanged)
  Q_PROPERTY(bool zeroInfAtMax READ zeroInfAtMax CONSTANT)
 public:
  cParamHubCCDriver(cParamHub* hub, int index, UWORD min, UWORD max, bool zeroAtMin, bool zeroInfAtMax);
  float value() const { return mValue; }
  int valueUWORD() const { return mValueUWORD; }
  int min() const { return mMin; }
  int max() const { return mMax; }
  // Counts the steps between the limits and not the possible words: 0 to 74 gives 74, though there
  // are 75 words.
  int range() const { return int(mMax) - int(mMin); }
  bool zeroAtMin() const { return mZeroAtMin; }
  bool zeroInfAtMax() const { return mZeroInfAtMax; }
  void setValue(float value);
  // Takes an int, so the argument can lie outside min..max and even outside a UWORD.
  void setValueUWORD(int value);
  void NetworkUpdate(UWORD value);
 public slots:
  // The arguments match cParamHubRangeDriver::rangeChanged, so a range parameter can be connected
  // straight to this slot. The zeroInfAtMax flag is not among them and stays constant.
  void setRange(int Min, int Max, bool ZeroAtMin);
 signals:
  void valueChanged();
  void rangeChanged();

 private:
  // Fraction of a word inside the range, and the word a value beyond it becomes.
  void ClampWord(UWORD word);
  cParamHub* mHub;
  int mIndex;
  float mValue;
  UWORD mValueUWORD;
  UWORD mMin;
  UWORD mMax;
  float mSpan;
  bool mZeroAtMin;
  bool mZeroInfAtMax;
};

class cParamHubSWORDDriver : public QObject {
  Q_OBJECT
  Q_PROPERTY(float value READ value WRITE setValue NOTIFY valueChanged)
  Q_PROPERTY(int valueSWORD READ valueSWORD WRITE setValueSWORD NOTIFY valueChanged)
  Q_PROPERTY(int min READ min NOTIFY rangeChanged)
  Q_PROPERTY(int max READ max NOTIFY rangeChanged)
  Q_PROPERTY(int range READ range NOTIFY rangeChanged)
 public:
  cParamHubSWORDDriver(cParamHub* hub, int index, SWORD min, SWORD max);
  float value() const { return mValue; }
  int valueSWORD() const { return mValueSWORD; }
  int min() const { return mMin; }
  int max() const { return mMax; }
  // Widened to int because the difference need not fit an SWORD: -32768 to 32767 gives 65535.
  int range() const { return int(mMax) - int(mMin); }
  void setValue(float value);
  void setValueSWORD(int value);
  void NetworkUpdate(SWORD value);
 public slots:
  // Qt lets a slot take fewer arguments than the signal, so rangeChanged of a range driver fits
  // here too, without its last one.
  void setRange(int Min, int Max);
 signals:
  void valueChanged();
  void rangeChanged();

 private:
  void Store(int value);  // clamped into min..max, fraction with it
  cParamHub* mHub;
  int mIndex;
  SWORD mMin;
  SWORD mMax;
  SWORD mValueSWORD;
  float mSpan;
  float mValue;
};

// The properties have no WRITE, so QML can only read the limits. One signal covers all three
// values, which arrive together in NetworkUpdate.
class cParamHubRangeDriver : public QObject {
  Q_OBJECT
  Q_PROPERTY(UWORD min READ min NOTIFY rangeChanged)
  Q_PROPERTY(UWORD max READ max NOTIFY rangeChanged)
  Q_PROPERTY(bool zeroAtMin READ zeroAtMin NOTIFY rangeChanged)
 public:
  cParamHubRangeDriver(cParamHub* hub, int index);
  UWORD min() const { return mMin; }
  UWORD max() const { return mMax; }
  bool zeroAtMin() const { return mZeroAtMin; }
  void NetworkUpdate(UWORD min, UWORD max, bool zeroAtMin);
 signals:
  // Carries ints although the getters return UWORD, to suit the setRange slots.
  void rangeChanged(int Min, int Max, bool ZeroAtMin);

 private:
  cParamHub* mHub;
  int mIndex;
  UWORD mMin;
  UWORD mMax;
  bool mZeroAtMin;
};

// Holds the elements as ints whatever their size in the message; signedness and element bytes tell
// how to pack and unpack them.
class cParamHubMultiValDriver : public QObject {
  Q_OBJECT
  Q_PROPERTY(QList<int> value READ value WRITE setValue NOTIFY valueChanged)
 public:
  cParamHubMultiValDriver(cParamHub* hub, int index, bool isSigned, int elementBytes, int count, bool fixedSize);
  QList<int> value() const { return mValue; }
  void setValue(const QList<int>& value);
  void NetworkUpdate(const QList<int>& value);
  bool IsSigned() const { return mSigned; }
  int ElementBytes() const { return mElementBytes; }
  bool FixedSize() const { return mFixedSize; }
  // Read on the syscall thread to decode a received list.
  int Count() const { return mCount.load(); }
 signals:
  void valueChanged();

 private:
  cParamHub* mHub;
  int mIndex;
  QList<int> mValue;
  bool mSigned;
  int mElementBytes;
  bool mFixedSize;
  // Atomic because the syscall thread reads it while the GUI thread may be storing a new count.
  std::atomic<int> mCount;
};

// QObject must stay the first base, as moc requires under multiple inheritance.
class cParamHub : public QObject, public cNetObject {
  Q_OBJECT
 public:
  // Under or outside the registry lock; remotePath null or empty leaves it unlinked.
  cParamHub(const char* localName, const char* remotePath, int numberOfParameters);
  ~cParamHub() override;

  static const char* DriverTypeName(int type);

  // Leaves the network now; drivers and hub are deleted later. No unlinks are sent.
  void DeleteHub();

  // Factories: id is the parameter's method number. Null on a bad id or another type.
  cParamHubBoolDriver* BoolDriverForParam(int id, bool inverted = false);
  cParamHubCCDriver* CCDriverForParam(int id, UWORD min, UWORD max, bool zeroAtMin, bool zeroInfAtMax);
  cParamHubCCDriver* CCDriverForParam(int id, UWORD min, UWORD max, bool zeroAtMin) {
    return CCDriverForParam(id, min, max, zeroAtMin, false);
  }
  // Words 0 to 74 put the centre at 37, and neither end is flagged as a zero.
  cParamHubCCDriver* BalanceDriverForParam(int id) { return CCDriverForParam(id, 0, 74, false, false); }
  cParamHubUBYTEDriver* UBYTEDriverForParam(int id);
  cParamHubSWORDDriver* SWORDDriverForParam(int id, SWORD min, SWORD max);
  // The list factories below all end here and share PARAM_HUB_DRIVER_MULTIVAL, so the type tag
  // alone does not tell signed words from unsigned bytes.
  cParamHubMultiValDriver* MultiValDriverForParam(int id, bool isSigned, int elementBytes, int count, bool fixedSize);
  cParamHubMultiValDriver* UBYTEListDriverForParam(int id, int count) {
    return MultiValDriverForParam(id, false, 1, count, false);
  }
  cParamHubMultiValDriver* SWORDListDriverForParam(int id, int count) {
    return MultiValDriverForParam(id, true, 2, count, false);
  }
  // Differs from UBYTEListDriverForParam only in the fixedSize flag.
  cParamHubMultiValDriver* FixedUBYTEListDriverForParam(int id, int count) {
    return MultiValDriverForParam(id, false, 1, count, true);
  }
  cParamHubStringDriver* StringDriverForParam(int id);
  cParamHubRangeDriver* RangeDriverForParam(int id);

  void LinkToObject(const char* remotePath, bool keep = false);
  void LinkParam(int id);
  void RemoveDriverForParam(int id);
  void SetParamLinkFlags(int id, UBYTE sync);
  bool IsLinked() const { return mLinked; }
  int ParameterCount() const { return mParameterCount; }
  // Takes an index into the hub's tables, not the method number that the factories take as id.
  // Check DriverType before casting the result.
  QObject* Driver(int index) const;
  int DriverType(int index) const;

  // Marks index for sending at the next action tick (GUI thread).
  void QueueParamForSend(int index);
  // Takes the text itself, whereas QueueParamForSend takes only an index.
  void SendStringParam(int index, const QString& text);
  // id 0: any parameter message.
  void RequestFirstMessageNotification(UWORD id);

  // Received lists are decoded on the syscall thread, so this must not touch the drivers directly;
  // the signals below take the values to the GUI thread.
  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;

 signals:
  // These signals name an index and not a driver, so a slot that runs late can look the driver up
  // again and is not left with a stale pointer.
  void setValueForBoolFromNWSignal(int HubIndex, bool Value);
  void setValueForCCFromNWSignal(int CCHubIndex, UWORD Value);
  void setValueForUBYTEFromNWSignal(int HubIndex, UBYTE Value);
  void setValueForSWORDFromNWSignal(int HubIndex, SWORD Value);
  void setValueForMultiValFromNWSignal(int HubIndex, QList<int> Value);
  void setValueForStringFromNWSignal(int HubIndex, QString Value);
  // The slot receives the last argument as ZeroAtMin.
  void setValueForRangeFromNWSignal(int HubIndex, UWORD Min, UWORD Max, bool IsLevelType);
  void actionTickSignal();
  void firstMessageReceivedSignal();
  void firstMessageReceivedInternalSignal();

 public slots:
  void setValueForBoolFromNWSlot(int HubIndex, bool Value);
  void setValueForCCFromNWSlot(int CCHubIndex, UWORD Value);
  void setValueForUBYTEFromNWSlot(int HubIndex, UBYTE Value);
  void setValueForSWORDFromNWSlot(int HubIndex, SWORD Value);
  void setValueForMultiValFromNWSlot(int HubIndex, QList<int> Value);
  void setValueForStringFromNWSlot(int HubIndex, QString Value);
  void setValueForRangeFromNWSlot(int HubIndex, UWORD Min, UWORD Max, bool ZeroAtMin);
  void actionTickSlot();
  void firstMessageReceivedInternalSlot();

 private:
  // Index of a factory's id with the common checks; -1 after a trace when refused.
  int FactoryIndex(int id, int type, bool multiVal = false);
  void Store(int index, QObject* driver, int type);
  void IssueLinkCommand(int index, bool remove);
  void SendParam(int index);
  template <class T>
  T* DriverAt(int index, int type) const;

  // Entry i here belongs with entry i of mDriverTypes; Store takes driver and type together so the
  // two cannot drift apart.
  std::vector<QObject*> mDrivers;
  std::vector<int> mDriverTypes;
  int mParameterCount;
  bool mLinked;
  sParameterLinkingCommand mLinkCommand;
  // Atomic, unlike the bits and the queue, so another thread can ask whether anything waits
  // without touching those.
  std::atomic<bool> mPending;
  // A bit tells that its index is already in mPendingQueue: index 5 changed three times between
  // two ticks needs only one entry. Neighbouring bits of a vector<bool> share storage, so they
  // must not be written from different threads unguarded.
  std::vector<bool> mPendingBits;
  std::vector<int> mPendingQueue;
  std::vector<UBYTE> mSyncBytes;
  bool mFirstMessageArmed;
  UWORD mFirstMessageMethod;
  bool mFirstMessageConnected;
  cVIDurMessage mSendMessage;
};
