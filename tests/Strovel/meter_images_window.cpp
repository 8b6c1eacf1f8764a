// Shows the meter artwork of the graphics factory in a real window: waits until every
// image has loaded, checks their sizes and saves a screenshot.
// Arguments: the QML document, the screenshot file.
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "FontManager.h"
#include "QMLFactoryImageProvider.h"

namespace {

// The visual descendants named name (repeated items have no object parent).
void Collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
  for (QQuickItem* child : item->childItems()) {
    if (child->objectName() == name) found.append(child);
    Collect(child, name, found);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  QByteArray root = QDir::tempPath().toLocal8Bit() + "/zmx-meter-images-XXXXXX";
  if (mkdtemp(root.data()) == nullptr) return 2;
  setenv("HOME", root.constData(), 1);
  setenv("TMPDIR", root.constData(), 1);

  // The virtual X server has no GL: the software scene graph draws the window.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication application(argc, argv);
  cFontManager::Init(1.0f);
  QQuickView view;
  view.engine()->addImageProvider(QStringLiteral("graphicsfactory"), new cQMLFactoryImageProvider());
  view.setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
  int result = 1;
  if (view.status() != QQuickView::Ready) {
    for (const QQmlError& error : view.errors()) std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
  } else {
    QQuickItem* top = view.rootObject();
    QObject::connect(top, SIGNAL(ready()), &application, SLOT(quit()));
    // Only a hang ends here: the images never settled.
    QTimer::singleShot(120000, &application, [&application] { application.exit(3); });
    view.show();
    if (top->property("settled").toInt() == top->property("requests").toList().size() || application.exec() == 0) {
      result = 0;
      QList<QQuickItem*> images;
      Collect(top, QStringLiteral("meterImage"), images);
      if (images.size() != top->property("requests").toList().size()) result = 4;
      for (QQuickItem* image : images) {
        const QSize requested = image->property("requested").toSize();
        const QSize shown(int(image->implicitWidth()), int(image->implicitHeight()));
        if (image->property("status").toInt() != 1 || shown != requested) {
          std::fprintf(stderr, "image %s: status %d, %dx%d\n", qPrintable(image->property("source").toString()),
                       image->property("status").toInt(), shown.width(), shown.height());
          result = 5;
        }
      }
      const QImage shot = view.grabWindow();
      if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[2]))) result = 6;
      std::printf("screenshot: %s\n", argv[2]);
    } else {
      std::fprintf(stderr, "the images did not settle\n");
    }
  }
  QDir(QString::fromLocal8Bit(root)).removeRecursively();
  return result;
}
