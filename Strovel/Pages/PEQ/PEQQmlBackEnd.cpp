/*
 * Draws the frequency response of an equaliser and lets the user drag its bands. Each band turns
 * its frequency, gain and width words into a curve in dB with one value per pixel column, and the
 * back end adds these curves up. Changed values mark a band dirty, and a timer tick recalculates
 * the dirty bands first and the sum after them. Driver values enter through setters that emit no
 * edit signal, while drags and pinches emit signals that the back end passes on to the driver.
 * Append the bands before setQMLPEQObjectAndStart, which wires those signals.
 */
#include "PEQQmlBackEnd.h"

#include <QCoreApplication>
#include <cmath>
#include <complex>

#include "PEQDriverInterface.h"
#include "Trace.h"

namespace {

const double PI = 3.14159265358979323846;
const double F_MIN = 20.0;
const double F_MAX = 20000.0;
const UWORD START_FREQUENCY = 10699;
const UWORD START_FREQUENCY_MAX = 56622;
// Gain words have 256 steps to the dB, so this is 15 dB up and down.
const GAIN START_GAIN_RANGE = 3840;
// Width words are Q times 256: 128 is Q 0.5 and 3072 is Q 12.
const UWORD WIDTH_RANGE_MIN = 128;
const UWORD WIDTH_RANGE_MAX = 3072;
const int START_W = 649;
const int START_H = 325;

// Compares relative to the smaller value, so it works for sizes of any magnitude. Zero equals only
// zero, and NaN equals nothing.
bool SameDouble(double a, double b) { return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b)); }

}  // namespace

// ---------------------------------------------------------------------------------------
cPEQQmlBandBase2::cPEQQmlBandBase2(QObject* parent)
    : cQObjectCppOwned(parent),
      mFrequency(START_FREQUENCY),
      mQualityFactor(WIDTH_RANGE_MIN),
      mGain(0),
      mFrequencyRangeMin(START_FREQUENCY),
      mFrequencyRangeMax(START_FREQUENCY_MAX),
      mGainRangeMin(GAIN(-START_GAIN_RANGE)),
      mGainRangeMax(START_GAIN_RANGE),
      mWidthRangeMin(WIDTH_RANGE_MIN),
      mWidthRangeMax(WIDTH_RANGE_MAX),
      mBypassed(false),
      mAddToCombined(true),
      mBandSelected(false),
      mFBAQMode(false),
      mDirty(false),
      mBackend(nullptr),
      mPointCount(0),
      mPath(new QPainterPathWrapper(this)),
      mLinePath(new QPainterPathWrapper(this)) {}

void cPEQQmlBandBase2::SetWidthRange(UWORD min, UWORD max) {
  mWidthRangeMin = min;
  mWidthRangeMax = max;
}

// Prepares one entry per pixel column including both edges, so a width of 649 gives 650 entries.
// The curve restarts at 0 dB, so a RecalculatePath has to follow.
void cPEQQmlBandBase2::SetPointCount(int width) {
  mPointCount = width;
  mOmega.assign(size_t(width) + 1, 0.0);
  mOmegaSquared.assign(size_t(width) + 1, 0.0);
  mCurve.assign(size_t(width) + 1, 0.0);
  if (!mBackend) return;
  // The angular frequencies depend only on the width, so they are worked out here once and reused
  // by each recalculation.
  for (int i = 0; i <= width; ++i) {
    const double omega = 2.0 * PI * UWORDToFreq(mBackend->WordOfPixel(i));
    mOmega[size_t(i)] = omega;
    mOmegaSquared[size_t(i)] = omega * omega;
  }
}

double cPEQQmlBandBase2::frequencyRangeMin() const { return UWORDToFreq(mFrequencyRangeMin); }
double cPEQQmlBandBase2::frequencyRangeMax() const { return UWORDToFreq(mFrequencyRangeMax); }

void cPEQQmlBandBase2::setFrequencyRangeMin(double hz) {
  mFrequencyRangeMin = FreqToUWORD(hz);
  emit frequencyRangeMinChanged();
}

void cPEQQmlBandBase2::setFrequencyRangeMax(double hz) {
  mFrequencyRangeMax = FreqToUWORD(hz);
  emit frequencyRangeMaxChanged();
}

// From dB to gain steps: -15 dB becomes -3840.
void cPEQQmlBandBase2::setGainRangeMin(double dB) {
  mGainRangeMin = GAIN(dB * 256.0);
  emit gainRangeMinChanged();
}

void cPEQQmlBandBase2::setGainRangeMax(double dB) {
  mGainRangeMax = GAIN(dB * 256.0);
  emit gainRangeMaxChanged();
}

void cPEQQmlBandBase2::SetBypassed(bool bypassed) {
  if (mBypassed == bypassed) return;
  mBypassed = bypassed;
  // The curve itself does not change, but a dirty band makes the next tick rebuild the sum, which
  // leaves bypassed bands out.
  mDirty = true;
  emit bypassedChanged();
}

void cPEQQmlBandBase2::setBandSelected(bool selected) {
  if (mBandSelected == selected) return;
  mBandSelected = selected;
  emit bandSelectedChanged();
}

void cPEQQmlBandBase2::setFBAQMode(bool mode) {
  if (mFBAQMode == mode) return;
  mFBAQMode = mode;
  mDirty = true;
  emit fbaQModeChanged();
}

void cPEQQmlBandBase2::setBandColour(const QColor& colour) {
  if (mBandColour == colour) return;
  mBandColour = colour;
  emit bandColourChanged(colour);
}

// Takes a value from the driver. It does not emit FreqChanged, because that signal writes to the
// driver and would send the value straight back.
void cPEQQmlBandBase2::SetFrequency(UWORD frequency) {
  if (mFrequency == frequency) return;
  mFrequency = frequency;
  mDirty = true;
}

void cPEQQmlBandBase2::SetQualityFactor(UWORD qualityFactor) {
  if (mQualityFactor == qualityFactor) return;
  mQualityFactor = qualityFactor;
  mDirty = true;
}

void cPEQQmlBandBase2::SetGain(UWORD gain) {
  // The gain arrives as an unsigned word and the cast restores the sign: with 16-bit words 61696
  // becomes -3840 again.
  if (mGain == GAIN(gain)) return;
  mGain = GAIN(gain);
  mDirty = true;
}

void cPEQQmlBandBase2::SetFrequencyRangeMinMax(UWORD min, UWORD max) {
  mFrequencyRangeMin = min;
  mFrequencyRangeMax = max;
  mDirty = true;
}

// The handle sits on a whole pixel column. A band without gain is placed on the 0 dB line,
// whatever mGain holds.
QPointF cPEQQmlBandBase2::graphDragPoint() const {
  if (!mBackend) return QPointF(0, 0);
  const double x = std::round(mBackend->XOfWord(mFrequency));
  const double y = mBackend->YOfLevel(HasGain() ? mGain / 256.0 : 0.0);
  return QPointF(x, y);
}

// Turns a pointer position into frequency and gain. The pixel is limited to the graph first and
// the word to the band's own range after that, so a drag beyond either stops at the limit.
void cPEQQmlBandBase2::setDragPos(int XPos, int YPos) {
  if (!mBackend) return;
  const int w = mBackend->W();
  const int x = std::max(0, std::min(XPos, w));
  UWORD word = mBackend->WordOfPixel(x);
  if (word > mFrequencyRangeMax)
    word = mFrequencyRangeMax;
  else if (word < mFrequencyRangeMin)
    word = mFrequencyRangeMin;
  mFrequency = word;
  int gain = mGain;
  if (HasGain()) {
    const int y = std::max(0, std::min(YPos, mBackend->H()));
    // Levels fall as y grows. At 20 dB on top and 8.125 pixels per dB, y = 65 gives 20 - 8 = 12
    // dB, which is 3072.
    gain = int((mBackend->gainRangeMax() - y / mBackend->PixelsPerDb()) * 256.0);
  }
  // The band's range can be narrower than the graph, for example 15 dB within 20 dB. The limit is
  // applied as int, before the cast to GAIN could wrap.
  if (gain > mGainRangeMax)
    gain = mGainRangeMax;
  else if (gain < mGainRangeMin)
    gain = mGainRangeMin;
  mGain = GAIN(gain);
  // Both values are stored before the first signal, because the back end's handlers read them from
  // the band again.
  emit FreqChanged();
  emit GainChanged();
  mDirty = true;
}

void cPEQQmlBandBase2::setPinchDelta(double delta) {
  // A positive delta lowers the width word, and 50 units cover the whole range. With 128 to 3072
  // one unit is -58.88, so 512 becomes 453. The sum stays a double until it is limited, as it may
  // be negative.
  const double width = mQualityFactor + delta * (double(mWidthRangeMin) - double(mWidthRangeMax)) / 50.0;
  if (width > mWidthRangeMax)
    mQualityFactor = mWidthRangeMax;
  else if (width < mWidthRangeMin)
    mQualityFactor = mWidthRangeMin;
  else
    mQualityFactor = UWORD(width);
  emit QualityFactorChanged();
  mDirty = true;
}

// Builds the line and the filled area from mCurve. Needs a back end; RecalculatePath checks for
// one before it calls this.
void cPEQQmlBandBase2::StorePaths() {
  std::vector<QPointF> points;
  points.reserve(mCurve.size());
  for (size_t i = 0; i < mCurve.size(); ++i) points.emplace_back(double(i), mBackend->YOfLevel(mCurve[i]));
  points = nGraphPaths::Thin(points);
  QPainterPath line;
  QPainterPath fill;
  const double zero = mBackend->YOfLevel(0.0);
  // The area starts and ends on the 0 dB line, so the fill lies between the curve and that line
  // for boosts and cuts alike.
  fill.moveTo(0, zero);
  for (size_t i = 0; i < points.size(); ++i) {
    if (i == 0)
      line.moveTo(points[i]);
    else
      line.lineTo(points[i]);
    fill.lineTo(points[i]);
  }
  fill.lineTo(mBackend->width() + 1, zero);
  fill.closeSubpath();
  mLinePath->setPainterPath(line);
  mPath->setPainterPath(fill);
}

// ---------------------------------------------------------------------------------------
cPEQQmlBand2::cPEQQmlBand2(QObject* parent) : cPEQQmlBandBase2(parent), mType(nPEQ::PEQ_BELL) {}

// For changes made on the screen: it emits at once and does not wait for the tick. SetBandType
// below is the silent counterpart for driver values.
void cPEQQmlBand2::setType(nPEQ::eParametricEqType type) {
  mType = type;
  mDirty = true;
  emit typeChanged(type);
  emit graphDragPointChanged();
}

void cPEQQmlBand2::SetBandType(UBYTE type) {
  if (mType == nPEQ::eParametricEqType(type)) return;
  mType = nPEQ::eParametricEqType(type);
  mDirty = true;
}

// Evaluates the filter at each pixel's frequency as a fraction of two complex numbers, (nr + j om
// ni) / (dr + j om di), and stores its magnitude in dB. The cases differ only in these four
// coefficients.
void cPEQQmlBand2::RecalculatePath() {
  if (!mBackend) return;
  using namespace nPEQ;
  const double f0 = UWORDToFreq(mFrequency);
  const double w0 = 2.0 * PI * f0;
  const double w02 = w0 * w0;
  const UWORD q = mQualityFactor;
  double A = std::pow(10.0, (mGain / 256.0) / 20.0);
  // The contour types ignore the band's gain and use a fixed A of 10^(-9/20), a cut of 9 dB.
  if (mType == PEQ_LOW_CONTOUR || mType == PEQ_HIGH_CONTOUR) A = std::pow(10.0, -0.45);
  const double Q = mFBAQMode ? UWORDToQ(q) : q / 256.0;
  // Below 128 the factor stays at 2, the value for Q 0.5. This also keeps a width word of 0 from
  // dividing by zero.
  const double k = q < 128 ? 2.0 : 1.0 / Q;
  const double B = PI * k;
  double kn = 0.0;
  if (mType == PEQ_NOTCH) {
    static const double T1[4] = {10, 40, 80, 100};
    static const double T2[4] = {100, 80, 70, 65};
    // The notch knows four widths, chosen by the whole part of q / 256 and capped at the last.
    // With q = 256 and f0 = 1000 Hz, qn is 1000 * 80 / 40 = 2000.
    const int s = std::min(int(q / 256), 3);
    double qn = f0 * T2[s] / T1[s];
    // Below the table's frequency qn is pulled part of the way towards T2. For f0 = 20 Hz in the
    // second column, 40 becomes 40 + (80 - 40) / 2.5 = 56.
    if (T1[s] > f0) qn = qn + (T2[s] - qn) / 2.5;
    kn = 1.0 / qn;
  }
  // A narrow filter can have its extreme between two pixel columns and would then look too
  // shallow. The nearest column is therefore calculated at exactly f0; -1 matches no column.
  const bool exactCentre = mType == PEQ_NOTCH || q > 3072;
  const int w = mBackend->W();
  const int centre = exactCentre ? int(std::lround((double(mFrequency) - mBackend->UMin()) * w /
                                                   double(mBackend->UMax() - mBackend->UMin())))
                                 : -1;
  // The second bound keeps the loop inside the prepared grid should its size differ from the
  // graph's width.
  for (int i = 0; i <= w && size_t(i) < mOmega.size(); ++i) {
    const double om = i == centre ? w0 : mOmega[size_t(i)];
    const double om2 = i == centre ? w02 : mOmegaSquared[size_t(i)];
    double nr, ni, dr, di;
    switch (mType) {
      case PEQ_BELL_CONSTANT_Q:
        nr = w02 - om2;
        dr = w02 - om2;
        // At the centre the real parts vanish and the ratio is A in both branches, so the peak
        // equals the set gain. Boosts scale the numerator and cuts the denominator, which makes
        // them mirror images.
        if (A >= 1.0) {
          ni = A * k * w0;
          di = k * w0;
        } else {
          ni = k * w0;
          di = (k / A) * w0;
        }
        break;
      case PEQ_NOTCH:
        nr = w02 - om2;
        ni = kn * w0;
        dr = w02 - om2;
        // At the centre the ratio is 1 / 100, so the notch is 40 dB deep whatever its width.
        di = 100.0 * kn * w0;
        break;
      case PEQ_LFSHELF:
      case PEQ_LOW_CONTOUR:
        // Far below w0 the ratio tends to A and far above it to 1. The high shelf further down has
        // the two ends exchanged.
        nr = 2.0 * PI * w0 * A / (A + 1.0);
        ni = 1.0;
        dr = 2.0 * PI * w0 / (A + 1.0);
        di = 1.0;
        break;
      case PEQ_HFSHELF:
      case PEQ_HIGH_CONTOUR:
        nr = w0;
        ni = 2.0 * PI * A / (A + 1.0);
        dr = w0;
        di = 2.0 * PI / (A + 1.0);
        break;
      case PEQ_LPASS_BUTT_12:
        nr = w02;
        ni = 0.0;
        dr = w02 - om2;
        // The divisor is 1 / sqrt(2), the Butterworth Q, which puts the response at w0 at about -3
        // dB.
        di = w0 / 0.707106781187;
        break;
      case PEQ_HPASS_BUTT_12:
        nr = -om2;
        ni = 0.0;
        dr = w02 - om2;
        di = w0 / 0.707106781187;
        break;
      case PEQ_ALLPASS_1ST_ORDER:
        // Numerator and denominator have equal magnitude in both all-pass types, so their curves
        // are flat at 0 dB; only the phase would differ.
        nr = -w0;
        ni = 1.0;
        dr = w0;
        di = 1.0;
        break;
      case PEQ_ALLPASS_2ND_ORDER:
        nr = w02 - om2;
        ni = -k * w0;
        dr = w02 - om2;
        di = k * w0;
        break;
      default:
        // The bell: at the centre the ratio is again A. With a gain of 0 dB, A is 1 and the two
        // halves are equal, so the curve is flat.
        nr = w02 - om2;
        ni = B * 2.0 * A / (A + 1.0) * w0;
        dr = w02 - om2;
        di = B * 2.0 / (A + 1.0) * w0;
        break;
    }
    const double magnitude = std::abs(std::complex<double>(nr, om * ni) / std::complex<double>(dr, om * di));
    // The logarithm of 0 would be minus infinity and spoil both the path and the sum, so -80 dB
    // stands in for it.
    mCurve[size_t(i)] = magnitude == 0.0 ? -80.0 : 20.0 * std::log10(magnitude);
  }
  StorePaths();
}

// ---------------------------------------------------------------------------------------
cPEQQmlBackEnd2::cPEQQmlBackEnd2(QObject* parent)
    : cQObjectCppOwned(parent),
      mTimer(nullptr),
      mW(START_W),
      mH(START_H),
      mGainRangeMin(-20),
      mGainRangeMax(20),
      mPixelsPerDb(double(START_H) / 40.0),
      mUMin(FreqToUWORD(F_MIN)),
      mUMax(FreqToUWORD(F_MAX)),
      mHeight(10.0),
      mWidth(10.0),
      mAllowSizeChanges(false),
      mXScaleMargin(0.0),
      mYScaleMargin(0.0),
      mOverviewMode(false),
      mFillFromMin(false),
      mFullyBypassed(false),
      mCombinedDirty(false),
      mScalesChanged(false),
      mCombinedPath(new QPainterPathWrapper(this)),
      mCombinedPathLine(new QPainterPathWrapper(this)),
      mScaleMajor(new QPainterPathWrapper(this)),
      mScaleMinor(new QPainterPathWrapper(this)) {
  connect(this, &cPEQQmlBackEnd2::heightChanged, this, &cPEQQmlBackEnd2::qmlSizeChanged);
  connect(this, &cPEQQmlBackEnd2::widthChanged, this, &cPEQQmlBackEnd2::qmlSizeChanged);
}

cPEQQmlBackEnd2::~cPEQQmlBackEnd2() { Unbind(); }

double cPEQQmlBackEnd2::XOfWord(double word) const { return (word - mUMin) * mW / double(mUMax - mUMin); }

// The y axis points down: the top level lies at 0.5 and lower levels below it. With the start
// values 0 dB is at 20 * 8.125 + 0.5 = 163.
double cPEQQmlBackEnd2::YOfLevel(double dB) const { return (mGainRangeMax - dB) * mPixelsPerDb + 0.5; }

// The inverse of XOfWord for whole pixels: 0 gives mUMin and mW gives mUMax. mW is the divisor and
// must not be 0, which qmlSizeChanged ensures.
UWORD cPEQQmlBackEnd2::WordOfPixel(int x) const { return UWORD(mUMin + x * (mUMax - mUMin) / mW); }

double cPEQQmlBackEnd2::zeroYPos() const { return std::floor(YOfLevel(0.0)) + 0.5; }

void cPEQQmlBackEnd2::setGainRangeMin(int dB) {
  // Top and bottom may never meet, since their difference is the divisor for mPixelsPerDb. To move
  // the whole range up, from -20..20 to 30..40, set the top first.
  if (dB >= mGainRangeMax) {
    ERR_TRACE("Gain range bottom %d not below the top %d", dB, mGainRangeMax);
    return;
  }
  mGainRangeMin = dB;
}

void cPEQQmlBackEnd2::setGainRangeMax(int dB) {
  if (dB <= mGainRangeMin) {
    ERR_TRACE("Gain range top %d not above the bottom %d", dB, mGainRangeMin);
    return;
  }
  mGainRangeMax = dB;
}

// Driver binding ------------------------------------------------------------------------
QStringList cPEQQmlBackEnd2::bandTypeNames() {
  QStringList names;
  // One name for each code of the shared choices, in their order.
  static const char* const NAMES[] = {"Bell", "Constant Q", "Low shelf", "High shelf", "Low pass", "High pass", "Notch"};
  // Translated anew on each call, so the names follow the language set at that moment.
  for (const char* name : NAMES) names.append(QCoreApplication::translate("nPEQ", name));
  return names;
}

void cPEQQmlBackEnd2::setDriver(cPEQDriverInterface* driver) {
  if (mDriver == driver) return;
  Unbind();
  Bind(driver);
  emit driverChanged();
}

// Drops exactly the connections made by Bind, so the two lists must be kept in step. Does nothing
// without a driver.
void cPEQQmlBackEnd2::Unbind() {
  if (!mDriver) return;
  cPEQDriverInterface* old = mDriver;
  disconnect(old, &cPEQDriverInterface::GainChanged, this, &cPEQQmlBackEnd2::SetBandGain);
  disconnect(old, &cPEQDriverInterface::FreqChanged, this, &cPEQQmlBackEnd2::SetBandFreq);
  disconnect(old, &cPEQDriverInterface::QualityFactorChanged, this, &cPEQQmlBackEnd2::SetBandQualityFactor);
  disconnect(old, &cPEQDriverInterface::TypeChanged, this, &cPEQQmlBackEnd2::SetBandType);
  disconnect(old, &cPEQDriverInterface::FreqRangeChanged, this, &cPEQQmlBackEnd2::SetBandFreqRange);
  disconnect(old, &cPEQDriverInterface::BypassChanged, this, &cPEQQmlBackEnd2::SetBypass);
  disconnect(old, &cPEQDriverInterface::FullyBypassedChanged, this, &cPEQQmlBackEnd2::SetFullyBypassed);
  disconnect(old, &QObject::destroyed, this, &cPEQQmlBackEnd2::PEQDriverDestroyed);
  mDriver = nullptr;
}

void cPEQQmlBackEnd2::Bind(cPEQDriverInterface* driver) {
  mDriver = driver;
  if (!driver) return;
  connect(driver, &cPEQDriverInterface::GainChanged, this, &cPEQQmlBackEnd2::SetBandGain);
  connect(driver, &cPEQDriverInterface::FreqChanged, this, &cPEQQmlBackEnd2::SetBandFreq);
  connect(driver, &cPEQDriverInterface::QualityFactorChanged, this, &cPEQQmlBackEnd2::SetBandQualityFactor);
  connect(driver, &cPEQDriverInterface::TypeChanged, this, &cPEQQmlBackEnd2::SetBandType);
  connect(driver, &cPEQDriverInterface::FreqRangeChanged, this, &cPEQQmlBackEnd2::SetBandFreqRange);
  connect(driver, &cPEQDriverInterface::BypassChanged, this, &cPEQQmlBackEnd2::SetBypass);
  connect(driver, &cPEQDriverInterface::FullyBypassedChanged, this, &cPEQQmlBackEnd2::SetFullyBypassed);
  connect(driver, &QObject::destroyed, this, &cPEQQmlBackEnd2::PEQDriverDestroyed);
  // The signals report only later changes, so the present state is fetched once here. Bands that
  // are not in the list yet get nothing, which is why AppendBand binds again.
  for (int i = 0; i < mBands.size(); ++i) {
    const uint b = uint(i);
    SetBandGain(b, driver->GetBandGain(b));
    SetBandFreq(b, driver->GetBandFreq(b));
    SetBandQualityFactor(b, driver->GetBandQualityFactor(b));
    SetBandType(b, driver->GetBandType(b));
    SetBandFreqRange(b, driver->GetBandFreqRangeMin(b), driver->GetBandFreqRangeMax(b));
    SetBypass(b, driver->GetBandBypassed(b));
  }
  SetFullyBypassed(driver->GetFullyBypassed());
}

void cPEQQmlBackEnd2::PEQDriverDestroyed() {
  // No Unbind here: when destroyed arrives, only the QObject part of the driver is left, and Qt
  // removes the connections itself.
  mDriver = nullptr;
  emit driverChanged();
}

// Band list -----------------------------------------------------------------------------
QQmlListProperty<cPEQQmlBandBase2> cPEQQmlBackEnd2::bandList() {
  // The null at the end is the clear function, so QML can append and read bands but not clear the
  // list.
  return QQmlListProperty<cPEQQmlBandBase2>(this, nullptr, &cPEQQmlBackEnd2::AppendBandToList,
                                            &cPEQQmlBackEnd2::BandCount, &cPEQQmlBackEnd2::BandAt, nullptr);
}

void cPEQQmlBackEnd2::AppendBandToList(QQmlListProperty<cPEQQmlBandBase2>* list, cPEQQmlBandBase2* band) {
  static_cast<cPEQQmlBackEnd2*>(list->object)->AppendBand(band);
}

qsizetype cPEQQmlBackEnd2::BandCount(QQmlListProperty<cPEQQmlBandBase2>* list) {
  return static_cast<cPEQQmlBackEnd2*>(list->object)->mBands.size();
}

cPEQQmlBandBase2* cPEQQmlBackEnd2::BandAt(QQmlListProperty<cPEQQmlBandBase2>* list, qsizetype index) {
  const auto& bands = static_cast<cPEQQmlBackEnd2*>(list->object)->mBands;
  return index >= 0 && index < bands.size() ? bands[index] : nullptr;
}

void cPEQQmlBackEnd2::AppendBand(cPEQQmlBandBase2* band) {
  if (!band) return;
  mBands.append(band);
  // The order matters: the pixel grid needs the back end's scale, and the curve needs the grid.
  band->SetBackend(this);
  band->SetPointCount(mW);
  band->RecalculatePath();
  emit bandListChanged();
  // Binding the same driver again loads its values into the new band. The pointer is saved first
  // because Unbind clears mDriver.
  cPEQDriverInterface* driver = mDriver;
  Unbind();
  Bind(driver);
}

QQmlListProperty<cPEQScaleText> cPEQQmlBackEnd2::scaleTextList() {
  return QQmlListProperty<cPEQScaleText>(this, nullptr, &cPEQQmlBackEnd2::ScaleTextCount,
                                         &cPEQQmlBackEnd2::ScaleTextAt);
}

qsizetype cPEQQmlBackEnd2::ScaleTextCount(QQmlListProperty<cPEQScaleText>* list) {
  return static_cast<cPEQQmlBackEnd2*>(list->object)->mScaleTexts.size();
}

cPEQScaleText* cPEQQmlBackEnd2::ScaleTextAt(QQmlListProperty<cPEQScaleText>* list, qsizetype index) {
  const auto& texts = static_cast<cPEQQmlBackEnd2*>(list->object)->mScaleTexts;
  return index >= 0 && index < texts.size() ? texts[index] : nullptr;
}

// Band values ---------------------------------------------------------------------------
cPEQQmlBandBase2* cPEQQmlBackEnd2::CheckedBand(uint band, bool withIndex) const {
  // A negative index turned into uint becomes very large, so this one comparison catches it too.
  if (band < uint(mBands.size())) return mBands[int(band)];
  if (withIndex)
    ERR_TRACE("Band index out of range %d", int(band));
  else
    ERR_TRACE("Band index out of range");
  return nullptr;
}

GAIN cPEQQmlBackEnd2::GetBandGain(uint band) const {
  const cPEQQmlBandBase2* b = CheckedBand(band, false);
  return b ? b->Gain() : GAIN(0);
}

UWORD cPEQQmlBackEnd2::GetBandFreq(uint band) const {
  const cPEQQmlBandBase2* b = CheckedBand(band, false);
  return b ? b->Frequency() : UWORD(0);
}

UWORD cPEQQmlBackEnd2::GetBandQualityFactor(uint band) const {
  const cPEQQmlBandBase2* b = CheckedBand(band, false);
  return b ? b->QualityFactor() : UWORD(0);
}

UWORD cPEQQmlBackEnd2::GetBandFreqRangeMin(uint band) const {
  const cPEQQmlBandBase2* b = CheckedBand(band, false);
  return b ? b->FrequencyRangeMinWord() : UWORD(0);
}

UWORD cPEQQmlBackEnd2::GetBandFreqRangeMax(uint band) const {
  const cPEQQmlBandBase2* b = CheckedBand(band, false);
  return b ? b->FrequencyRangeMaxWord() : UWORD(0);
}

UBYTE cPEQQmlBackEnd2::GetBandType(uint band) const {
  const cPEQQmlBandBase2* b = CheckedBand(band, false);
  return b ? b->GetBandType() : UBYTE(0);
}

void cPEQQmlBackEnd2::SetBandGain(uint band, GAIN gain) {
  if (cPEQQmlBandBase2* b = CheckedBand(band, true)) b->SetGain(UWORD(gain));
}

void cPEQQmlBackEnd2::SetBandFreq(uint band, UWORD frequency) {
  if (cPEQQmlBandBase2* b = CheckedBand(band, true)) b->SetFrequency(frequency);
}

void cPEQQmlBackEnd2::SetBandQualityFactor(uint band, UWORD qualityFactor) {
  if (cPEQQmlBandBase2* b = CheckedBand(band, false)) b->SetQualityFactor(qualityFactor);
}

void cPEQQmlBackEnd2::SetBandFreqRange(uint band, UWORD min, UWORD max) {
  if (cPEQQmlBandBase2* b = CheckedBand(band, false)) b->SetFrequencyRangeMinMax(min, max);
}

void cPEQQmlBackEnd2::SetBandType(uint band, UBYTE type) {
  if (cPEQQmlBandBase2* b = CheckedBand(band, true)) b->SetBandType(type);
}

void cPEQQmlBackEnd2::SetBypass(uint band, bool bypass) {
  if (cPEQQmlBandBase2* b = CheckedBand(band, false)) b->SetBypassed(bypass);
}

void cPEQQmlBackEnd2::SetFullyBypassed(bool bypass) {
  if (mFullyBypassed == bypass) return;
  mFullyBypassed = bypass;
  emit fullyBypassedChanged(bypass);
  // The band curves stay valid; only the combined path is rebuilt at the next tick.
  mCombinedDirty = true;
}

// Carries a user's edit to the driver. The value is read from the band, as FreqChanged itself
// brings none. If the driver reports the same value back, SetFrequency drops it as unchanged.
void cPEQQmlBackEnd2::BandFreqChanged(int band) {
  if (mDriver) mDriver->SetBandFreq(uint(band), GetBandFreq(uint(band)));
}

void cPEQQmlBackEnd2::BandGainChanged(int band) {
  if (mDriver) mDriver->SetBandGain(uint(band), GetBandGain(uint(band)));
}

void cPEQQmlBackEnd2::BandQualityFactorChanged(int band) {
  if (mDriver) mDriver->SetBandQualityFactor(uint(band), GetBandQualityFactor(uint(band)));
}

void cPEQQmlBackEnd2::BandFreqRangeChanged(int band) {
  if (mDriver)
    mDriver->SetBandFreqRange(uint(band), GetBandFreqRangeMin(uint(band)), GetBandFreqRangeMax(uint(band)));
}

void cPEQQmlBackEnd2::BandTypeChanged(int band) {
  if (mDriver) mDriver->SetBandType(uint(band), GetBandType(uint(band)));
}

// Start, pinch, tick --------------------------------------------------------------------
void cPEQQmlBackEnd2::setQMLPEQObjectAndStart(QQuickItem* item) {
  // Only bands already in the list are wired here, each with its position as the driver's band
  // index.
  mItem = item;
  qmlSizeChanged();
  // Called explicitly because qmlSizeChanged returns early when resizing is off or the size is the
  // same, and the scales would then be missing.
  BuildScales();
  if (item) setOverviewMode(item->property("overviewMode").toBool());
  for (int i = 0; i < mBands.size(); ++i) {
    cPEQQmlBandBase2* band = mBands[i];
    connect(band, &cPEQQmlBandBase2::FreqChanged, this, [this, i] { BandFreqChanged(i); });
    connect(band, &cPEQQmlBandBase2::GainChanged, this, [this, i] { BandGainChanged(i); });
    connect(band, &cPEQQmlBandBase2::QualityFactorChanged, this, [this, i] { BandQualityFactorChanged(i); });
  }
  if (!mTimer) {
    mTimer = new QTimer(this);
    connect(mTimer, &QTimer::timeout, this, &cPEQQmlBackEnd2::InternalActionTick);
  }
  mTimer->start(TICK_MS);
}

void cPEQQmlBackEnd2::setPinchDelta(double delta) {
  for (cPEQQmlBandBase2* band : mBands)
    if (band->bandSelected()) band->setPinchDelta(delta);
}

// Gathers all changes since the last tick into one redraw. Bands come first, because the sum reads
// their curves.
void cPEQQmlBackEnd2::InternalActionTick() {
  for (cPEQQmlBandBase2* band : mBands) {
    if (!band->IsDirty()) continue;
    band->RecalculatePath();
    mCombinedDirty = true;
    band->ClearDirty();
    // The driver setters do not announce a moved handle, so it is done here once per tick.
    emit band->graphDragPointChanged();
  }
  if (mCombinedDirty) {
    UpdateCombinedCalculation();
    mCombinedDirty = false;
  }
  if (mScalesChanged) {
    emit scaleTextListChanged();
    emit zeroYPosChanged();
    mScalesChanged = false;
  }
}

// Adding levels in dB equals multiplying the filters: +6 dB and -2 dB at one pixel give +4 dB.
// With no band to add, the line stays at 0 dB.
void cPEQQmlBackEnd2::UpdateCombinedCalculation() {
  std::vector<QPointF> points;
  points.reserve(size_t(mW) + 1);
  for (int i = 0; i <= mW; ++i) {
    double sum = 0.0;
    for (const cPEQQmlBandBase2* band : mBands)
      if (band->addToCombined() && !band->bypassed() && size_t(i) < band->Curve().size())
        sum += band->Curve()[size_t(i)];
    points.emplace_back(double(i), YOfLevel(sum));
  }
  points = nGraphPaths::Thin(points);
  const double zero = YOfLevel(0.0);
  QPainterPath fill;
  fill.moveTo(0, zero);
  for (const QPointF& p : points) fill.lineTo(p);
  fill.lineTo(mWidth, zero);
  fill.closeSubpath();
  QPainterPath line;
  for (size_t i = 0; i < points.size(); ++i) {
    // A point that is not finite is left out of the line, so one bad value does not break the rest
    // of it.
    if (i == 0)
      line.moveTo(points[i]);
    else if (std::isfinite(points[i].x()) && std::isfinite(points[i].y()))
      line.lineTo(points[i]);
  }
  // With fewer than two elements there is no line to draw, and the previous paths stay in place.
  if (line.elementCount() < 2) {
    ERR_TRACE("CombinedPathLine.elementCount() < 2");
    return;
  }
  mCombinedPath->setPainterPath(fill);
  mCombinedPathLine->setPainterPath(line);
}

// Geometry and scales -------------------------------------------------------------------
void cPEQQmlBackEnd2::setHeight(double height) {
  if (SameDouble(mHeight, height)) return;
  mHeight = height;
  emit heightChanged(height);
}

void cPEQQmlBackEnd2::setWidth(double width) {
  if (SameDouble(mWidth, width)) return;
  mWidth = width;
  emit widthChanged(width);
}

// While resizing is off, setWidth and setHeight still store their values. Turning it on applies
// the latest size at once.
void cPEQQmlBackEnd2::setAllowSizeChanges(bool allow) {
  if (mAllowSizeChanges == allow) return;
  mAllowSizeChanges = allow;
  emit allowSizeChangesChanged();
  if (allow) qmlSizeChanged();
}

void cPEQQmlBackEnd2::qmlSizeChanged() {
  if (!mAllowSizeChanges) return;
  const int h = int(mHeight);
  const int w = int(mWidth);
  // Sizes below one pixel are refused because mW and the pixels per dB serve as divisors.
  if (h <= 0 || w <= 0 || (h == mH && w == mW)) return;
  mH = h;
  mW = w;
  mPixelsPerDb = double(mH) / double(mGainRangeMax - mGainRangeMin);
  // mW must be set before this, as the grid is built through WordOfPixel. The new grid has empty
  // curves, so the bands are marked dirty for the next tick.
  for (cPEQQmlBandBase2* band : mBands) band->SetPointCount(mW);
  BuildScales();
  for (cPEQQmlBandBase2* band : mBands) band->MarkDirty();
}

void cPEQQmlBackEnd2::setXScaleMargin(float margin) {
  if (double(margin) == mXScaleMargin) return;
  mXScaleMargin = double(margin);
  emit xScaleMarginChanged();
  BuildScales();
}

void cPEQQmlBackEnd2::setYScaleMargin(float margin) {
  if (double(margin) == mYScaleMargin) return;
  mYScaleMargin = double(margin);
  emit yScaleMarginChanged();
  BuildScales();
}

void cPEQQmlBackEnd2::setOverviewMode(bool mode) {
  if (mOverviewMode == mode) return;
  mOverviewMode = mode;
  emit overviewModeChanged();
}

void cPEQQmlBackEnd2::BuildScales() {
  QPainterPath major;
  QPainterPath minor;
  // mXScaleMargin is the height of the strip for frequency labels at the bottom, and mYScaleMargin
  // the width of the strip for level labels at the left. Vertical lines stay out of both.
  const int bottom = int(mH - mXScaleMargin);
  const int left = int(mYScaleMargin);
  int n = 1;
  // The step is the power of ten at or below g: 20, 30 to 100, then 200, 300 to 1000 and so on.
  for (float g = float(F_MIN); float(F_MAX) > g; g += std::pow(10.0f, std::floor(std::log10(g)))) {
    const int x = int(XOfWord(FreqToUWORD(double(g))));
    // Counting from 20 Hz, every ninth line is a decade: 100, 1000 and 10000 Hz become major
    // lines.
    const bool isMajor = n == 9;
    if (x >= left) {
      QPainterPath& target = isMajor ? major : minor;
      target.moveTo(x + 0.5, 0);
      target.lineTo(x + 0.5, bottom);
    }
    n = isMajor ? 1 : n + 1;
  }
  if (!mScaleTexts.isEmpty()) {
    qDeleteAll(mScaleTexts);
    mScaleTexts.clear();
    // Sent at once so that QML lets go of the deleted texts. The new list is announced by the next
    // tick through mScalesChanged.
    emit scaleTextListChanged();
  }
  static const struct {
    double mHz;
    const char* mText;
  } LABELS[] = {{50, "50"},    {100, "100"}, {200, "200"}, {500, "500"},
                {1000, "1k"}, {2000, "2k"}, {5000, "5k"}, {10000, "10k"}};
  for (const auto& label : LABELS)
    mScaleTexts.append(new cPEQScaleText(this, QString::fromLatin1(label.mText),
                                         QPointF(XOfWord(FreqToUWORD(label.mHz)), mH - mXScaleMargin / 2.0)));
  static const int LEVELS[] = {20, 12, 6, 0, -6, -12, -20};
  for (int level : LEVELS) {
    const double m = YOfLevel(level);
    // Levels on or beyond the edge get neither line nor label. In the start geometry this drops 20
    // dB at y = 0.5 and -20 dB at y = 325.5.
    if (std::floor(m) <= 0 || std::ceil(m) >= mH - 1) continue;
    if (level == 0) {
      // The same position as zeroYPos, so anything placed by that property lies exactly on this
      // line.
      major.moveTo(0, std::floor(m) + 0.5);
      major.lineTo(mW, std::floor(m) + 0.5);
    } else {
      minor.moveTo(0, m + 0.5);
      minor.lineTo(mW, m + 0.5);
    }
    // Labels carry no sign, so 6 and -6 both read 6.
    mScaleTexts.append(new cPEQScaleText(this, QString::number(std::abs(level)), QPointF(mYScaleMargin / 2.0, m)));
  }
  mScaleMajor->setPainterPath(major);
  mScaleMinor->setPainterPath(minor);
  mScalesChanged = true;
}
