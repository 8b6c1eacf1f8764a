#pragma once
// Base of the objects this program creates and hands to QML: QML never deletes them,
// their owner does. Adds no meta-object of its own.
#include <QObject>

class cQObjectCppOwned : public QObject {
 public:
  explicit cQObjectCppOwned(QObject* parent);
  ~cQObjectCppOwned() override;
};
