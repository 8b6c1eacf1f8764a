#pragma once
// List model of QObject items for QML: one row per item, one role per property of the
// item class, and a script API (count, get, append, remove, move ...).
// GUI thread only.
#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QJSEngine>
#include <QJSValue>
#include <QList>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <unordered_map>

class QQmlObjectListModelBase;

// Carries the notify signals of one item to its model. One per item in the model; deleting
// it drops the item's connections.
class QQmlObjectListModelItemLink : public QObject {
  Q_OBJECT

 public:
  QQmlObjectListModelItemLink(QObject* item, QQmlObjectListModelBase* model);

  // Connects the item's notify signals of these (item class) signal indexes to this link.
  template <class tSignalIndexes>
  void Connect(const tSignalIndexes& signalIndexes) {
    const QMetaObject* itemMeta = mItem->metaObject();
    for (auto it = signalIndexes.constBegin(); it != signalIndexes.constEnd(); ++it)
      connect(mItem, itemMeta->method(it.key()), this, Slot());
  }

 private slots:
  void onItemPropertyChanged();

 private:
  static const QMetaMethod& Slot();

  QObject* mItem;
  QQmlObjectListModelBase* mModel;
};

class QQmlObjectListModelBase : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  explicit QQmlObjectListModelBase(QObject* parent = nullptr) : QAbstractListModel(parent) {}

 public slots:
  virtual int size() const = 0;
  virtual int count() const = 0;
  virtual bool isEmpty() const = 0;
  virtual bool contains(QObject* item) const = 0;
  virtual int indexOf(QObject* item) const = 0;
  virtual int roleForName(const QByteArray& name) const = 0;
  virtual void clear() = 0;
  virtual void append(QObject* item) = 0;
  virtual void prepend(QObject* item) = 0;
  virtual void insert(int idx, QObject* item) = 0;
  virtual void move(int idx, int pos) = 0;
  virtual void remove(QObject* item) = 0;
  virtual void remove(int idx) = 0;
  virtual QObject* get(int idx) const = 0;
  virtual QObject* get(const QString& uid) const = 0;
  virtual QObject* getFirst() const = 0;
  virtual QObject* getLast() const = 0;
  virtual QVariantList toVarArray() const = 0;
  virtual void map(QJSValue Function) = 0;

 signals:
  void countChanged();

 protected:
  friend class QQmlObjectListModelItemLink;

  // A notify signal of an item in the model was emitted.
  virtual void ItemPropertyChanged(QObject* item, int signalIndex) = 0;

  // Names no property may take as a role.
  static const QSet<QByteArray>& ReservedRoleNames();
  // Writes the warning for a refused property name.
  static void WarnReservedRoleName(const QByteArray& propertyName, const QString& classText);
};

template <class T>
class QQmlObjectListModel : public QQmlObjectListModelBase {
 public:
  explicit QQmlObjectListModel(QObject* parent = nullptr, const QByteArray& displayRole = QByteArray(),
                               const QByteArray& uidRole = QByteArray())
      : QQmlObjectListModelBase(parent),
        mCount(0),
        mUidRoleName(uidRole),
        mDisplayRoleName(displayRole),
        mMetaObject(T::staticMetaObject) {
    static const QString classText =
        QStringLiteral("QQmlObjectListModel<") + QString::fromLatin1(T::staticMetaObject.className()) + QLatin1Char('>');
    const QSet<QByteArray>& reserved = ReservedRoleNames();
    if (!mDisplayRoleName.isEmpty()) mRoles.insert(Qt::DisplayRole, QByteArrayLiteral("display"));
    mRoles.insert(BASE_ROLE, QByteArrayLiteral("qtObject"));
    const int propertyCount = mMetaObject.propertyCount();
    for (int index = 0; index < propertyCount; ++index) {
      const int role = BASE_ROLE + 1 + index;
      const QMetaProperty property = mMetaObject.property(index);
      const QByteArray name(property.name());
      if (reserved.contains(name)) {
        WarnReservedRoleName(name, classText);
        continue;
      }
      mRoles.insert(role, name);
      if (property.hasNotifySignal()) mSignalIndexToRole.insert(property.notifySignalIndex(), role);
    }
  }

  // QAbstractItemModel
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    Q_UNUSED(parent);
    return mItems.size();
  }

  QVariant data(const QModelIndex& index, int role) const override {
    T* item = At(index.row());
    const QByteArray name = RoleName(role);
    if (item == nullptr || name.isEmpty()) return QVariant();
    if (role == BASE_ROLE) return QVariant::fromValue(static_cast<QObject*>(item));
    return item->property(name.constData());
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    T* item = At(index.row());
    const QByteArray name = RoleName(role);
    if (item == nullptr || role == BASE_ROLE || name.isEmpty()) return false;
    return item->setProperty(name.constData(), value);
  }

  QHash<int, QByteArray> roleNames() const override { return mRoles; }

  // Script API
  int size() const override { return mCount; }
  int count() const override { return mCount; }
  bool isEmpty() const override { return mItems.isEmpty(); }
  bool contains(QObject* item) const override {
    T* typed = qobject_cast<T*>(item);
    return typed != nullptr && mItems.contains(typed);
  }
  int indexOf(QObject* item) const override {
    T* typed = qobject_cast<T*>(item);
    return typed ? int(mItems.indexOf(typed)) : -1;
  }
  int roleForName(const QByteArray& name) const override {
    for (auto it = mRoles.constBegin(); it != mRoles.constEnd(); ++it)
      if (it.value() == name) return it.key();
    return -1;
  }

  void clear() override {
    if (mItems.isEmpty()) return;
    beginRemoveRows(QModelIndex(), 0, int(mItems.size()) - 1);
    const QList<T*> items = mItems;
    for (T* item : items) LetGo(item);
    mItems.clear();
    endRemoveRows();
    UpdateCount();
  }

  void append(QObject* item) override {
    if (T* typed = qobject_cast<T*>(item)) append(typed);
  }
  void prepend(QObject* item) override {
    if (T* typed = qobject_cast<T*>(item)) InsertAt(0, typed);
  }
  void insert(int idx, QObject* item) override {
    T* typed = qobject_cast<T*>(item);
    if (typed == nullptr || idx < 0 || idx > mItems.size()) return;
    InsertAt(idx, typed);
  }

  void move(int idx, int pos) override {
    const int length = int(mItems.size());
    if (idx == pos || idx + 1 == pos) return;
    if (idx < 0 || idx >= length || pos < 0 || pos > length) return;
    beginMoveRows(QModelIndex(), idx, idx, QModelIndex(), pos);
    mItems.move(idx, idx < pos ? pos - 1 : pos);
    endMoveRows();
  }

  void remove(QObject* item) override {
    if (T* typed = qobject_cast<T*>(item)) remove(typed);
  }
  void remove(int idx) override {
    if (idx < 0 || idx >= mItems.size()) return;
    beginRemoveRows(QModelIndex(), idx, idx);
    T* item = mItems.takeAt(idx);
    LetGo(item);
    endRemoveRows();
    UpdateCount();
  }

  QObject* get(int idx) const override { return At(idx); }
  QObject* get(const QString& uid) const override { return mUidIndex.value(uid, nullptr); }
  QObject* getFirst() const override { return mItems.isEmpty() ? nullptr : mItems.first(); }
  QObject* getLast() const override { return mItems.isEmpty() ? nullptr : mItems.last(); }

  QVariantList toVarArray() const override {
    QVariantList list;
    list.reserve(mItems.size());
    for (T* item : mItems) list.append(QVariant::fromValue(item));
    return list;
  }

  void map(QJSValue Function) override {
    QJSEngine* engine = qjsEngine(this);
    if (engine == nullptr || !Function.isCallable()) return;
    const QList<T*> items = mItems;
    for (T* item : items) Function.call(QJSValueList{engine->newQObject(item)});
  }

  // Typed members for the program's own code.
  void append(T* item) { InsertAt(int(mItems.size()), item); }

  void append(const QList<T*>& items) {
    if (items.isEmpty()) return;
    const int first = int(mItems.size());
    beginInsertRows(QModelIndex(), first, first + int(items.size()) - 1);
    mItems.reserve(mItems.size() + items.size());
    for (T* item : items) mItems.append(item);
    for (T* item : items)
      if (item) TakeIn(item);
    endInsertRows();
    UpdateCount();
  }

  void remove(T* item) {
    if (item == nullptr) return;
    remove(int(mItems.indexOf(item)));
  }

  T* at(int idx) const { return At(idx); }
  const QList<T*>& toList() const { return mItems; }

 protected:
  void ItemPropertyChanged(QObject* source, int signalIndex) override {
    T* item = static_cast<T*>(source);
    const int row = int(mItems.indexOf(item));
    const int role = mSignalIndexToRole.value(signalIndex, -1);
    if (row >= 0 && role >= 0) {
      QVector<int> roles{role};
      if (!mDisplayRoleName.isEmpty() && mRoles.value(role) == mDisplayRoleName) roles.append(Qt::DisplayRole);
      const QModelIndex changed = index(row, 0);
      emit dataChanged(changed, changed, roles);
    }
    if (!mUidRoleName.isEmpty() && role >= 0 && mRoles.value(role) == mUidRoleName) IndexUid(item);
  }

 private:
  static constexpr int BASE_ROLE = Qt::UserRole;  // 256, "qtObject"

  T* At(int idx) const { return (idx >= 0 && idx < mItems.size()) ? mItems.at(idx) : nullptr; }

  QByteArray RoleName(int role) const {
    if (role == Qt::DisplayRole) return mDisplayRoleName;
    return mRoles.value(role);
  }

  void InsertAt(int idx, T* item) {
    beginInsertRows(QModelIndex(), idx, idx);
    mItems.insert(idx, item);
    if (item) TakeIn(item);
    endInsertRows();
    UpdateCount();
  }

  void TakeIn(T* item) {
    if (item->parent() == nullptr) item->setParent(this);
    std::unique_ptr<QQmlObjectListModelItemLink>& link = mLinks[item];
    if (!link) {
      link.reset(new QQmlObjectListModelItemLink(item, this));
      link->Connect(mSignalIndexToRole);
    }
    if (!mUidRoleName.isEmpty()) IndexUid(item);
  }

  void LetGo(T* item) {
    if (item == nullptr) return;
    disconnect(this, nullptr, item, nullptr);
    disconnect(item, nullptr, this, nullptr);
    mLinks.erase(item);
    if (!mUidRoleName.isEmpty()) UnindexUid(item);
    if (item->parent() == this) item->deleteLater();
  }

  void IndexUid(T* item) {
    UnindexUid(item);
    const QString uid = item->property(mUidRoleName.constData()).toString();
    if (!uid.isEmpty()) mUidIndex.insert(uid, item);
  }

  void UnindexUid(T* item) {
    for (auto it = mUidIndex.begin(); it != mUidIndex.end(); ++it) {
      if (it.value() == item) {
        mUidIndex.erase(it);
        return;
      }
    }
  }

  void UpdateCount() {
    if (mCount == mItems.size()) return;
    mCount = int(mItems.size());
    emit countChanged();
  }

  int mCount;
  QByteArray mUidRoleName;
  QByteArray mDisplayRoleName;
  QMetaObject mMetaObject;
  QHash<int, QByteArray> mRoles;
  QHash<int, int> mSignalIndexToRole;
  QList<T*> mItems;
  QHash<QString, T*> mUidIndex;
  // Declared last so the links go before the items the model owns.
  std::unordered_map<T*, std::unique_ptr<QQmlObjectListModelItemLink>> mLinks;
};
