#include "QQmlVariantListModel.h"

QQmlVariantListModel::QQmlVariantListModel(QObject* parent) : QAbstractListModel(parent) {
  mRoles.insert(VARIANT_ROLE, QByteArrayLiteral("qtVariant"));
}

QQmlVariantListModel::~QQmlVariantListModel() { clear(); }

int QQmlVariantListModel::rowCount(const QModelIndex&) const { return int(mItems.size()); }

QVariant QQmlVariantListModel::data(const QModelIndex& index, int role) const {
  if (role != VARIANT_ROLE || !InRange(index.row())) return QVariant();
  return mItems.at(index.row());
}

bool QQmlVariantListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != VARIANT_ROLE || !InRange(index.row())) return false;
  mItems[index.row()] = value;
  emit dataChanged(index, index, {VARIANT_ROLE});
  return true;
}

QHash<int, QByteArray> QQmlVariantListModel::roleNames() const { return mRoles; }

void QQmlVariantListModel::UpdateCounter() {
  if (mCount == int(mItems.size())) return;
  mCount = int(mItems.size());
  emit countChanged(mCount);
}

void QQmlVariantListModel::clear() {
  if (mItems.isEmpty()) return;
  beginRemoveRows(QModelIndex(), 0, int(mItems.size()) - 1);
  mItems.clear();
  endRemoveRows();
  UpdateCounter();
}

int QQmlVariantListModel::count() const { return int(mItems.size()); }

bool QQmlVariantListModel::isEmpty() const { return mItems.isEmpty(); }

void QQmlVariantListModel::append(const QVariant& item) { insert(int(mItems.size()), item); }

void QQmlVariantListModel::prepend(const QVariant& item) { insert(0, item); }

void QQmlVariantListModel::insert(int idx, const QVariant& item) {
  if (idx < 0 || idx > mItems.size()) return;
  beginInsertRows(QModelIndex(), idx, idx);
  mItems.insert(idx, item);
  endInsertRows();
  UpdateCounter();
}

void QQmlVariantListModel::appendList(const QVariantList& itemList) { insertList(int(mItems.size()), itemList); }

void QQmlVariantListModel::prependList(const QVariantList& itemList) {
  if (itemList.isEmpty()) return;
  beginInsertRows(QModelIndex(), 0, int(itemList.size()) - 1);
  for (const QVariant& item : itemList) mItems.prepend(item);
  endInsertRows();
  UpdateCounter();
}

void QQmlVariantListModel::insertList(int idx, const QVariantList& itemList) {
  if (itemList.isEmpty() || idx < 0 || idx > mItems.size()) return;
  beginInsertRows(QModelIndex(), idx, idx + int(itemList.size()) - 1);
  for (int k = 0; k < itemList.size(); ++k) mItems.insert(idx + k, itemList.at(k));
  endInsertRows();
  UpdateCounter();
}

void QQmlVariantListModel::replace(int pos, const QVariant& item) {
  if (!InRange(pos)) return;
  mItems[pos] = item;
  const QModelIndex changed = index(pos);
  emit dataChanged(changed, changed, {VARIANT_ROLE});
}

void QQmlVariantListModel::move(int idx, int pos) {
  if (idx == pos || !InRange(idx) || !InRange(pos)) return;
  // Moving down, the row lands before the row that follows pos.
  beginMoveRows(QModelIndex(), idx, idx, QModelIndex(), pos > idx ? pos + 1 : pos);
  mItems.move(idx, pos);
  endMoveRows();
}

void QQmlVariantListModel::remove(int idx) {
  if (!InRange(idx)) return;
  beginRemoveRows(QModelIndex(), idx, idx);
  mItems.removeAt(idx);
  endRemoveRows();
  UpdateCounter();
}

QVariant QQmlVariantListModel::get(int idx) const { return InRange(idx) ? mItems.at(idx) : QVariant(); }

QVariantList QQmlVariantListModel::list() const { return mItems; }
