#pragma once
// A text parameter of the unit for Qt and QML. The driver owns one cStringNetObject with a
// single parameter (4096: the text and a NUL); a text set here is sent at once to every
// linked object, a text from the unit replaces the value. Texts travel as UTF-8.
#include <QMutex>
#include <QObject>
#include <QString>

#include "NetObject.h"

class cStringNetObject : public QObject, public cNetObject {
  Q_OBJECT

 public:
  static const VX_NET_DATA_SCALE STRING_VALUE = PARAMETER_BASE;

  // Registers under name: create it under the registry lock.
  explicit cStringNetObject(const char* name);
  ~cStringNetObject() override;

  // Stores text and, when it differs from the stored one, informs every linked object.
  void SetString(const QString& text);
  QString String() const;

  void EntrypointMessage(cVIDurMessage& message) override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  // The text of a 4096 payload: up to its first NUL, or the whole payload without one.
  static QString TextOfPayload(const UBYTE* bytes, VX_NET_DATA_SCALE length);

 signals:
  void StringChanged(QString String);

 private:
  mutable QMutex mStringLock;
  QString mString;
};

class cQtSignalSlotStringDriver : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString netObjectName READ netObjectName WRITE setNetObjectName)
  Q_PROPERTY(QString value READ value WRITE SetValue NOTIFY ValueChanged)

 public:
  explicit cQtSignalSlotStringDriver(const char* netObjectName = nullptr);
  ~cQtSignalSlotStringDriver() override;

  QString netObjectName() const;
  void setNetObjectName(const QString& name);
  QString value() const { return mValue; }
  cStringNetObject* NetObject() const { return mNetObject; }

 public slots:
  void SetValue(QString Value);

 signals:
  void ValueChanged();

 private slots:
  void SetValueFromNetwork(QString Value);

 private:
  void DeleteNetObject();

  QString mValue;
  cStringNetObject* mNetObject = nullptr;
};
