#pragma once
// Touch events made by a test and sent straight to a widget, with fractional local
// positions, from a touch-screen device.
#include <QCoreApplication>
#include <QPointingDevice>
#include <QTouchEvent>
#include <QWidget>
#include <QWindow>
#include <QtGui/private/qeventpoint_p.h>
#include <vector>

namespace nTouchEvents {

// Owned by the application, so it goes before Qt's own devices.
inline const QPointingDevice* TouchScreen() {
  static QPointingDevice* device =
      new QPointingDevice(QStringLiteral("test touch screen"), 1, QInputDevice::DeviceType::TouchScreen,
                          QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 10, 0,
                          QString(), QPointingDeviceUniqueId(), qApp);
  return device;
}

struct sPoint {
  int id;
  QEventPoint::State state;
  QPointF position;  // in the widget
};

// Sends one touch event to the widget; true when the widget handled it.
inline bool SendTouch(QWidget* widget, QEvent::Type type, const std::vector<sPoint>& points) {
  QList<QEventPoint> list;
  for (const sPoint& point : points) {
    QEventPoint one(point.id, point.state, point.position, widget->mapToGlobal(point.position));
    QMutableEventPoint::setPosition(one, point.position);
    list.append(one);
  }
  QTouchEvent event(type, TouchScreen(), Qt::NoModifier, list);
  return QCoreApplication::sendEvent(widget, &event);
}

}  // namespace nTouchEvents
