/*
 * Declares small value types that group related colours, and the QObject that holds one or two of
 * each and offers them to QML as properties. The groups are Q_GADGET classes, so they are copied
 * freely and have no signals of their own; QML reads a group from cThemeColours and then a colour
 * from that copy. Nearly everything is marked CONSTANT, which tells QML not to watch for changes,
 * so these values have to be final once the constructor returns. The scale factor is the
 * exception, with a setter and a change signal.
 */
#pragma once
// Fixed colours, line widths and spacings of the application's look, published to QML
// as the singleton "Theme" of "ThemeColours" 1.0. One instance, kept in gThemeColours.
#include <QColor>
#include <QObject>
#include <QString>

// Colours and line width of one gain reduction graph state; cThemeColours holds one object for
// active and one for bypassed. The fields are public so that the theme can fill them directly,
// while QML reaches them through the MEMBER properties.
class cGRGraphColours {
  Q_GADGET
  Q_PROPERTY(QColor mainLineColour MEMBER mainLineColour CONSTANT)
  Q_PROPERTY(double mainLineWidth MEMBER mainLineWidth CONSTANT)
  Q_PROPERTY(QColor fillColourTop MEMBER fillColourTop CONSTANT)
  Q_PROPERTY(QColor fillColourBottom MEMBER fillColourBottom CONSTANT)
 public:
  QColor mainLineColour;
  // Given a start value because a plain double would otherwise be left undefined; the QColor
  // fields need none, as they start as invalid colours.
  double mainLineWidth = 0.0;
  QColor fillColourTop;
  QColor fillColourBottom;
};

// One colour for each band of the equaliser graph plus one for the overview. As with the gain
// reduction graph there is an active and a bypassed object, and a view picks between the two
// instead of having colours changed under it.
class cPEQGraphColours {
  Q_GADGET
  Q_PROPERTY(QColor overviewColour MEMBER overviewColour CONSTANT)
  Q_PROPERTY(QColor hpfBandColour MEMBER hpfBandColour CONSTANT)
  Q_PROPERTY(QColor lpfBandColour MEMBER lpfBandColour CONSTANT)
  Q_PROPERTY(QColor sideChainLPFBandColour MEMBER sideChainLPFBandColour CONSTANT)
  Q_PROPERTY(QColor lfBandColour MEMBER lfBandColour CONSTANT)
  Q_PROPERTY(QColor lmBandColour MEMBER lmBandColour CONSTANT)
  Q_PROPERTY(QColor hmBandColour MEMBER hmBandColour CONSTANT)
  Q_PROPERTY(QColor hfBandColour MEMBER hfBandColour CONSTANT)
 public:
  QColor overviewColour;
  QColor hpfBandColour;
  QColor lpfBandColour;
  QColor sideChainLPFBandColour;
  QColor lfBandColour;
  QColor lmBandColour;
  QColor hmBandColour;
  QColor hfBandColour;
};

// Grid line colours for graphs. The major lines are set lighter than the minor ones, 63 against 31
// on each channel, so they stand out on a dark background.
class cGraphLineColours {
  Q_GADGET
  Q_PROPERTY(QColor scaleMajor MEMBER scaleMajor CONSTANT)
  Q_PROPERTY(QColor scaleMinor MEMBER scaleMinor CONSTANT)
 public:
  QColor scaleMajor;
  QColor scaleMinor;
};

class cRotaryColours {
  Q_GADGET
  Q_PROPERTY(QColor tickColour MEMBER tickColour CONSTANT)
  Q_PROPERTY(QColor arcColour MEMBER arcColour CONSTANT)
 public:
  QColor tickColour;
  QColor arcColour;
};

// Maps LED state names to display colours, so that QML can ask for a colour by name. The off state
// is black, not transparent, and therefore still covers what lies behind it.
class cLEDColours {
  Q_GADGET
  Q_PROPERTY(QColor off MEMBER off CONSTANT)
  Q_PROPERTY(QColor red MEMBER red CONSTANT)
  Q_PROPERTY(QColor green MEMBER green CONSTANT)
  Q_PROPERTY(QColor yellow MEMBER yellow CONSTANT)
  Q_PROPERTY(QColor blue MEMBER blue CONSTANT)
  Q_PROPERTY(QColor magenta MEMBER magenta CONSTANT)
  Q_PROPERTY(QColor cyan MEMBER cyan CONSTANT)
  Q_PROPERTY(QColor white MEMBER white CONSTANT)
 public:
  QColor off;
  QColor red;
  QColor green;
  QColor yellow;
  QColor blue;
  QColor magenta;
  QColor cyan;
  QColor white;
};

// Colours for the states a list entry can be in, with separate sets for the border and the fill.
// Several states may share a value: both selectedSpecial colours are the same orange, and
// nextColour equals selectedBorderColour. Code must therefore not work out a state from its
// colour.
class cListItemColours {
  Q_GADGET
  Q_PROPERTY(QColor defaultBorderColour MEMBER defaultBorderColour CONSTANT)
  Q_PROPERTY(QColor selectedBorderColour MEMBER selectedBorderColour CONSTANT)
  Q_PROPERTY(QColor selectedSpecialNextColour MEMBER selectedSpecialNextColour CONSTANT)
  Q_PROPERTY(QColor selectedSpecialColour MEMBER selectedSpecialColour CONSTANT)
  Q_PROPERTY(QColor selectedNextColour MEMBER selectedNextColour CONSTANT)
  Q_PROPERTY(QColor selectedColour MEMBER selectedColour CONSTANT)
  Q_PROPERTY(QColor nextColour MEMBER nextColour CONSTANT)
  Q_PROPERTY(QColor holdColour MEMBER holdColour CONSTANT)
  Q_PROPERTY(QColor inactiveColour MEMBER inactiveColour CONSTANT)
  Q_PROPERTY(QColor overwriteColour MEMBER overwriteColour CONSTANT)
  Q_PROPERTY(QColor unselectedColour MEMBER unselectedColour CONSTANT)
  Q_PROPERTY(QColor inactiveBorderColour MEMBER inactiveBorderColour CONSTANT)
  Q_PROPERTY(QColor recallProgressColour MEMBER recallProgressColour CONSTANT)
 public:
  QColor defaultBorderColour;
  QColor selectedBorderColour;
  QColor selectedSpecialNextColour;
  QColor selectedSpecialColour;
  QColor selectedNextColour;
  QColor selectedColour;
  QColor nextColour;
  QColor holdColour;
  QColor inactiveColour;
  // Derived in the constructor by darkening pure red, unlike its neighbours, which are given as
  // literal channel values.
  QColor overwriteColour;
  QColor unselectedColour;
  QColor inactiveBorderColour;
  QColor recallProgressColour;
};

// Colours for the strips of a bank view and for its master section. The selected strip changes its
// background, from black to green, while there is a single border colour for both cases.
class cBankViewColours {
  Q_GADGET
  Q_PROPERTY(QColor masterSectionBackground MEMBER masterSectionBackground CONSTANT)
  Q_PROPERTY(QColor stripBackground MEMBER stripBackground CONSTANT)
  Q_PROPERTY(QColor selectedStripBackground MEMBER selectedStripBackground CONSTANT)
  Q_PROPERTY(QColor stripBorder MEMBER stripBorder CONSTANT)
  Q_PROPERTY(QColor geqFaderFlip MEMBER geqFaderFlip CONSTANT)
 public:
  QColor masterSectionBackground;
  QColor stripBackground;
  QColor selectedStripBackground;
  QColor stripBorder;
  QColor geqFaderFlip;
};

// Four separately named colours that currently hold the same grey. They are kept as separate
// properties, so one can be changed without touching the QML that reads the others.
class cAMMColours {
  Q_GADGET
  Q_PROPERTY(QColor amm1 MEMBER amm1 CONSTANT)
  Q_PROPERTY(QColor amm2 MEMBER amm2 CONSTANT)
  Q_PROPERTY(QColor amm3 MEMBER amm3 CONSTANT)
  Q_PROPERTY(QColor amm4 MEMBER amm4 CONSTANT)
 public:
  QColor amm1;
  QColor amm2;
  QColor amm3;
  QColor amm4;
};

// Owns the palette by value, so a getter returns a copy and changing that copy has no effect on
// the theme. To add an entry, declare the property, the getter and the member, and set the value
// in the constructor; a property marked CONSTANT must not change afterwards, since bindings would
// keep the old value.
class cThemeColours : public QObject {
  Q_OBJECT
  Q_PROPERTY(cGRGraphColours grGraphActive READ grGraphActive CONSTANT)
  Q_PROPERTY(cGRGraphColours grGraphBypassed READ grGraphBypassed CONSTANT)
  Q_PROPERTY(cPEQGraphColours peqGraphActive READ peqGraphActive CONSTANT)
  Q_PROPERTY(cPEQGraphColours peqGraphBypassed READ peqGraphBypassed CONSTANT)
  Q_PROPERTY(cGraphLineColours graphLine READ graphLine CONSTANT)
  Q_PROPERTY(cRotaryColours rotaryColours READ rotaryColours CONSTANT)
  Q_PROPERTY(QColor mainThemeColour READ mainThemeColour CONSTANT)
  Q_PROPERTY(QColor peqZeroLineColour READ peqZeroLineColour CONSTANT)
  Q_PROPERTY(QColor tftActiveColour READ tftActiveColour CONSTANT)
  Q_PROPERTY(QColor blockingLayerColour READ blockingLayerColour CONSTANT)
  Q_PROPERTY(QColor virtualSoundCheckColour READ virtualSoundCheckColour CONSTANT)
  Q_PROPERTY(QColor panIndicatorColour READ panIndicatorColour CONSTANT)
  Q_PROPERTY(QColor routingPostColour READ routingPostColour CONSTANT)
  Q_PROPERTY(QColor routingPreColour READ routingPreColour CONSTANT)
  Q_PROPERTY(cLEDColours ledColours READ ledColours CONSTANT)
  Q_PROPERTY(double scaleFactor READ scaleFactor WRITE setScaleFactor NOTIFY scaleFactorChanged)
  Q_PROPERTY(QString productName READ productName CONSTANT)
  Q_PROPERTY(double majorSpacing READ majorSpacing CONSTANT)
  Q_PROPERTY(double minorSpacing READ minorSpacing CONSTANT)
  Q_PROPERTY(double panelGap READ panelGap CONSTANT)
  Q_PROPERTY(double maxRoutingBarWidth READ maxRoutingBarWidth CONSTANT)
  Q_PROPERTY(cListItemColours listItem READ listItem CONSTANT)
  Q_PROPERTY(QColor copyColour READ copyColour CONSTANT)
  Q_PROPERTY(QColor pasteColour READ pasteColour CONSTANT)
  Q_PROPERTY(QColor resetColour READ resetColour CONSTANT)
  Q_PROPERTY(QColor listenColour READ listenColour CONSTANT)
  Q_PROPERTY(cBankViewColours bankViewColours READ bankViewColours CONSTANT)
  Q_PROPERTY(QColor formBackgroundColour READ formBackgroundColour CONSTANT)
  Q_PROPERTY(int ioCellSize READ ioCellSize CONSTANT)
  Q_PROPERTY(cAMMColours ammColours READ ammColours CONSTANT)
  Q_PROPERTY(double editorScaleFactor READ editorScaleFactor CONSTANT)

 public:
  // Leaves gThemeColours alone: creating an object does not make it the one that Instance()
  // returns.
  cThemeColours();
  ~cThemeColours() override;

  // gThemeColours; traces "gThemeColours is NULL" when there is none.
  static cThemeColours* Instance();

  // The group getters return whole objects, so reading one colour from QML copies the group first.
  // That is cheap for a handful of QColor values.
  cGRGraphColours grGraphActive() const { return mGRGraphActive; }
  cGRGraphColours grGraphBypassed() const { return mGRGraphBypassed; }
  cPEQGraphColours peqGraphActive() const { return mPEQGraphActive; }
  cPEQGraphColours peqGraphBypassed() const { return mPEQGraphBypassed; }
  cGraphLineColours graphLine() const { return mGraphLine; }
  cRotaryColours rotaryColours() const { return mRotaryColours; }
  QColor mainThemeColour() const { return mMainThemeColour; }
  QColor peqZeroLineColour() const { return mPEQZeroLineColour; }
  QColor tftActiveColour() const { return mTFTActiveColour; }
  // The one theme colour with an alpha below 255: black at 128, which dims what lies under it
  // without hiding it.
  QColor blockingLayerColour() const { return mBlockingLayerColour; }
  QColor virtualSoundCheckColour() const { return mVirtualSoundCheckColour; }
  QColor panIndicatorColour() const { return mPanIndicatorColour; }
  QColor routingPostColour() const { return mRoutingPostColour; }
  QColor routingPreColour() const { return mRoutingPreColour; }
  cLEDColours ledColours() const { return mLEDColours; }
  double scaleFactor() const { return mScaleFactor; }
  // Does nothing when the value is exactly equal to the present one, which also ends a loop in
  // which a binding writes back what it has just read. No range is applied, so the caller chooses
  // a sensible factor.
  void setScaleFactor(double scaleFactor);
  QString productName() const { return mProductName; }
  double majorSpacing() const { return mMajorSpacing; }
  double minorSpacing() const { return mMinorSpacing; }
  double panelGap() const { return mPanelGap; }
  double maxRoutingBarWidth() const { return mMaxRoutingBarWidth; }
  cListItemColours listItem() const { return mListItem; }
  QColor copyColour() const { return mCopyColour; }
  QColor pasteColour() const { return mPasteColour; }
  QColor resetColour() const { return mResetColour; }
  QColor listenColour() const { return mListenColour; }
  cBankViewColours bankViewColours() const { return mBankViewColours; }
  QColor formBackgroundColour() const { return mFormBackgroundColour; }
  int ioCellSize() const { return mIOCellSize; }
  cAMMColours ammColours() const { return mAMMColours; }
  // Separate from scaleFactor: setScaleFactor leaves it alone, and it has no change signal.
  double editorScaleFactor() const { return mEditorScaleFactor; }

 signals:
  // Carries no value, so a receiver reads scaleFactor() to learn the new one.
  void scaleFactorChanged();

 private:
  // The groups have no entry in the constructor's initialiser list. They start with invalid
  // colours and are filled in the constructor body, before any caller can read them.
  cGRGraphColours mGRGraphActive;
  cGRGraphColours mGRGraphBypassed;
  cPEQGraphColours mPEQGraphActive;
  cPEQGraphColours mPEQGraphBypassed;
  cGraphLineColours mGraphLine;
  cRotaryColours mRotaryColours;
  QColor mMainThemeColour;
  QColor mPEQZeroLineColour;
  QColor mTFTActiveColour;
  QColor mBlockingLayerColour;
  QColor mVirtualSoundCheckColour;
  QColor mPanIndicatorColour;
  QColor mRoutingPostColour;
  QColor mRoutingPreColour;
  cLEDColours mLEDColours;
  // Starts at 1.0, meaning no scaling, and is changed through setScaleFactor so that the signal is
  // not missed.
  double mScaleFactor;
  QString mProductName;
  double mMajorSpacing;
  double mMinorSpacing;
  double mPanelGap;
  double mMaxRoutingBarWidth;
  cListItemColours mListItem;
  QColor mCopyColour;
  QColor mPasteColour;
  QColor mResetColour;
  QColor mListenColour;
  cBankViewColours mBankViewColours;
  QColor mFormBackgroundColour;
  // A whole number, unlike the spacings, which are doubles.
  int mIOCellSize;
  cAMMColours mAMMColours;
  double mEditorScaleFactor;
};

// Defined as null in the source file. Being a plain global pointer it does not own the object, so
// whoever deletes the theme has to clear it too.
extern cThemeColours* gThemeColours;
