/*
 * Turns an image id into a picture in two steps. requestImage decodes the id and passes it to
 * Select, which reduces it to a painter, a style text and a size; Paint then fetches the matching
 * element from the shared image cache or fills a plain image itself. Select and Paint are static
 * and work from their arguments, so calls on several loading threads have only the cache in
 * common. The first rule that matches wins, which makes the order of the tests part of the rules.
 */
#include "QMLFactoryImageProvider.h"

#include <QColor>
#include <QUrl>

#include "ArtworkImages.h"
#include "BasicGraphicsFactory.h"
#include "GraphicsFactoryInterface.h"
#include "Trace.h"

namespace {

using tCache = cGraphicsFactoryInterface<cBasicGraphicsFactory>;

// Element picks the drawing class; size and style are all else the cache is given. Ids that reduce
// to the same style and size make the same request, as "BI_TAB" and "TAB" at 80x20 do.
template <class Element>
QImage Cached(const cQMLFactoryImageProvider::sSelection& selection) {
  return tCache::Instance().GetCachedImage<Element>(selection.size, selection.style);
}

// Select cuts this prefix off with mid(3), so its length and that number must change together.
const QLatin1String BYPASS_PREFIX("BI_");

struct sPrefixRule {
  const char* word;
  cQMLFactoryImageProvider::ePainter painter;
};

}  // namespace

// Forced asynchronous loading applies even to QML images that don't ask for it, so requestImage
// must not touch objects tied to the GUI thread.
cQMLFactoryImageProvider::cQMLFactoryImageProvider()
    : QQuickImageProvider(QQmlImageProviderBase::Image, QQmlImageProviderBase::ForceAsynchronousImageLoading) {}

cQMLFactoryImageProvider::~cQMLFactoryImageProvider() = default;

cQMLFactoryImageProvider::sSelection cQMLFactoryImageProvider::Select(const QString& rawId,
                                                                      const QSize& requestedSize) {
  sSelection selection;
  selection.size = requestedSize;
  QString id = rawId;
  // A "BI_" id goes on to the rules with whatever size was requested, even an empty one. Without
  // the prefix, a width or height below 1, such as the -1 x -1 of a default QSize, ends here with
  // nullImage set.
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
    // The requested size is dropped: a request for 100x50 is still drawn at 40x20.
    selection.size = QSize(40, 20);
  } else if (starts("METER_BORDERED_BACKGROUND")) {
    selection.painter = PAINTER_METER_BORDERED_BACKGROUND;
    // 25 is the length of the matched word, so the style keeps the separator:
    // "METER_BORDERED_BACKGROUND_A" gives "_A".
    selection.style = id.mid(25);
  } else if (contains("GEQ_RTA")) {
    selection.painter = PAINTER_GEQ_RTA;
  } else if (contains("TINY_GR_METER") || contains("TINY_GREY_GR_METER") || contains("TINY_METER") ||
             contains("PEAK_HOLD_PEAK_BAND_METER") || contains("PEAK_HOLD_METER")) {
    // These words must be tested before plain "GR_METER": "TINY_GR_METER" contains it and would
    // otherwise get the painter with a scale.
    selection.painter = PAINTER_METER_GRADIENT;
  } else if (contains("GR_METER") || starts("METER_STYLE_") || starts("HISTOGRAM") || starts("GREY_HISTOGRAM")) {
    selection.painter = PAINTER_METER_WITH_SCALE;
  } else if (starts("METER_STEREO_STYLE_")) {
    selection.painter = PAINTER_STEREO_METER_WITH_SCALE;
  } else if (starts("METER_SCALE")) {
    selection.painter = PAINTER_METER_SCALE;
  } else if (starts("BUTTON")) {
    selection.painter = PAINTER_BUTTON;
    // 7 covers "BUTTON" and one separator: "BUTTON_RED" gives "RED", and a bare "BUTTON" gives an
    // empty style.
    selection.style = id.mid(7);
  } else {
    // Scanned from the top, so a longer word must stand before one it begins with: "ROTARY_DIAL"
    // before "ROTARY", "PANEL" before "PAN", "LIST_SELECTION_HANDLE" before "LIST_SELECTION". With
    // the rows swapped, a "PANEL" id would reach the pan painter.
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
      // An id with both words gets the cap, as KNOB is tested first. With neither, the result is a
      // null image, without the trace and magenta fill of an id that no rule matches.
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
      // The id is passed in for this trace alone; unlike the style, it still carries a "BI_"
      // prefix.
      ERR_TRACE("Unhandled style in cQMLFactoryImageProvider: %s", id.toUtf8().constData());
      QImage image(selection.size, QImage::Format_RGB32);
      image.fill(QColor(255, 0, 255));
      return image;
    }
    case PAINTER_GEQ_RTA: {
      QImage image(selection.size, QImage::Format_ARGB32);
      // INACTIVE is tested before PEAK, so a style with both stays fully transparent, which needs
      // the alpha channel of ARGB32.
      if (selection.style.contains(QLatin1String("INACTIVE")))
        image.fill(QColor(0, 0, 0, 0));
      else if (selection.style.contains(QLatin1String("PEAK")))
        image.fill(QColor(255, 0, 0));
      else
        image.fill(QColor(0, 255, 0));
      return image;
    }
    case PAINTER_NULL_IMAGE:
      return QImage();
    case PAINTER_ICON:
      return Cached<tCache::cBlankCanvas>(selection);
    case PAINTER_CELL:
      return Cached<CellImage>(selection);
    case PAINTER_SLIDER_THUMB:
      return Cached<cBasicGraphicsFactory::SliderThumb>(selection);
    case PAINTER_METER_BORDERED_BACKGROUND:
      return Cached<cBasicGraphicsFactory::MeterBorderedBackground>(selection);
    case PAINTER_METER_GRADIENT:
      return Cached<cBasicGraphicsFactory::MeterGradient>(selection);
    case PAINTER_METER_WITH_SCALE:
      return Cached<cBasicGraphicsFactory::MeterWithScale>(selection);
    case PAINTER_STEREO_METER_WITH_SCALE:
      return Cached<cBasicGraphicsFactory::StereoMeterWithScale>(selection);
    case PAINTER_METER_SCALE:
      return Cached<cBasicGraphicsFactory::MeterNumericalScale>(selection);
    case PAINTER_BUTTON:
      return Cached<cBasicGraphicsFactory::ButtonPixmap>(selection);
    case PAINTER_TAB_BACKGROUND:
      return Cached<cBasicGraphicsFactory::TabBackground>(selection);
    case PAINTER_ROTARY_DIAL:
      return Cached<cBasicGraphicsFactory::RotaryDial>(selection);
    case PAINTER_ROTARY:
      return Cached<RotaryImage>(selection);
    case PAINTER_VALUE:
      return Cached<ValueImage>(selection);
    case PAINTER_PANEL:
      return Cached<PanelImage>(selection);
    case PAINTER_PAN:
      return Cached<PanImage>(selection);
    case PAINTER_LIST_SELECTION_HANDLE:
      return Cached<cBasicGraphicsFactory::ListSelectionHandle>(selection);
    case PAINTER_LIST_SELECTION:
      return Cached<cBasicGraphicsFactory::ListSelection>(selection);
    case PAINTER_LIST_ITEM:
      return Cached<cBasicGraphicsFactory::ListItemBackground>(selection);
    case PAINTER_LIST_BOX_BACKGROUND:
      return Cached<cBasicGraphicsFactory::ListBoxBackground>(selection);
    case PAINTER_FADER_CAP:
      return Cached<cBasicGraphicsFactory::FaderCap>(selection);
    case PAINTER_FADER_BACKGROUND:
      return Cached<cBasicGraphicsFactory::FaderBackground>(selection);
    case PAINTER_EDITOR_ARROW:
      return Cached<cBasicGraphicsFactory::EditorArrow>(selection);
    case PAINTER_SELECTION_GLOW:
      return Cached<cBasicGraphicsFactory::SelectionGlow>(selection);
    case PAINTER_LED_LAMP:
      return Cached<cBasicGraphicsFactory::LedLamp>(selection);
    case PAINTER_RADIO_BUTTON_DOT:
      return Cached<cBasicGraphicsFactory::RadioButtonDot>(selection);
    case PAINTER_PROGRESS_BAR_BACKGROUND:
      return Cached<cBasicGraphicsFactory::ProgressBarBackground>(selection);
    case PAINTER_PROGRESS_BAR:
      return Cached<cBasicGraphicsFactory::ProgressBar>(selection);
    case PAINTER_PAGER_DOT:
      return Cached<cBasicGraphicsFactory::PagerDot>(selection);
  }
  // Each enumerator has its own case, so only a value outside the enum gets here. A new painter
  // without a case would end here too, as a null image.
  return QImage();
}

QImage cQMLFactoryImageProvider::requestImage(const QString& url, QSize* size, const QSize& requestedSize) {
  // The engine hands the id over in its URL form, where "|" of a panel's colour section
  // (and '"') arrive percent-encoded.
  const QString id = url.contains(QLatin1Char('%')) ? QUrl::fromPercentEncoding(url.toUtf8()) : url;
  const sSelection selection = Select(id, requestedSize);
  QImage image;
  if (!selection.nullImage) image = Paint(selection, id);
  // A null image reports 0x0. The caller may pass no size pointer.
  if (size) *size = image.size();
  return image;
}
