#include "BasicSwitchImageFactory.h"

#include "BasicGraphicsFactory.h"
#include "GraphicsFactoryInterface.h"
#include "Trace.h"

UBYTE cBasicSwitchImageFactory::GetDefaultNumberOfSwitchStates(QString style) const {
  static const char* const TWO_STATE_STYLES[] = {"BASIC_GREEN_RECT_BUTTON", "BASIC_GREY_RECT_BUTTON",
                                                 "BASIC_YELLOW_RECT_BUTTON", "BASIC_RED_RECT_BUTTON",
                                                 "BASIC_BLUE_RECT_BUTTON"};
  for (const char* prefix : TWO_STATE_STYLES)
    if (style.startsWith(QLatin1String(prefix))) return 2;
  ERR_TRACE("Unhandled Style: %s", style.toUtf8().constData());
  return 2;
}

cSwitchImages* cBasicSwitchImageFactory::GetSwitchImages(QSize size, QString style) {
  UBYTE states = GetDefaultNumberOfSwitchStates(style);
  if (states == 0) states = 1;
  auto& cache = cGraphicsFactoryInterface<cBasicGraphicsFactory>::Instance();
  auto* images = new cSwitchImages(states);
  for (int state = 0; state < states; ++state) {
    const QString base = state == 0 ? style + QStringLiteral(" *OFF*") : style + QStringLiteral(" *State:%1*").arg(state);
    const UBYTE index = UBYTE(state);
    images->SetPixmap(index, cSwitchImages::DISPLAY_STATE_NORMAL,
                      cache.GetCachedImage<cBasicGraphicsFactory::ButtonPixmap>(size, base));
    images->SetPixmap(index, cSwitchImages::DISPLAY_STATE_PRESSED,
                      cache.GetCachedImage<cBasicGraphicsFactory::ButtonPixmap>(size, base + QStringLiteral("DOWN*")));
    images->SetPixmap(index, cSwitchImages::DISPLAY_STATE_DISABLED,
                      cache.GetCachedImage<cBasicGraphicsFactory::ButtonPixmap>(size, base + QStringLiteral("DISABLED*")));
  }
  return images;
}
