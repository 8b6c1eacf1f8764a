#include "QQmlObjectListModel.h"

#include <QtGlobal>

const QSet<QByteArray>& QQmlObjectListModelBase::ReservedRoleNames() {
  static const QSet<QByteArray> names{QByteArrayLiteral("id"), QByteArrayLiteral("index"), QByteArrayLiteral("class"),
                                      QByteArrayLiteral("model"), QByteArrayLiteral("modelData")};
  return names;
}

void QQmlObjectListModelBase::WarnReservedRoleName(const QByteArray& propertyName, const QString& classText) {
  qWarning("Can't have \"%s\" as a role name in %s", propertyName.constData(), qPrintable(classText));
}

QQmlObjectListModelItemLink::QQmlObjectListModelItemLink(QObject* item, QQmlObjectListModelBase* model)
    : mItem(item), mModel(model) {}

const QMetaMethod& QQmlObjectListModelItemLink::Slot() {
  static const QMetaMethod slot =
      staticMetaObject.method(staticMetaObject.indexOfSlot("onItemPropertyChanged()"));
  return slot;
}

// Only the link's own item is connected here, so the sender look-up ends at its first entry.
void QQmlObjectListModelItemLink::onItemPropertyChanged() { mModel->ItemPropertyChanged(mItem, senderSignalIndex()); }
