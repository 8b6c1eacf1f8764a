/*
 * Ties QML properties to the virtual interface of a controller net object, with mValue as the
 * meeting point. QML writes through the slots and the net object through the Write overrides; both
 * change mValue and raise the same signals. The value is kept only in network units, and the float
 * is computed from it on each read. The limits and the span belong to the base class.
 */
#pragma once
// A 16-bit unit parameter with a minimum and a maximum, seen by QML as a float from 0 to
// 1 and as the network value. Owns one cContinuousControllerWithDelta; values set here
// are stored and sent by the object's next tick.
#include <QObject>
#include <QString>
#include <atomic>

#include "ContinuousController.h"
#include "VIDurTypes.h"

// QObject has to stay the first base, as moc requires. The network_value and networkValue
// properties are two names for the same accessors.
class cQtSignalSlotContinuousControllerDriver : public QObject, public cContinuousControllerWithDeltaDriver {
  Q_OBJECT
  Q_PROPERTY(QString netObjectName READ netObjectName WRITE setNetObjectName NOTIFY NetObjectNameChanged)
  Q_PROPERTY(float value READ value WRITE SetValue NOTIFY ValuePropertyChanged)
  Q_PROPERTY(int network_value READ networkValue WRITE SetNetworkValue NOTIFY ValuePropertyChanged)
  Q_PROPERTY(int networkValue READ networkValue WRITE SetNetworkValue NOTIFY ValuePropertyChanged)
  Q_PROPERTY(int range READ range NOTIFY rangeChanged)
  Q_PROPERTY(int min READ min NOTIFY rangeChanged)
  Q_PROPERTY(int max READ max NOTIFY rangeChanged)

 public:
  // Without a name no net object is made; setting the netObjectName property later makes it.
  explicit cQtSignalSlotContinuousControllerDriver(const char* netObjectName = nullptr, UWORD minimum = 0,
                                                   UWORD maximum = 0xFFFF, bool levelType = false,
                                                   UBYTE controllerReadPeriod = 50, QObject* parent = nullptr);
  cQtSignalSlotContinuousControllerDriver(QObject* parent, const char* netObjectName = nullptr, UWORD minimum = 0,
                                          UWORD maximum = 0xFFFF, bool levelType = false,
                                          UBYTE controllerReadPeriod = 50);
  ~cQtSignalSlotContinuousControllerDriver() override;

  QString netObjectName() const;
  void setNetObjectName(const QString& name);
  void DeleteNetObject() { DestroyAudioObject(); }
  float value() const { return GetFloatForUWORD(mValue); }
  int networkValue() const { return mValue; }
  int range() const { return mSpan; }
  int min() const { return mMinimum; }
  int max() const { return mMaximum; }

  Q_INVOKABLE void setRange(UWORD Min, UWORD Max, bool LevelType);
  Q_INVOKABLE void setValue(float value) { SetValue(value); }
  // Expects 0 to 65535: the cast keeps the low 16 bits, so 65536 would be read as 0.
  Q_INVOKABLE float valueFromNetworkValue(int NetworkValue) const { return GetFloatForUWORD(UWORD(NetworkValue)); }

  // This driver reports neither touch nor deltas; what it gives the net object is the absolute
  // value.
  UBYTE ReadControllerTouched() override { return 0; }
  UWORD ReadControllerValue() override;
  SWORD ReadControllerDelta() override { return 0; }
  void WriteControllerValue(UWORD value) override;
  void WriteControllerDelta(SWORD delta) override;
  void WriteControllerRange(UWORD minimum, UWORD maximum, bool levelType) override;
  void LinkRange(const char* path, VX_NET_DATA_SCALE parameter, bool remove) override;
  void Link(const char* path, VX_NET_DATA_SCALE parameter, bool remove, bool bidirect) override;
  void ReverseLinkRange(const char* path, VX_NET_DATA_SCALE parameter, bool remove) override;
  void ReverseLink(const char* path, VX_NET_DATA_SCALE parameter, bool remove, bool bidirect) override;

 public slots:
  void SetNetworkValue(int Value);
  void setNetworkValue(int Value) { SetNetworkValue(Value); }
  void SetValue(float Value);
  // Accepted without effect, so that connections and calls to these two slots work with this
  // driver.
  void requstDisplayAsConnectedToExternalControl() {}
  void requstDisplayAsDisconnectedFromExternalControl() {}

 signals:
  void ControllerValueRead(int Value);
  // The int overload carries the network value, the float one the converted value. A connect by
  // function pointer has to pick one with qOverload.
  void ValueChanged(int Value);
  void ValueChanged(float Value);
  void ValuePropertyChanged();
  void NetObjectNameChanged();
  void rangeChanged();

 private:
  void StoreAndTell(UWORD value);

  // Atomic, so a read on one thread gets a whole value while another thread writes.
  std::atomic<UWORD> mValue;
  // Number of reads of the value for one ControllerValueRead signal.
  UBYTE mControllerReadPeriod;
  UBYTE mReadCounter = 0;
  // Fine-mode delta units not yet used, with the sign of their direction. Its size stays below the
  // divisor, so it is 9 at most.
  SWORD mDeltaRemainder = 0;
};
