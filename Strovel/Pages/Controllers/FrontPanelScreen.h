#pragma once
// Paints a front-panel backend's shown image scaled to the item's size (the aspect ratio
// is not kept). The item keeps its own scaled copy under its own mutex.
#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QMutex>
#include <QPointer>
#include <QQuickPaintedItem>

class cFrontPanelBackend;

class cFrontPanelScreen : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(FrontPanelScreen)
  Q_PROPERTY(QObject* backend READ backend WRITE setBackend NOTIFY backendChanged)

public:
  explicit cFrontPanelScreen(QQuickItem* parent = nullptr);

  QObject* backend() const;
  void setBackend(QObject* object);
  void paint(QPainter* painter) override;
  // The kept image (tests).
  QImage Image() const;

public slots:
  void screenChangedSlot();

signals:
  void backendChanged();

private:
  QPointer<cFrontPanelBackend> mBackend;
  mutable QMutex mImageLock;
  QImage mImage;
};
