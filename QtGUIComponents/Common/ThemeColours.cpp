/*
 * Fills in the palette that QML reads through cThemeColours. The constructor does nearly
 * everything: it sets the plain colours and spacings in its initialiser list, registers the
 * grouped colour types with Qt's meta-type system, then fills those groups in its body through the
 * small helper functions. After construction just the scale factor can change, through
 * setScaleFactor, which signals the change to bindings. Instance hands out the shared pointer
 * gThemeColours, which starts null and must be set before anyone relies on it.
 */
#include "ThemeColours.h"

#include <QMetaType>

#include "Trace.h"

cThemeColours* gThemeColours = nullptr;

namespace {
// Alpha defaults to 255, which is opaque, so a caller names it only for a see-through colour such
// as the blocking layer's 128, about half transparent.
QColor Rgb(int r, int g, int b, int a = 255) { return QColor(r, g, b, a); }

// The line width is set here to 2.0 for both the active and the bypassed graph; without this it
// would stay at the 0.0 the class starts with.
cGRGraphColours GRGraph(const QColor& line, const QColor& top, const QColor& bottom) {
  cGRGraphColours colours;
  colours.mainLineColour = line;
  colours.mainLineWidth = 2.0;
  colours.fillColourTop = top;
  colours.fillColourBottom = bottom;
  return colours;
}

// The eight colours share one type and are matched by position, so two swapped arguments still
// compile and simply colour the wrong bands. Keep the order in step with the calls in the
// constructor.
cPEQGraphColours PEQGraph(const QColor& overview, const QColor& hpf, const QColor& lpf, const QColor& sideChainLPF,
                          const QColor& lf, const QColor& lm, const QColor& hm, const QColor& hf) {
  cPEQGraphColours colours;
  colours.overviewColour = overview;
  colours.hpfBandColour = hpf;
  colours.lpfBandColour = lpf;
  colours.sideChainLPFBandColour = sideChainLPF;
  colours.lfBandColour = lf;
  colours.lmBandColour = lm;
  colours.hmBandColour = hm;
  colours.hfBandColour = hf;
  return colours;
}
}  // namespace

// Members are initialised in the order the class declares them, whatever order is written here, so
// keep this list in the header's order. The grouped colours are missing from it because they are
// filled in the body.
cThemeColours::cThemeColours()
    : mMainThemeColour(Rgb(225, 225, 225)),
      mPEQZeroLineColour(Rgb(255, 255, 255)),
      mTFTActiveColour(Rgb(247, 173, 52)),
      mBlockingLayerColour(Rgb(0, 0, 0, 128)),
      mVirtualSoundCheckColour(Rgb(255, 90, 0)),
      mPanIndicatorColour(Rgb(255, 0, 0)),
      mRoutingPostColour(Rgb(180, 17, 204)),
      mRoutingPreColour(Rgb(30, 240, 30)),
      mScaleFactor(1.0),
      mMajorSpacing(25.0),
      mMinorSpacing(8.0),
      mPanelGap(12.0),
      mMaxRoutingBarWidth(16.0),
      mCopyColour(Rgb(0, 255, 0)),
      mPasteColour(Rgb(0, 0, 255)),
      mResetColour(Rgb(255, 0, 0)),
      mListenColour(Rgb(255, 255, 0)),
      mFormBackgroundColour(Rgb(130, 130, 130)),
      mIOCellSize(40),
      mEditorScaleFactor(1.0) {
  // Registering by name lets Qt carry these value types in a QVariant and look them up from their
  // type name, as property reads and queued signals do. A new group type needs its own line here.
  qRegisterMetaType<cLEDColours>("cLEDColours");
  qRegisterMetaType<cRotaryColours>("cRotaryColours");
  qRegisterMetaType<cGRGraphColours>("cGRGraphColours");
  qRegisterMetaType<cPEQGraphColours>("cPEQGraphColours");
  qRegisterMetaType<cGraphLineColours>("cGraphLineColours");
  qRegisterMetaType<cListItemColours>("cListItemColours");
  qRegisterMetaType<cBankViewColours>("cBankViewColours");
  qRegisterMetaType<cAMMColours>("cAMMColours");

  mGRGraphActive = GRGraph(Rgb(255, 255, 255), Rgb(255, 255, 255), Rgb(0, 0, 0));
  mGRGraphBypassed = GRGraph(Rgb(225, 225, 225), Rgb(225, 225, 225), Rgb(225, 225, 225));
  mPEQGraphActive = PEQGraph(Rgb(255, 255, 0), Rgb(0, 255, 0), Rgb(255, 255, 0), Rgb(255, 0, 0), Rgb(255, 0, 255),
                             Rgb(0, 255, 255), Rgb(0, 0, 255), Rgb(255, 0, 0));
  // Shared grey: it gives the bypassed equaliser graph one colour for every band and is used again
  // for the AMM colours at the end.
  const QColor bypassed = Rgb(127, 127, 127);
  mPEQGraphBypassed = PEQGraph(bypassed, bypassed, bypassed, bypassed, bypassed, bypassed, bypassed, bypassed);
  mGraphLine.scaleMajor = Rgb(63, 63, 63);
  mGraphLine.scaleMinor = Rgb(31, 31, 31);
  mRotaryColours.tickColour = Rgb(0, 0, 0);
  mRotaryColours.arcColour = Rgb(255, 0, 0);

  mLEDColours.off = Rgb(0, 0, 0);
  mLEDColours.red = Rgb(255, 0, 0);
  mLEDColours.green = Rgb(0, 255, 0);
  mLEDColours.yellow = Rgb(255, 255, 0);
  mLEDColours.blue = Rgb(0, 0, 255);
  mLEDColours.magenta = Rgb(255, 0, 255);
  mLEDColours.cyan = Rgb(0, 255, 255);
  mLEDColours.white = Rgb(255, 255, 255);

  mListItem.defaultBorderColour = Rgb(185, 223, 249);
  mListItem.selectedBorderColour = Rgb(57, 181, 74);
  mListItem.selectedSpecialNextColour = Rgb(241, 148, 41);
  mListItem.selectedSpecialColour = Rgb(241, 148, 41);
  mListItem.selectedNextColour = Rgb(249, 237, 50);
  mListItem.selectedColour = Rgb(0, 174, 239);
  mListItem.nextColour = Rgb(57, 181, 74);
  mListItem.holdColour = Rgb(10, 90, 120);
  mListItem.inactiveColour = Rgb(60, 60, 60);
  // Red darkened by the factor 130, kept in 8-bit steps as QML shows it.
  const QColor overwrite = Rgb(255, 0, 0).darker(130);
  // Rebuilding the colour from its 8-bit channels drops the finer 16-bit value that darker()
  // leaves inside QColor. Here 255 / 1.3 is about 196.2, so the stored colour is exactly (196, 0,
  // 0) and compares equal to that plain colour.
  mListItem.overwriteColour = Rgb(overwrite.red(), overwrite.green(), overwrite.blue());
  mListItem.unselectedColour = Rgb(0, 0, 0);
  mListItem.inactiveBorderColour = Rgb(88, 89, 91);
  mListItem.recallProgressColour = Rgb(0, 255, 0);

  mBankViewColours.masterSectionBackground = Rgb(127, 127, 127);
  mBankViewColours.stripBackground = Rgb(0, 0, 0);
  mBankViewColours.selectedStripBackground = Rgb(0, 255, 0);
  mBankViewColours.stripBorder = Rgb(127, 127, 127);
  mBankViewColours.geqFaderFlip = Rgb(255, 0, 0);

  mAMMColours.amm1 = bypassed;
  mAMMColours.amm2 = bypassed;
  mAMMColours.amm3 = bypassed;
  mAMMColours.amm4 = bypassed;
}

cThemeColours::~cThemeColours() = default;

// The trace does not stop the call: null is still returned, so a caller that may run before the
// theme exists has to test the pointer.
cThemeColours* cThemeColours::Instance() {
  if (gThemeColours == nullptr) ERR_TRACE("gThemeColours is NULL");
  return gThemeColours;
}

void cThemeColours::setScaleFactor(double scaleFactor) {
  // A NaN compares unequal to everything, so it always counts as a change.
  if (scaleFactor == mScaleFactor) return;
  // Stored before the signal goes out, because a slot or binding that reacts to it reads
  // scaleFactor() at once and would otherwise get the old value.
  mScaleFactor = scaleFactor;
  emit scaleFactorChanged();
}
