#pragma once
// "image://graphicsfactory/<id>": picks the painter for an image id. Runs on the
// engine's image-loading threads; keeps no state.
#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

class cQMLFactoryImageProvider : public QQuickImageProvider {
 public:
  // Which painter an id selects.
  enum ePainter {
    PAINTER_NONE = 0,  // no rule matched
    PAINTER_NULL_IMAGE,
    PAINTER_ICON,
    PAINTER_CELL,
    PAINTER_SLIDER_THUMB,
    PAINTER_METER_BORDERED_BACKGROUND,
    PAINTER_GEQ_RTA,
    PAINTER_METER_GRADIENT,
    PAINTER_METER_WITH_SCALE,
    PAINTER_STEREO_METER_WITH_SCALE,
    PAINTER_METER_SCALE,
    PAINTER_BUTTON,
    PAINTER_TAB_BACKGROUND,
    PAINTER_ROTARY_DIAL,
    PAINTER_ROTARY,
    PAINTER_VALUE,
    PAINTER_PANEL,
    PAINTER_PAN,
    PAINTER_LIST_SELECTION_HANDLE,
    PAINTER_LIST_SELECTION,
    PAINTER_LIST_ITEM,
    PAINTER_LIST_BOX_BACKGROUND,
    PAINTER_FADER_CAP,
    PAINTER_FADER_BACKGROUND,
    PAINTER_EDITOR_ARROW,
    PAINTER_SELECTION_GLOW,
    PAINTER_LED_LAMP,
    PAINTER_RADIO_BUTTON_DOT,
    PAINTER_PROGRESS_BAR_BACKGROUND,
    PAINTER_PROGRESS_BAR,
    PAINTER_PAGER_DOT,
  };

  struct sSelection {
    ePainter painter = PAINTER_NONE;
    QString style;      // the style text the painter receives
    QSize size;         // the size the painter draws at
    bool nullImage = false;  // empty requested size: no painter runs
  };

  cQMLFactoryImageProvider();
  ~cQMLFactoryImageProvider() override;

  // The id as the engine passes it (percent-encoded characters are decoded first).
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

  // The rule table: which painter, style and size an id gets.
  static sSelection Select(const QString& id, const QSize& requestedSize);

 private:
  static QImage Paint(const sSelection& selection, const QString& id);
};
