#pragma once
// A test's QML engine with the program's module "ZMXStrovel": documents loaded from the
// source folder import it from the library's resources, and its "Strovel" singleton shows
// the test's shell.
#include <QQmlEngine>
#include <QString>

#include "Strovel.h"

namespace nTestQml {

// engine: a QQmlEngine pointer or an owner of one.
template <class tEngine>
void UseModule(const tEngine& engine) {
  QQmlEngine* qml = &*engine;
  qml->addImportPath(QStringLiteral("qrc:/"));
}

template <class tEngine>
void ShowShell(const tEngine& engine, cStrovel* strovel) {
  UseModule(engine);
  cStrovel::ShowIn(&*engine, strovel);
}

}  // namespace nTestQml
