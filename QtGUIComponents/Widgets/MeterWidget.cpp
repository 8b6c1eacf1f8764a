/*
 * Shows a level and a peak as a bar of lit and unlit artwork. The meter keeps the values in level
 * units, converts them to pixels and passes these to an inner bar widget, which it also supplies
 * with pixmaps. Setup stores the range and style; SetScale then places the bar, derives the pixel
 * factors and rebuilds the artwork, and UpdateMeter converts the stored values with those factors.
 * SetScale refuses to work before Setup. The artwork is either stretched from the caller's images
 * or fetched from the graphics factory cache.
 */
#include "MeterWidget.h"

#include <QPainter>
#include <cmath>
#include <cstdlib>

#include "BasicGraphicsFactory.h"
#include "DrawingUtility.h"
#include "GraphicsFactoryInterface.h"
#include "Trace.h"
#include "UIUtility.h"

namespace {

const char* const BACKGROUND_STYLE = "background-color: rgb(77, 77, 79);";

// The range test comes first because shifting by a negative count or by 32 and more is undefined.
// Kinds outside 0 to 31 give false.
bool KindBit(unsigned mask, int kind) { return kind >= 0 && kind < 32 && ((mask >> kind) & 1u) != 0; }

int ClampPixels(double pixels, int maxPixels) {
  // The negated test also sends NaN to 0. Both limits are checked before the cast, so an infinite
  // or huge value never reaches the int conversion.
  if (!(pixels > 0.0)) return 0;
  if (pixels >= double(maxPixels)) return maxPixels;
  return int(pixels);
}

}  // namespace

cMeterWidgetBase::cMeterWidgetBase(QWidget* parent) : cSquishableWidget(parent) {}

cMeterWidgetBase::~cMeterWidgetBase() { emit AboutToBeDeleted(); }

void cMeterWidgetBase::SetObjectName(const char* name) { cSquishableWidget::SetObjectName(QString::fromUtf8(name)); }

cMeterWidget::cMeterWidget(QWidget* parent) : cMeterWidgetBase(parent), mBar(new cBasicMeterWidget(this)) {
  mMaxPixels = mBar->GetMaxPixels();
  resize(5, 125);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Setters emit the signal instead of calling UpdatePixmaps. With Qt's default connection type an
  // emit from another thread is queued to the widget's own thread, where pixmaps may be handled.
  connect(this, &cMeterWidget::RequestPixmapUpdate, this, &cMeterWidget::UpdatePixmaps);
}

cMeterWidget::~cMeterWidget() { emit AboutToBeDeleted(); }

void cMeterWidget::SetObjectName(const char* name) {
  cMeterWidgetBase::SetObjectName(name);
  mBar->setObjectName(QStringLiteral("BasicMeterWidget:%1").arg(QString::fromUtf8(name)));
}

void cMeterWidget::SetMeterOn(bool on) {
  mBar->mMeterOff = !on;
  cUIUtility::RequestUpdate(mBar);
}

// Both values are narrowed to 16 bits, so they must lie within -32768 to 32767.
void cMeterWidget::SetLevelAndPeak(int level, int peak) {
  mLevel.store(qint16(level));
  mPeak.store(qint16(peak));
  UpdateMeter();
}

void cMeterWidget::SetActive(bool active) {
  if (mActive == active) return;
  mActive = active;
  emit RequestPixmapUpdate();
}

void cMeterWidget::SetHideScale(bool hide) {
  if (mShowScale == !hide) return;
  mShowScale = !hide;
  // Before Setup there is no range or style to draw from; Setup builds the artwork itself and
  // picks up the stored choice.
  if (mSetUp) emit RequestPixmapUpdate();
}

void cMeterWidget::SetNumericalScale(bool numerical) {
  if (mLineScale == !numerical) return;
  mLineScale = !numerical;
  if (mSetUp) emit RequestPixmapUpdate();
}

// The thresholds are kept by pointer, so the array needs count entries and must outlive its use
// here. They must ascend, since UpdateMeter stops at the first one above the level. A count of
// zero is refused because it would be a divisor.
void cMeterWidget::SetStepped(UBYTE count, const qint16* thresholds, int alignment) {
  if (count == 0) {
    ERR_TRACE("SetStepped needs at least one step");
    return;
  }
  mNumSteps = count;
  mStepped = true;
  mStepThresholds = thresholds;
  mBar->mAlignment = alignment;
  mPixelsPerStep = float(mMaxPixels) / float(count);
  UpdateMeter();
}

void cMeterWidget::SetBarAlignment(int alignment) {
  if (mBar->mAlignment == alignment) return;
  mBar->mAlignment = alignment;
  if (mStepped) mPixelsPerStep = float(mMaxPixels) / float(mNumSteps);
  UpdateMeter();
}

bool cMeterWidget::IsSpecialMeterType() {
  return mMeterStyle == 0 || mMeterStyle == 4 || mMeterStyle == 10 || mMeterStyle > 13;
}

// Channel 2 is the mono meter and asks for 5 pixels of width; either side of a stereo pair asks
// for 2.
QSize cMeterWidget::minimumSizeHint() const { return QSize(mChannel == 2 ? 5 : 2, 3); }

QSize cMeterWidget::sizeHint() const { return minimumSizeHint(); }

void cMeterWidget::UpdateMeter() {
  const int level = mLevel.load();
  // The bar shows as many whole steps as there are thresholds reached, and the peak is not used.
  // With 125 pixels, 5 steps and thresholds -40, -30, -20, -10, 0, a level of -15 stops at index 3
  // and lights 3 * 25 = 75 pixels.
  if (mStepped) {
    for (int i = 0; i < mNumSteps; ++i) {
      if (mStepThresholds[i] > level) {
        mBar->SetLevelInPixels(ClampPixels(std::trunc(double(float(i) * mPixelsPerStep)), mMaxPixels));
        return;
      }
    }
    mBar->SetLevelInPixels(mMaxPixels);
    return;
  }
  // The ends are handled without arithmetic, so the ceiling fills the bar exactly despite float
  // rounding. With a range of -60 to 0 on 120 pixels the factor is 2, and -20 gives 40 * 2 = 80.
  const auto toPixels = [this](int v) {
    if (v <= mFloor) return 0;
    if (v >= mCeiling) return mMaxPixels;
    return ClampPixels(std::trunc(double(float(v - mFloor) * mPixelsPerUnit)), mMaxPixels);
  };
  mBar->SetLevelAndPeakInPixels(toPixels(level), toPixels(mPeak.load()));
}

// Not clamped: a level under the floor gives a negative result, rounded away from zero. Level -61
// with floor -60 and factor 0.5 gives -1.
int cMeterWidget::LevelToPixelsFloor(int level, float pixelsPerUnit, int floor) {
  return int(std::floor(float(level - floor) * pixelsPerUnit));
}

float cMeterWidget::LevelToPixelsF(int level, float pixelsPerUnit, int floor) {
  return float(level - floor) * pixelsPerUnit;
}

float cMeterWidget::LevelToPixelsClamped(int level, float pixelsPerUnit, int floor, int ceiling, float maxPixels) {
  if (level > ceiling) return std::trunc(maxPixels);
  if (level < floor) return 0.0f;
  return float(level - floor) * pixelsPerUnit;
}

// Rounds up to the lowest whole level that reaches the given pixels: 5 pixels at 2 per unit above
// floor -60 is 2.5 units, so -57. The factor must not be zero.
int cMeterWidget::PixelsToLevelCeil(float pixels, float pixelsPerUnit, int floor) {
  return floor + int(std::ceil(pixels / pixelsPerUnit));
}

void cMeterWidget::Setup(short floor, short ceiling, int kind, const sMeterImages* images, short offset) {
  mMeterStyle = kind;
  // Each bit stands for one kind. The two masks share no bit and together cover kinds 0 to 13;
  // another kind keeps the fill direction it had.
  if (KindBit(0x3573u, kind)) mBar->mFillFromStart = true;
  if (KindBit(0xA8Cu, kind)) mBar->mFillFromStart = false;
  // This overrides an earlier SetHideScale, so showing a scale on these kinds takes a
  // SetHideScale(false) call after Setup.
  if ((kind >= 4 && kind <= 8) || (kind >= 10 && kind <= 13)) mShowScale = false;
  mOffset = offset;
  // Kept by pointer and read again at each rebuild, such as after a resize, so the images must
  // stay alive as long as the meter uses them.
  mImages = images;
  mFloor = floor;
  mCeiling = ceiling;
  mSetUp = true;

  const auto alpha = [](const QImage& image) { return !image.isNull() && image.hasAlphaChannel(); };
  // One image with an alpha channel is enough to leave the bar without the opaque attribute, so
  // that what lies behind it can show through.
  if (images != nullptr &&
      (alpha(images->mUnlit) || alpha(images->mLit) || alpha(images->mAltUnlit) || alpha(images->mAltLit))) {
    mBarMargin = 0;
  } else {
    mBar->setStyleSheet(QString::fromLatin1(BACKGROUND_STYLE));
    // Qt no longer erases the bar before painting, so the bar's own painting has to cover its
    // whole area.
    mBar->setAttribute(Qt::WA_OpaquePaintEvent);
    if (images != nullptr)
      mBarMargin = 0;
    else if ((kind >= 0 && kind <= 2) || (kind >= 10 && kind <= 13))
      mBarMargin = 1;
    else if (kind >= 3 && kind <= 9)
      mBarMargin = 0;
    if (mBarMargin == 0) SetBackgroundStyle();
  }
  // SetScale must come first, because UpdateMeter uses the pixel count and factor computed there.
  SetScale();
  UpdateMeter();
}

void cMeterWidget::SetScale() {
  if (!mSetUp) {
    ERR_TRACE("SetScale() on cMeterWidget before Setup() (did you call SetStereo()?)");
    return;
  }
  // The order matters: the bar's length follows from its geometry, the factors from the length,
  // and the pixmaps are made at the bar's new size.
  mBar->setGeometry(cDrawingUtility::InsetRect(rect(), mBarMargin));
  mMaxPixels = mBar->GetMaxPixels();
  mPixelsPerUnit = float(mMaxPixels) / float(std::abs(int(mCeiling) - int(mFloor)));
  if (mStepped) mPixelsPerStep = float(mMaxPixels) / float(mNumSteps);
  UpdatePixmaps();
  cUIUtility::RequestUpdate(mBar);
  cUIUtility::RequestUpdate(this);
}

// Setup overwrites the range, so call this after it. The level has to be converted again because
// its pixel position depends on the new factor.
void cMeterWidget::SetRange(short floor, short ceiling) {
  mFloor = floor;
  mCeiling = ceiling;
  SetScale();
  UpdateMeter();
}

// The channel is stored even when SetScale refuses, so a call before Setup still takes effect once
// Setup runs.
void cMeterWidget::SetChannel(int channel) {
  mChannel = channel;
  SetScale();
}

void cMeterWidget::resizeEvent(QResizeEvent*) {
  // The constructor's own resize can arrive here before Setup, which does the scaling itself
  // later.
  if (!mSetUp) return;
  SetScale();
  UpdateMeter();
}

void cMeterWidget::UpdatePixmaps() {
  if (mImages != nullptr)
    CreatePixmapsFromImages();
  else
    GetPixmapsFromGraphicsFactory();
  cUIUtility::RequestUpdate(mBar);
  cUIUtility::RequestUpdate(this);
}

void cMeterWidget::CreatePixmapsFromImages() {
  const auto scaled = [this](const QImage& image) {
    QPixmap pixmap(mBar->size());
    // A new pixmap has undefined contents, and images with alpha are blended onto it, so it must
    // start out transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.drawImage(pixmap.rect(), image);
    return pixmap;
  };
  const bool alternative = !mActive;
  // An inactive meter uses the alternative images, but each falls back to its normal one
  // separately when it is null.
  mBar->mUnlitPixmap =
      scaled(alternative && !mImages->mAltUnlit.isNull() ? mImages->mAltUnlit : mImages->mUnlit);
  mBar->mLitPixmap = scaled(alternative && !mImages->mAltLit.isNull() ? mImages->mAltLit : mImages->mLit);
  // A null background makes paintEvent draw nothing, leaving the picture to the bar.
  mBackgroundPixmap = QPixmap();
}

// Describes the wanted image in a text of style, range and suffix, and requests it by size and
// text. An active mono kind 4 from -60 to 0 without offset or scale asks for
// "SQUARE_THREE_COLOUR_METER Mono Min:**-60** Max:**0** ACTIVE" as its lit image.
void cMeterWidget::GetPixmapsFromGraphicsFactory() {
  using cFactory = cBasicGraphicsFactory;
  auto& cache = cGraphicsFactoryInterface<cFactory>::Instance();
  const bool mono = mChannel == 2;
  QString style;
  bool offsetLabels = true;
  bool stereo = false;
  switch (mMeterStyle) {
    case 0:
    case 1:
      style = mono ? QStringLiteral("METER_STYLE_DEFAULT") : QStringLiteral("METER_STEREO_STYLE_DEFAULT");
      stereo = !mono;
      break;
    case 2:
    case 3:
      style = mActive ? QStringLiteral("GR_METER") : QStringLiteral("GREY_GR_METER");
      offsetLabels = mMeterStyle == 3;
      break;
    case 4:
    case 5:
      style = QStringLiteral("SQUARE_THREE_COLOUR_METER");
      break;
    case 6:
    case 7:
      style = QStringLiteral("SQUARE_GREEN_METER");
      break;
    case 8:
    case 9:
      style = QStringLiteral("SQUARE_RED_METER");
      offsetLabels = mMeterStyle == 8;
      break;
    case 10:
      style = mono ? QStringLiteral("DEFAULT_TINY_METER") : QStringLiteral("DEFAULT_TINY_STEREO_METER");
      stereo = !mono;
      break;
    case 11:
      style = mActive ? QStringLiteral("TINY_GR_METER") : QStringLiteral("TINY_GREY_GR_METER");
      offsetLabels = false;
      break;
    case 12:
      style = QStringLiteral("SQUARE_ORANGE_METER");
      break;
    case 13:
      style = QStringLiteral("SQUARE_GREY_METER");
      break;
    default:
      ERR_TRACE("Meter graphics NYI");
      style = QStringLiteral("METER_STYLE_DEFAULT");
      break;
  }
  // A custom name replaces only the style text; stereo drawing and the label offset still follow
  // the meter kind.
  if (!mStyleName.isEmpty()) style = mStyleName;
  // The offset shifts the range named in the artwork, not the level conversion: floor -60 with
  // offset 20 is requested as -40, while -60 still lies at pixel 0.
  const int low = offsetLabels ? mFloor + mOffset : mFloor;
  const int high = offsetLabels ? mCeiling + mOffset : mCeiling;
  const bool horizontal = mBar->mAlignment == cBasicMeterWidget::eHorizontal;
  // A horizontal bar's images are requested upright and turned at the end, so a 125x5 bar asks for
  // 5x125.
  const QSize barSize = horizontal ? mBar->size().transposed() : mBar->size();
  const QString activeSuffix = !mShowScale    ? QStringLiteral("ACTIVE")
                               : mLineScale   ? QStringLiteral("ACTIVE_LINE_SCALE")
                                              : QStringLiteral("ACTIVE_NUMERICAL_SCALE");
  // Gives "INACTIVE" and so on. This pair separates lit from unlit artwork and does not depend on
  // mActive, which only changes the style name of some kinds.
  const QString inactiveSuffix = QStringLiteral("IN") + activeSuffix;
  QImage lit;
  QImage unlit;
  if (stereo) {
    // The arg calls apply to the literal alone, so a percent sign in the style name is left as it
    // is.
    const QString text = style + (mChannel == 0 ? QStringLiteral(" LEFT Min:**%1** Max:**%2** ")
                                                : QStringLiteral(" RIGHT Min:**%1** Max:**%2** "))
                                     .arg(low)
                                     .arg(high);
    // The background is made for the whole widget, the other two images only for the bar inside
    // it.
    mBackgroundPixmap =
        QPixmap::fromImage(cache.GetCachedImage<cFactory::StereoMeterBorderedBackground>(size(), text));
    if (mShowScale) {
      lit = cache.GetCachedImage<cFactory::StereoMeterWithScale>(barSize, text + activeSuffix);
      unlit = cache.GetCachedImage<cFactory::StereoMeterWithScale>(barSize, text + inactiveSuffix);
    } else {
      lit = cache.GetCachedImage<cFactory::StereoMeterGradient>(barSize, text + activeSuffix);
      unlit = cache.GetCachedImage<cFactory::StereoMeterGradient>(barSize, text + inactiveSuffix);
    }
  } else {
    mBackgroundPixmap = QPixmap::fromImage(cache.GetCachedImage<cFactory::MeterBorderedBackground>(size(), style));
    const QString text = style + QStringLiteral(" Mono Min:**%1** Max:**%2** ").arg(low).arg(high);
    if (mShowScale) {
      lit = cache.GetCachedImage<cFactory::MeterWithScale>(barSize, text + activeSuffix);
      unlit = cache.GetCachedImage<cFactory::MeterWithScale>(barSize, text + inactiveSuffix);
    } else {
      lit = cache.GetCachedImage<cFactory::MeterGradient>(barSize, text + activeSuffix);
      unlit = cache.GetCachedImage<cFactory::MeterGradient>(barSize, text + inactiveSuffix);
    }
  }
  mBar->mLitPixmap = QPixmap::fromImage(lit);
  mBar->mUnlitPixmap = QPixmap::fromImage(unlit);
  if (horizontal) {
    cDrawingUtility::RotatePixmap(mBar->mLitPixmap, 90);
    cDrawingUtility::RotatePixmap(mBar->mUnlitPixmap, 90);
  }
}

void cMeterWidget::SetBackgroundStyle() {
  setStyleSheet(QString::fromLatin1(BACKGROUND_STYLE));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void cMeterWidget::paintEvent(QPaintEvent*) {
  if (!mSetUp || mBackgroundPixmap.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(rect(), mBackgroundPixmap);
}
