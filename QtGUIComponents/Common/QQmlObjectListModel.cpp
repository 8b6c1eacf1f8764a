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
