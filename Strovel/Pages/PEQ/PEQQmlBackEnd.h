/*
 * Keeps an equaliser graph in two layers: band objects hold one filter's values and its cached
 * curve, while the backend holds the pixel geometry, the scales, the band list and the driver. A
 * band refers to the backend by plain pointer, and the backend handles bands through the base
 * class, so another kind of band plugs in by overriding the virtual methods. Band frequencies,
 * gains and ranges are stored as integers, and the lower-case range accessors meant for QML give
 * them as doubles. Both layers carry dirty flags, which separate changing a value from
 * recalculating, so several changes can share one recalculation.
 */
#pragma once
// The PEQ graph behind QML: bands that follow a band interface, each band's response
// curve at one point per pixel column, the combined curve and the frequency and gain grid.
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QQmlListProperty>
#include <QQuickItem>
#include <QStringList>
#include <QTimer>
#include <vector>

#include "Conversions.h"
#include "GraphPaths.h"
#include "PEQDriverInterface.h"
#include "DSP/BiquadFunctions.h"
#include "QObjectCppOwned.h"

// The two classes refer to each other; a band holds only a pointer to the backend, so this
// declaration is enough until the full class further down.
class cPEQQmlBackEnd2;

// Base of the bands. QML can name it as a type but not create it, which lets the backend's list
// accept any derived band. The path properties are CONSTANT because the wrapper objects stay the
// same for the life of the band; a redraw changes their contents, not the pointers.
class cPEQQmlBandBase2 : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(PEQQmlBandBase)
  QML_UNCREATABLE("Cannot instantiate base class")
  Q_PROPERTY(double frequencyRangeMin READ frequencyRangeMin WRITE setFrequencyRangeMin NOTIFY
                 frequencyRangeMinChanged)
  Q_PROPERTY(double frequencyRangeMax READ frequencyRangeMax WRITE setFrequencyRangeMax NOTIFY
                 frequencyRangeMaxChanged)
  Q_PROPERTY(double gainRangeMin READ gainRangeMin WRITE setGainRangeMin NOTIFY gainRangeMinChanged)
  Q_PROPERTY(double gainRangeMax READ gainRangeMax WRITE setGainRangeMax NOTIFY gainRangeMaxChanged)
  Q_PROPERTY(bool bypassed READ bypassed NOTIFY bypassedChanged)
  Q_PROPERTY(bool addToCombined READ addToCombined WRITE setAddToCombined)
  Q_PROPERTY(bool bandSelected READ bandSelected WRITE setBandSelected NOTIFY bandSelectedChanged)
  Q_PROPERTY(bool fbaQMode READ fbaQMode WRITE setFBAQMode NOTIFY fbaQModeChanged)
  Q_PROPERTY(QColor bandColour READ bandColour WRITE setBandColour NOTIFY bandColourChanged)
  Q_PROPERTY(QPainterPathWrapper* path READ path CONSTANT)
  Q_PROPERTY(QPainterPathWrapper* linePath READ linePath CONSTANT)
  Q_PROPERTY(QPointF graphDragPoint READ graphDragPoint NOTIFY graphDragPointChanged)
 public:
  explicit cPEQQmlBandBase2(QObject* parent = nullptr);

  // The capitalised getters return the stored integers with no conversion. Compare them with other
  // stored values, not with the doubles from the lower-case accessors.
  UWORD Frequency() const { return mFrequency; }
  UWORD QualityFactor() const { return mQualityFactor; }
  GAIN Gain() const { return mGain; }
  UWORD FrequencyRangeMinWord() const { return mFrequencyRangeMin; }
  UWORD FrequencyRangeMaxWord() const { return mFrequencyRangeMax; }
  GAIN GainRangeMinValue() const { return mGainRangeMin; }
  GAIN GainRangeMaxValue() const { return mGainRangeMax; }
  UWORD WidthRangeMin() const { return mWidthRangeMin; }
  UWORD WidthRangeMax() const { return mWidthRangeMax; }
  void SetWidthRange(UWORD min, UWORD max);
  bool IsDirty() const { return mDirty; }
  // Sets the flag and nothing else: no curve is calculated here and no signal goes out.
  void MarkDirty() { mDirty = true; }
  void ClearDirty() { mDirty = false; }
  cPEQQmlBackEnd2* Backend() const { return mBackend; }
  // The pointer is neither owned nor guarded, so it must be replaced or nulled before the backend
  // it names goes away.
  void SetBackend(cPEQQmlBackEnd2* backend) { mBackend = backend; }
  // Takes the backend's point count and fills the point frequencies.
  void SetPointCount(int width);
  // Returned by reference, so the contents change with the next recalculation; copy the vector if
  // the old curve is still needed.
  const std::vector<double>& Curve() const { return mCurve; }

  double frequencyRangeMin() const;
  double frequencyRangeMax() const;
  void setFrequencyRangeMin(double hz);
  void setFrequencyRangeMax(double hz);
  // Gains are fixed-point with 8 fractional bits, so one step is 1/256 dB. A stored 1536 reads as
  // 6.0 dB and a stored 128 as 0.5 dB.
  double gainRangeMin() const { return mGainRangeMin / 256.0; }
  double gainRangeMax() const { return mGainRangeMax / 256.0; }
  void setGainRangeMin(double dB);
  void setGainRangeMax(double dB);
  bool bypassed() const { return mBypassed; }
  void SetBypassed(bool bypassed);
  bool addToCombined() const { return mAddToCombined; }
  // Stores the flag without a signal or a dirty mark. The property has no NOTIFY either, so a QML
  // binding that reads it is not re-evaluated by this call.
  void setAddToCombined(bool add) { mAddToCombined = add; }
  bool bandSelected() const { return mBandSelected; }
  void setBandSelected(bool selected);
  bool fbaQMode() const { return mFBAQMode; }
  QColor bandColour() const { return mBandColour; }
  QPainterPathWrapper* path() const { return mPath; }
  QPainterPathWrapper* linePath() const { return mLinePath; }

  virtual QPointF graphDragPoint() const;
  Q_INVOKABLE virtual void setDragPos(int XPos, int YPos);
  Q_INVOKABLE virtual void setPinchDelta(double delta);
  // These defaults describe a band with no filter of its own: it draws nothing, ignores a type
  // change, reports type 0 and has no gain. A derived band overrides them together so that type,
  // gain and curve agree.
  virtual void RecalculatePath() {}
  virtual void SetBandType(UBYTE) {}
  virtual UBYTE GetBandType() const { return 0; }
  virtual bool HasGain() const { return false; }

 public slots:
  void SetFrequency(UWORD frequency);
  void SetQualityFactor(UWORD qualityFactor);
  void SetGain(UWORD gain);
  // Takes both ends in one call, unlike the two Hz setters, which each move a single end.
  void SetFrequencyRangeMinMax(UWORD min, UWORD max);
  void setFBAQMode(bool mode);
  void setBandColour(const QColor& colour);

 signals:
  void FreqChanged();
  void QualityFactorChanged();
  void GainChanged();
  void frequencyRangeMinChanged();
  void frequencyRangeMaxChanged();
  void gainRangeMinChanged();
  void gainRangeMaxChanged();
  void bypassedChanged();
  void bandSelectedChanged();
  void fbaQModeChanged();
  void bandColourChanged(QColor colour);
  void graphDragPointChanged();
  void bandLineColorChanged();
  void bandFillColorChanged();
  void bandLineWidthChanged();
  void pathChanged();

 protected:
  // The band's curve c[i] in dB goes into the curve and both paths.
  void StorePaths();

  UWORD mFrequency;
  UWORD mQualityFactor;
  GAIN mGain;
  UWORD mFrequencyRangeMin;
  UWORD mFrequencyRangeMax;
  // Held in 1/256 dB, whereas the backend's fields of the same name are whole dB. A limit of 12 dB
  // is 3072 here and 12 there, so the two must not be assigned to each other directly.
  GAIN mGainRangeMin;
  GAIN mGainRangeMax;
  UWORD mWidthRangeMin;
  UWORD mWidthRangeMax;
  bool mBypassed;
  bool mAddToCombined;
  bool mBandSelected;
  bool mFBAQMode;
  QColor mBandColour;
  bool mDirty;
  // Null is a possible value, since SetBackend takes any pointer; check it before using the
  // geometry.
  cPEQQmlBackEnd2* mBackend;
  int mPointCount;
  std::vector<double> mOmega;
  std::vector<double> mOmegaSquared;
  std::vector<double> mCurve;
  QPainterPathWrapper* mPath;
  QPainterPathWrapper* mLinePath;
};

// The band with a selectable filter type. The type is visible to QML as an enum and to the backend
// as a byte through the virtual pair SetBandType and GetBandType.
class cPEQQmlBand2 : public cPEQQmlBandBase2 {
  Q_OBJECT
  QML_NAMED_ELEMENT(PEQQmlBand)
  Q_PROPERTY(nPEQ::eParametricEqType type READ type WRITE setType NOTIFY typeChanged)
 public:
  explicit cPEQQmlBand2(QObject* parent = nullptr);
  nPEQ::eParametricEqType type() const { return mType; }
  void setType(nPEQ::eParametricEqType type);

  void RecalculatePath() override;
  void SetBandType(UBYTE type) override;
  UBYTE GetBandType() const override { return UBYTE(mType); }
  // Relies on the order of the enum: the types with a gain must come first, with PEQ_HFSHELF as
  // the last of them. A new type with a gain that is added after it would be reported as having
  // none.
  bool HasGain() const override { return mType <= nPEQ::PEQ_HFSHELF; }

 signals:
  void typeChanged(nPEQ::eParametricEqType type);

 private:
  nPEQ::eParametricEqType mType;
};

// Owns the view of the whole graph. The integer size from W() and H() is kept apart from the
// double width and height that QML reads and writes, so code working in pixel columns should use
// the integers.
class cPEQQmlBackEnd2 : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(PEQQmlBackEnd)
  Q_PROPERTY(cPEQDriverInterface* driver READ driver WRITE setDriver NOTIFY driverChanged)
  Q_PROPERTY(QQmlListProperty<cPEQQmlBandBase2> bandList READ bandList NOTIFY bandListChanged)
  Q_PROPERTY(double height READ height WRITE setHeight NOTIFY heightChanged)
  Q_PROPERTY(double width READ width WRITE setWidth NOTIFY widthChanged)
  Q_PROPERTY(bool allowSizeChanges READ allowSizeChanges WRITE setAllowSizeChanges NOTIFY allowSizeChangesChanged)
  Q_PROPERTY(float xScaleMargin READ xScaleMargin WRITE setXScaleMargin NOTIFY xScaleMarginChanged)
  Q_PROPERTY(float yScaleMargin READ yScaleMargin WRITE setYScaleMargin NOTIFY yScaleMarginChanged)
  Q_PROPERTY(bool overviewMode READ overviewMode WRITE setOverviewMode NOTIFY overviewModeChanged)
  Q_PROPERTY(bool fillFromMin READ fillFromMin WRITE setFillFromMin NOTIFY fillCurvesChanged)
  Q_PROPERTY(bool fullyBypassed READ fullyBypassed WRITE SetFullyBypassed NOTIFY fullyBypassedChanged)
  Q_PROPERTY(int gainRangeMin READ gainRangeMin WRITE setGainRangeMin)
  Q_PROPERTY(int gainRangeMax READ gainRangeMax WRITE setGainRangeMax)
  Q_PROPERTY(double zeroYPos READ zeroYPos NOTIFY zeroYPosChanged)
  Q_PROPERTY(QPainterPathWrapper* combinedPath READ combinedPath CONSTANT)
  Q_PROPERTY(QPainterPathWrapper* combinedPathLine READ combinedPathLine CONSTANT)
  Q_PROPERTY(QPainterPathWrapper* svgPathDataScaleMajor READ svgPathDataScaleMajor CONSTANT)
  Q_PROPERTY(QPainterPathWrapper* svgPathDataScaleMinor READ svgPathDataScaleMinor CONSTANT)
  Q_PROPERTY(QQmlListProperty<cPEQScaleText> scaleTextList READ scaleTextList NOTIFY scaleTextListChanged)
  // The names of the band types a band offers, by its type choice (nInterfaceTables::PEQ_BAND_TYPE_CHOICES).
  Q_PROPERTY(QStringList bandTypeNames READ bandTypeNames CONSTANT)
 public:
  // In milliseconds; a 20 ms period gives at most 50 ticks a second.
  static const int TICK_MS = 20;
  explicit cPEQQmlBackEnd2(QObject* parent = nullptr);
  ~cPEQQmlBackEnd2() override;

  // Geometry.
  int W() const { return mW; }
  int H() const { return mH; }
  int UMin() const { return mUMin; }
  int UMax() const { return mUMax; }
  double PixelsPerDb() const { return mPixelsPerDb; }
  double XOfWord(double word) const;
  double YOfLevel(double dB) const;
  // Word of pixel x (0..W), integer arithmetic.
  UWORD WordOfPixel(int x) const;

  // Null when no driver is set, and also after the driver has been destroyed, because the member
  // is a QPointer that Qt clears.
  cPEQDriverInterface* driver() const { return mDriver; }
  void setDriver(cPEQDriverInterface* driver);
  // Static and CONSTANT: the list belongs to no instance, and QML reads it without expecting a
  // change.
  static QStringList bandTypeNames();
  QQmlListProperty<cPEQQmlBandBase2> bandList();
  const QList<cPEQQmlBandBase2*>& Bands() const { return mBands; }
  void AppendBand(cPEQQmlBandBase2* band);
  double height() const { return mHeight; }
  double width() const { return mWidth; }
  bool allowSizeChanges() const { return mAllowSizeChanges; }
  void setAllowSizeChanges(bool allow);
  float xScaleMargin() const { return float(mXScaleMargin); }
  float yScaleMargin() const { return float(mYScaleMargin); }
  void setXScaleMargin(float margin);
  void setYScaleMargin(float margin);
  bool overviewMode() const { return mOverviewMode; }
  void setOverviewMode(bool mode);
  bool fillFromMin() const { return mFillFromMin; }
  void setFillFromMin(bool fill) { mFillFromMin = fill; }
  bool fullyBypassed() const { return mFullyBypassed; }
  // Whole dB, so fractions such as 0.5 dB cannot be expressed as a limit of the graph.
  int gainRangeMin() const { return mGainRangeMin; }
  int gainRangeMax() const { return mGainRangeMax; }
  void setGainRangeMin(int dB);
  void setGainRangeMax(int dB);
  double zeroYPos() const;
  QPainterPathWrapper* combinedPath() const { return mCombinedPath; }
  QPainterPathWrapper* combinedPathLine() const { return mCombinedPathLine; }
  QPainterPathWrapper* svgPathDataScaleMajor() const { return mScaleMajor; }
  QPainterPathWrapper* svgPathDataScaleMinor() const { return mScaleMinor; }
  QQmlListProperty<cPEQScaleText> scaleTextList();
  const QList<cPEQScaleText*>& ScaleTexts() const { return mScaleTexts; }
  // Tests the pointer first, so it is valid to ask before a timer exists; the answer is then
  // false.
  bool TimerRunning() const { return mTimer && mTimer->isActive(); }

  // Band values, checked against the band list (getters give 0 when refused).
  GAIN GetBandGain(uint band) const;
  UWORD GetBandFreq(uint band) const;
  UWORD GetBandQualityFactor(uint band) const;
  UWORD GetBandFreqRangeMin(uint band) const;
  UWORD GetBandFreqRangeMax(uint band) const;
  UBYTE GetBandType(uint band) const;

  void UpdateCombinedCalculation();
  void BuildScales();

  Q_INVOKABLE void setQMLPEQObjectAndStart(QQuickItem* item);
  Q_INVOKABLE void setPinchDelta(double delta);

 public slots:
  void SetBandGain(uint band, GAIN gain);
  void SetBandFreq(uint band, UWORD frequency);
  void SetBandQualityFactor(uint band, UWORD qualityFactor);
  void SetBandFreqRange(uint band, UWORD min, UWORD max);
  void SetBandType(uint band, UBYTE type);
  void SetBypass(uint band, bool bypass);
  void SetFullyBypassed(bool bypass);
  // The slots named after a change carry only the band number. The new value is not in the call,
  // so it has to be fetched from elsewhere.
  void BandFreqChanged(int band);
  void BandGainChanged(int band);
  void BandQualityFactorChanged(int band);
  void BandFreqRangeChanged(int band);
  void BandTypeChanged(int band);
  void PEQDriverDestroyed();
  void InternalActionTick();
  void qmlSizeChanged();
  void setHeight(double height);
  void setWidth(double width);

 signals:
  void driverChanged();
  void bandListChanged();
  void heightChanged(double height);
  void widthChanged(double width);
  void allowSizeChangesChanged();
  void xScaleMarginChanged();
  void yScaleMarginChanged();
  void overviewModeChanged();
  void fillCurvesChanged();
  void fullyBypassedChanged(bool bypass);
  void zeroYPosChanged();
  void scaleTextListChanged();

 private:
  // One place for the band number check that the value getters depend on. The number is unsigned,
  // so a negative int converted to it becomes a very large value and not a small index.
  cPEQQmlBandBase2* CheckedBand(uint band, bool withIndex) const;
  void Unbind();
  void Bind(cPEQDriverInterface* driver);
  // QQmlListProperty takes plain function pointers, so these are static and get the list as an
  // argument in place of an object. Bands have an append function and scale texts have none, which
  // makes the scale texts read-only for QML.
  static void AppendBandToList(QQmlListProperty<cPEQQmlBandBase2>* list, cPEQQmlBandBase2* band);
  static qsizetype BandCount(QQmlListProperty<cPEQQmlBandBase2>* list);
  static cPEQQmlBandBase2* BandAt(QQmlListProperty<cPEQQmlBandBase2>* list, qsizetype index);
  static qsizetype ScaleTextCount(QQmlListProperty<cPEQScaleText>* list);
  static cPEQScaleText* ScaleTextAt(QQmlListProperty<cPEQScaleText>* list, qsizetype index);

  // Driver and item are guarded pointers because their lifetimes are not tied to this object; test
  // them before each use.
  QPointer<cPEQDriverInterface> mDriver;
  QList<cPEQQmlBandBase2*> mBands;
  QPointer<QQuickItem> mItem;
  QTimer* mTimer;
  int mW;
  int mH;
  int mGainRangeMin;
  int mGainRangeMax;
  double mPixelsPerDb;
  int mUMin;
  int mUMax;
  double mHeight;
  double mWidth;
  bool mAllowSizeChanges;
  double mXScaleMargin;
  double mYScaleMargin;
  bool mOverviewMode;
  bool mFillFromMin;
  bool mFullyBypassed;
  bool mCombinedDirty;
  bool mScalesChanged;
  QPainterPathWrapper* mCombinedPath;
  QPainterPathWrapper* mCombinedPathLine;
  QPainterPathWrapper* mScaleMajor;
  QPainterPathWrapper* mScaleMinor;
  QList<cPEQScaleText*> mScaleTexts;
};
