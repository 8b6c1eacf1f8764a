#pragma once
// List model of plain values for QML: one row per value, read in a delegate through the
// one role "qtVariant". GUI thread only.
#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QVariant>
#include <QVariantList>

class QQmlVariantListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  static constexpr int VARIANT_ROLE = Qt::UserRole;

  explicit QQmlVariantListModel(QObject* parent = nullptr);
  ~QQmlVariantListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QHash<int, QByteArray> roleNames() const override;

 public slots:
  void clear();
  int count() const;
  bool isEmpty() const;
  void append(const QVariant& item);
  void prepend(const QVariant& item);
  void insert(int idx, const QVariant& item);
  void appendList(const QVariantList& itemList);
  void prependList(const QVariantList& itemList);
  void replace(int pos, const QVariant& item);
  void insertList(int idx, const QVariantList& itemList);
  void move(int idx, int pos);
  void remove(int idx);
  QVariant get(int idx) const;
  QVariantList list() const;

 signals:
  void countChanged(int count);

 private:
  void UpdateCounter();
  bool InRange(int row) const { return row >= 0 && row < mItems.size(); }

  int mCount = 0;
  QList<QVariant> mItems;
  QHash<int, QByteArray> mRoles;
};
