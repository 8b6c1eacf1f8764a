#include "QObjectCppOwned.h"

#include <QJSEngine>

cQObjectCppOwned::cQObjectCppOwned(QObject* parent) : QObject(parent) {
  QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
}

cQObjectCppOwned::~cQObjectCppOwned() = default;
