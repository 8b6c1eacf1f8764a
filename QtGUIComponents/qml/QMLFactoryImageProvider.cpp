#include "QMLFactoryImageProvider.h"

#include <QColor>

#include "Trace.h"

namespace {

const QLatin1String BYPASS_PREFIX("BI_");

struct sPrefixRule {
  const char* word;
  cQMLFactoryImageProvider::ePainter painter;
};

}  // namespace

cQMLFactoryImageProvider::cQMLFactoryImageProvider()
    : QQuickImageProvider(QQmlImageProviderBase::Image, QQmlImageProviderBase::ForceAsynchronousImageLoading) {}

cQMLFactoryImageProvider::~cQMLFactoryImageProvider() = default;

cQMLFactoryImageProvider::sSelection cQMLFactoryImageProvider::Select(const QString& rawId,
                                                                      const QSize& requestedSize) {
  sSelection selection;
  selection.size = requestedSize;
  QString id = rawId;
  if (id.startsWith(BYPASS_PREFIX)) {
    id = id.mid(3);
  } else if (requestedSize.width() < 1 || requestedSize.height() < 1) {
    selection.nullImage = true;
    return selection;
  }
  selection.style = id;
  auto starts = [&id](const char* word) { return id.startsWith(QLatin1String(word)); };
  auto contains = [&id](const char* word) { return id.contains(QLatin1String(word)); };

  if (starts("ICON")) {
    selection.painter = PAINTER_ICON;
  } else if (starts("CELL_STEREO") || starts("CELL")) {
    selection.painter = PAINTER_CELL;
  } else if (starts("SLIDER")) {
    selection.painter = PAINTER_SLIDER_THUMB;
    selection.size = QSize(40, 20);
  } else if (starts("METER_BORDERED_BACKGROUND")) {
    selection.painter = PAINTER_METER_BORDERED_BACKGROUND;
    selection.style = id.mid(25);
  } else if (contains("GEQ_RTA")) {
    selection.painter = PAINTER_GEQ_RTA;
  } else if (contains("TINY_GR_METER") || contains("TINY_GREY_GR_METER") || contains("TINY_METER") ||
             contains("PEAK_HOLD_PEAK_BAND_METER") || contains("PEAK_HOLD_METER")) {
    selection.painter = PAINTER_METER_GRADIENT;
  } else if (contains("GR_METER") || starts("METER_STYLE_") || starts("HISTOGRAM") || starts("GREY_HISTOGRAM")) {
    selection.painter = PAINTER_METER_WITH_SCALE;
  } else if (starts("METER_STEREO_STYLE_")) {
    selection.painter = PAINTER_STEREO_METER_WITH_SCALE;
  } else if (starts("METER_SCALE")) {
    selection.painter = PAINTER_METER_SCALE;
  } else if (starts("BUTTON")) {
    selection.painter = PAINTER_BUTTON;
    selection.style = id.mid(7);
  } else {
    static const sPrefixRule RULES[] = {
        {"TAB", PAINTER_TAB_BACKGROUND},
        {"ROTARY_DIAL", PAINTER_ROTARY_DIAL},
        {"ROTARY", PAINTER_ROTARY},
        {"VALUE", PAINTER_VALUE},
        {"PANEL", PAINTER_PANEL},
        {"PAN", PAINTER_PAN},
        {"LIST_SELECTION_HANDLE", PAINTER_LIST_SELECTION_HANDLE},
        {"LIST_SELECTION", PAINTER_LIST_SELECTION},
        {"LIST_ITEM", PAINTER_LIST_ITEM},
        {"LIST_BOX_BACKGROUND", PAINTER_LIST_BOX_BACKGROUND},
        {"FX_BUTTON_LOGO_OFF", PAINTER_ICON},
        {"COPY_INDICATOR_ICON", PAINTER_ICON},
        {"PASTE_INDICATOR_ICON", PAINTER_ICON},
        {"RESET_INDICATOR_ICON", PAINTER_ICON},
        {"WHITE_LOCK", PAINTER_ICON},
        {"LISTEN_INDICATOR_ICON", PAINTER_ICON},
    };
    for (const sPrefixRule& rule : RULES) {
      if (starts(rule.word)) {
        selection.painter = rule.painter;
        return selection;
      }
    }
    if (starts("FADER_STYLE_")) {
      if (contains("KNOB"))
        selection.painter = PAINTER_FADER_CAP;
      else if (contains("BACKGROUND"))
        selection.painter = PAINTER_FADER_BACKGROUND;
      else
        selection.painter = PAINTER_NULL_IMAGE;
    } else if (starts("EDITOR_ARROW")) {
      selection.painter = PAINTER_EDITOR_ARROW;
    } else if (starts("GLOW_EFFECT")) {
      selection.painter = PAINTER_SELECTION_GLOW;
    } else if (starts("LED")) {
      selection.painter = PAINTER_LED_LAMP;
    } else if (starts("RADIO_BUTTON")) {
      selection.painter = PAINTER_RADIO_BUTTON_DOT;
    } else if (starts("PROGRESS_BAR")) {
      selection.painter = contains("BACKGROUND") ? PAINTER_PROGRESS_BAR_BACKGROUND : PAINTER_PROGRESS_BAR;
    } else if (starts("PAGER_DOT")) {
      selection.painter = PAINTER_PAGER_DOT;
    } else if (starts("GLOBAL_SAFES")) {
      selection.painter = PAINTER_ICON;
    }
  }
  return selection;
}

QImage cQMLFactoryImageProvider::Paint(const sSelection& selection, const QString& id) {
  switch (selection.painter) {
    case PAINTER_NONE: {
      ERR_TRACE("Unhandled style in cQMLFactoryImageProvider: %s", id.toUtf8().constData());
      QImage image(selection.size, QImage::Format_RGB32);
      image.fill(QColor(255, 0, 255));
      return image;
    }
    case PAINTER_GEQ_RTA: {
      QImage image(selection.size, QImage::Format_ARGB32);
      if (selection.style.contains(QLatin1String("INACTIVE")))
        image.fill(QColor(0, 0, 0, 0));
      else if (selection.style.contains(QLatin1String("PEAK")))
        image.fill(QColor(255, 0, 0));
      else
        image.fill(QColor(0, 255, 0));
      return image;
    }
    default:
      // The artwork painters are not part of this build yet: nothing is drawn.
      return QImage();
  }
}

QImage cQMLFactoryImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const sSelection selection = Select(id, requestedSize);
  QImage image;
  if (!selection.nullImage) image = Paint(selection, id);
  if (size) *size = image.size();
  return image;
}
