#pragma once
// Makes the types that cross queued signals or appear in QML known by their names, and
// registers the QML module of the program. Creates no object.
#include <cstddef>

void RegisterTypes();

class QQmlEngine;
// Gives an engine the image providers the pages' picture ids name.
void AddImageProviders(QQmlEngine* engine);

namespace nRegistration {
enum class eRowKind {
  MetaType,  // a type known to the meta-type system by this name
  QmlType,   // a QML name of the module "ZMXStrovel"
};

// One row of the ordered registration: the seven value types first, then every other meta
// type, then the QML types, each in its fixed order; a class built later fills its row.
struct sRow {
  eRowKind kind;
  const char* name;
  const char* reason;   // QML rows that cannot be created: why
  void (*registerRow)();  // null: its class does not exist yet
};

const sRow* Rows();
std::size_t RowCount();
}  // namespace nRegistration
