#pragma once
// Handles asked for by key: a unit object (its contract), a row of it and a channel. Each
// unit object (one per channel for a per-channel object) gets one hub, made on the first
// request and linked to the unit's object then (an object that links late: when Link
// asks); the handles are that hub's, so the unit
// confirms every set and a control shows `pending` until it has. QML asks through the
// `Handle` element (cHandleKey), page models through cUnitMirror::Handle.
#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <map>
#include <memory>
#include <set>

#include "HandleRow.h"
#include "ParamHandle.h"
#include "UnitObjectContract.h"

class cMirrorParts;
class cParamHub;
class cUnitNaming;

namespace nKeyedHandles {
// The handle row of entry (first, second) of a contract row; false for a row no handle
// shows (a 32-bit value).
bool RowOf(const sParameterRow& row, int first, int second, sHandleRow& handleRow);
// The same for a row as the contract gives it (a level off at its minimum).
bool RowOf(const sContractRow& row, int first, int second, sHandleRow& handleRow);
// The contract of every unit object pages ask for by key; null for another key.
const sObjectContract* Contract(const QString& key);
// The handle of a contract's row on a hub of the caller's own (one that follows the object
// of the moment, such as the socket a channel's source comes through); null for a row the
// contract lacks or whose handle has another face than T.
// A record row takes bytes as the length it starts with.
cParamHandle* HandleOn(cParamHub& hub, const sObjectContract& object, const char* row, int first = 0, int bytes = 0);
template <class T>
T* DriverOn(cParamHub& hub, const sObjectContract& object, const char* row, int first = 0, int bytes = 0) {
  return qobject_cast<T*>(HandleOn(hub, object, row, first, bytes));
}
// Entry (first, second) of a row of two indices (a crosspoint, a channel's membership of
// a group).
cParamHandle* HandleAt(cParamHub& hub, const sObjectContract& object, const char* row, int first, int second);
template <class T>
T* DriverAt(cParamHub& hub, const sObjectContract& object, const char* row, int first, int second) {
  return qobject_cast<T*>(HandleAt(hub, object, row, first, second));
}
}  // namespace nKeyedHandles

class cKeyedHandles {
 public:
  explicit cKeyedHandles(const cUnitNaming& naming);
  ~cKeyedHandles();
  cKeyedHandles(const cKeyedHandles&) = delete;
  cKeyedHandles& operator=(const cKeyedHandles&) = delete;

  // GUI thread, with or without the registry lock. channel (from 0) picks a per-channel
  // object, second the entry of its row; for an object of the whole unit channel picks
  // the entry. Null (traced) for a row the contract lacks, an entry out of range, or a
  // row that already has a handle of another type.
  cParamHandle* Handle(const sObjectContract& object, const char* row, int channel = -1, int second = 0);
  // The hub of that object and channel, made on demand; null for an adopted object's
  // hub while none is adopted.
  cParamHub* Hub(const sObjectContract& object, int channel);
  // The hub of a late-linking object joins the unit's object, or leaves it (link false);
  // keep leaves the links it has and makes them again. Takes the registry lock.
  void Link(const sObjectContract& object, int channel, bool link = true, bool keep = false);
  // A hub of an object of the whole unit that a mirror row made and owns answers for the
  // object's keys until Forget (the row going). No hub is made for that object by key.
  void Adopt(const sObjectContract& object, cParamHub* hub);
  void Forget(const sObjectContract& object);
  int HubCount() const { return int(mHubs.size()); }
  // Every hub leaves the network; their handles go with the event loop. Takes the
  // registry lock.
  void Release();

 private:
  const cUnitNaming& mNaming;
  std::map<QByteArray, cParamHub*> mHubs;
  std::set<const sObjectContract*> mAdopted;
  std::unique_ptr<cMirrorParts> mParts;
};

// QML: Handle { unit: page.unit; object: "playback"; row: "splitMono"; channel: 3 }.
// `param` is the unit object's handle while the unit's mirror is built, an inert handle of
// the row (or, for an unknown key, an inert switch) otherwise: never null.
class cHandleKey : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_NAMED_ELEMENT(Handle)
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QObject* unit READ unit WRITE setUnit NOTIFY keyChanged)
  Q_PROPERTY(QString object READ object WRITE setObject NOTIFY keyChanged)
  Q_PROPERTY(QString row READ row WRITE setRow NOTIFY keyChanged)
  Q_PROPERTY(int channel READ channel WRITE setChannel NOTIFY keyChanged)
  Q_PROPERTY(int second READ second WRITE setSecond NOTIFY keyChanged)
  Q_PROPERTY(cParamHandle* param READ param NOTIFY paramChanged)

 public:
  explicit cHandleKey(QObject* parent = nullptr);
  ~cHandleKey() override;

  QObject* unit() const { return mUnit; }
  void setUnit(QObject* unit);
  QString object() const { return mObject; }
  void setObject(const QString& object);
  QString row() const { return mRow; }
  void setRow(const QString& row);
  int channel() const { return mChannel; }
  void setChannel(int channel);
  int second() const { return mSecond; }
  void setSecond(int second);
  cParamHandle* param() const;

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void keyChanged();
  void paramChanged();

 private slots:
  void Resolve();

 private:
  void Watch(QObject* mirror);

  QPointer<QObject> mUnit;
  QPointer<QObject> mWatched;
  QString mObject;
  QString mRow;
  int mChannel = -1;
  int mSecond = 0;
  bool mComplete = false;
  QPointer<cParamHandle> mHandle;
  cParamHandle* mInert = nullptr;
};
