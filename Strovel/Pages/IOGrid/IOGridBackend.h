#pragma once
// The unit's patch matrix for QML: audio sources on one axis, patch points on the other,
// one cell per patch point of the mode showing which source feeds it. Five modes: input
// channel sources, zone outputs, direct outputs, listen outputs and tie lines.
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "ChannelMapperRows.h"
#include "GridSelectionBackend.h"
#include "ParamHub.h"
#include "QObjectCppOwned.h"
#include "QQmlObjectListModel.h"

class cUnitMirror;

// One row or column of the grid: a source (its audio source set) or a patch point (its
// patch set).
class cIOGridAxisItemBase : public cQObjectCppOwned {
  Q_OBJECT
  Q_PROPERTY(QString label READ label CONSTANT)
  Q_PROPERTY(QString name READ name CONSTANT)
  // For QML never null: an inert driver while the item has no socket name.
  Q_PROPERTY(cParamHubStringDriver* nameDriver READ nameHandle NOTIFY nameDriverChanged)
  Q_PROPERTY(bool hasColour READ hasColour CONSTANT)
  Q_PROPERTY(QColor colour READ colour CONSTANT)
  Q_PROPERTY(bool available READ available NOTIFY availableChanged)
  Q_PROPERTY(int audioSourceType READ audioSourceType NOTIFY audioConfigChanged)
  Q_PROPERTY(int audioSourceChannel READ audioSourceChannel NOTIFY audioConfigChanged)
  Q_PROPERTY(int patchType READ patchType NOTIFY audioConfigChanged)
  Q_PROPERTY(int patchChannel READ patchChannel NOTIFY audioConfigChanged)

 public:
  // An empty label shows value + 1; an invalid colour means none.
  cIOGridAxisItemBase(cUnitMirror* unitManager, int value, const QString& label, const QString& name,
                      const QColor& colour);

  int Value() const { return mValue; }
  QString label() const { return mLabel; }
  QString name() const { return mName; }
  cParamHubStringDriver* nameDriver() const { return mNameDriver; }
  cParamHubStringDriver* nameHandle() const;
  bool hasColour() const { return mColour.isValid(); }
  QColor colour() const { return mColour; }
  bool available() const;
  int audioSourceType() const { return mSourceType; }
  int audioSourceChannel() const { return mSourceChannel; }
  int patchType() const { return mPatchType; }
  int patchChannel() const { return mPatchChannel; }

  void SetAudioSource(int type, int channel);
  void SetPatch(int type, int channel);
  // The socket name of the item's patch point or source, if it has one.
  void RefreshNameDriver();

 signals:
  void nameDriverChanged();
  void availableChanged();
  void audioConfigChanged();

 private:
  cUnitMirror* mUnitManager;
  int mValue;
  QString mLabel;
  QString mName;
  QColor mColour;
  cParamHubStringDriver* mNameDriver = nullptr;
  mutable cParamHubStringDriver* mNoName = nullptr;  // made on first read
  int mSourceType = 1;
  int mSourceChannel = 0;
  int mPatchType = 10;
  int mPatchChannel = -1;
};

class cIOGridLeftAxisItemBackend : public cIOGridAxisItemBase {
  Q_OBJECT
  QML_NAMED_ELEMENT(IOGridLeftAxisItemBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QString extraText READ extraText CONSTANT)

 public:
  using cIOGridAxisItemBase::cIOGridAxisItemBase;
  QString extraText() const { return QString(); }
};

class cIOGridTopAxisItemBackend : public cIOGridAxisItemBase {
  Q_OBJECT
  QML_NAMED_ELEMENT(IOGridTopAxisItemBackend)
  QML_UNCREATABLE("Made by the program")
 public:
  using cIOGridAxisItemBase::cIOGridAxisItemBase;
};

class cIOGridCellBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(IOGridCellBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(bool active READ active NOTIFY activeChanged)
  Q_PROPERTY(bool displayed READ displayed NOTIFY displayedChanged)
  Q_PROPERTY(int row READ row NOTIFY rowChanged)
  Q_PROPERTY(int column READ column NOTIFY columnChanged)
  Q_PROPERTY(QString text READ text NOTIFY textChanged)
  Q_PROPERTY(QColor colour READ colour NOTIFY colourChanged)
  Q_PROPERTY(QColor textColour READ textColour NOTIFY textColourChanged)
  Q_PROPERTY(cParamHubBoolDriver* muteSwitchDriver READ muteSwitchDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* faderDriver READ faderDriver CONSTANT)

 public:
  explicit cIOGridCellBackend(QObject* parent);

  bool active() const { return mActive; }
  bool displayed() const { return mDisplayed; }
  int row() const { return mRow; }
  int column() const { return mColumn; }
  QString text() const { return mText; }
  QColor colour() const { return mColour; }
  QColor textColour() const { return mTextColour; }
  cParamHubBoolDriver* muteSwitchDriver() const { return nullptr; }
  cParamHubCCDriver* faderDriver() const { return nullptr; }

  // Active cells are light with dark text, inactive ones the other way round.
  void Reset(bool active);
  void SetText(const QString& text);
  // Active, shown at (row, column).
  void Place(int row, int column);
  // Neither active nor shown.
  void Hide();

 signals:
  void activeChanged();
  void displayedChanged();
  void rowChanged();
  void columnChanged();
  void textChanged();
  void colourChanged();
  void textColourChanged();

 private:
  bool mActive = false;
  bool mDisplayed = false;
  int mRow = 0;
  int mColumn = 0;
  QString mText;
  QColor mColour;
  QColor mTextColour;
};

class cIOGridBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(IOGridBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QQmlObjectListModel<cIOGridLeftAxisItemBackend>* leftAxis READ leftAxis NOTIFY leftAxisChanged)
  Q_PROPERTY(QQmlObjectListModel<cIOGridTopAxisItemBackend>* topAxis READ topAxis NOTIFY topAxisChanged)
  Q_PROPERTY(QList<QObject*> cells READ cells NOTIFY cellsChanged)
  Q_PROPERTY(int patchType READ patchType NOTIFY patchTypeChanged)
  Q_PROPERTY(bool showing READ showing WRITE setShowing NOTIFY showingChanged)
  Q_PROPERTY(bool allowControls READ allowControls CONSTANT)
  Q_PROPERTY(bool showText READ showText CONSTANT)
  Q_PROPERTY(bool useLargerTopAxis READ useLargerTopAxis NOTIFY useLargerTopAxisChanged)
  Q_PROPERTY(QStringList zoneTargetTypes READ zoneTargetTypes CONSTANT)
  Q_PROPERTY(QStringList zoneTopTitles READ zoneTopTitles CONSTANT)
  Q_PROPERTY(QStringList inputSourceTypes READ inputSourceTypes CONSTANT)
  Q_PROPERTY(QStringList inputTopTitles READ inputTopTitles CONSTANT)
  Q_PROPERTY(QStringList directOutTargetTypes READ directOutTargetTypes CONSTANT)
  Q_PROPERTY(QStringList directOutTopTitles READ directOutTopTitles CONSTANT)
  Q_PROPERTY(QStringList listenTargetTypes READ listenTargetTypes CONSTANT)
  Q_PROPERTY(QStringList listenTopTitles READ listenTopTitles CONSTANT)
  Q_PROPERTY(int permissionNeeded READ permissionNeeded CONSTANT)

 public:
  static const int REFRESH_MS = 50;
  // Keys of the zone mode: zones below, crossover ways (source number + 64) from here.
  static const int XOVER_KEY_BASE = 64;

  // The unit features that make categories appear.
  struct sCategoryConditions {
    bool mHasPlayback;
    bool mSupportsOrvix;
    bool mAllowAECDirectRouting;
  };
  enum eCategoryList { INPUT_SOURCES, ZONE_TARGETS, DIRECT_OUT_TARGETS, LISTEN_TARGETS };
  // Identifiers (titles false) or titles of a mode's categories, in order.
  static QStringList CategoryList(eCategoryList list, bool titles, const sCategoryConditions& conditions);

  explicit cIOGridBackend(cUnitMirror* unitManager);
  ~cIOGridBackend() override;

  QQmlObjectListModel<cIOGridLeftAxisItemBackend>* leftAxis() const { return mLeftAxis; }
  QQmlObjectListModel<cIOGridTopAxisItemBackend>* topAxis() const { return mTopAxis; }
  QList<QObject*> cells() const { return mCellObjects; }
  int patchType() const { return mPatchType; }
  int SourceType() const { return mSourceType; }
  bool IsTieLine() const { return mTieLine; }
  bool RowsArePatchPoints() const { return mRowsArePatchPoints; }
  bool showing() const { return mShowing; }
  void setShowing(bool showing);
  bool allowControls() const { return false; }
  bool showText() const { return false; }
  bool useLargerTopAxis() const { return mUseLargerTopAxis; }
  QStringList zoneTargetTypes() const { return CategoryList(ZONE_TARGETS, false, Conditions()); }
  QStringList zoneTopTitles() const { return CategoryList(ZONE_TARGETS, true, Conditions()); }
  QStringList inputSourceTypes() const { return CategoryList(INPUT_SOURCES, false, Conditions()); }
  QStringList inputTopTitles() const { return CategoryList(INPUT_SOURCES, true, Conditions()); }
  QStringList directOutTargetTypes() const { return CategoryList(DIRECT_OUT_TARGETS, false, Conditions()); }
  QStringList directOutTopTitles() const { return CategoryList(DIRECT_OUT_TARGETS, true, Conditions()); }
  QStringList listenTargetTypes() const { return CategoryList(LISTEN_TARGETS, false, Conditions()); }
  QStringList listenTopTitles() const { return CategoryList(LISTEN_TARGETS, true, Conditions()); }
  int permissionNeeded() const;

  // Folds bursts of name, colour, stereo and configuration changes into one rebuild.
  void ScheduleRefresh();
  void RefreshCurrentMode();
  // Where a popup's source (or, for source type 1, its patch point) is assigned, with its
  // availability; empty without the unit's channel status backend.
  QString AssignmentText(const sAudioSource& source, int patchType, int index) const;
  // The left-axis row of a zone-mode key or input channel, -1 for none.
  int RowOfKey(int key) const { return mRowIndex.value(key, -1); }

  Q_INVOKABLE bool valueAt(int Row, int Column) const;
  Q_INVOKABLE QString textAt(int Row, int Column) const;
  // The tool tip of a grid position: the assignment text of its patch point; empty
  // outside the grid.
  Q_INVOKABLE QString assignmentTextAt(int Row, int Column) const;
  Q_INVOKABLE bool clicked(int Row, int Column);
  Q_INVOKABLE void setForInput(QString WhichType);
  Q_INVOKABLE void setForZone(QString WhichType);
  Q_INVOKABLE void setForDirectOut(QString WhichType);
  Q_INVOKABLE void setForListenOut(QString WhichType);
  Q_INVOKABLE void setForTieLine(QString WhichInputType, QString WhichOutputType);
  Q_INVOKABLE int getLineColour(QList<int> Rows, QList<int> Columns) const;
  Q_INVOKABLE int getBoxColour(int MinRow, int MinColumn, int Rows, int Columns) const;
  // No popup: always null.
  Q_INVOKABLE cGridSelectionTabsBackend* shiftLineClick(QList<int> Rows, QList<int> Columns);
  Q_INVOKABLE bool shiftLineForbidRowDupes() const { return mRowsArePatchPoints; }
  Q_INVOKABLE bool shiftLineForbidColumnDupes() const { return !mRowsArePatchPoints; }
  Q_INVOKABLE bool shiftBoxPermitted() const { return false; }

 public slots:
  void PatchSourceChanged(int PatchType, int IndexNumber, int SourceType, int SourceNumber, int PriorSourceType,
                          int PriorSourceNumber);
  void TimerSlotRefreshCurrentMode();

 signals:
  void patchTypeChanged();
  void leftAxisChanged();
  void topAxisChanged();
  void cellsChanged();
  void showingChanged();
  void useLargerTopAxisChanged();
  // Availability of sources changed: the popups read it again.
  void popupDetailsChanged();

 private:
  sCategoryConditions Conditions() const;
  void SetMode(int patchType, int sourceType, bool tieLine);
  // Counts of the mode; false (traced) when the mode has no layout.
  bool ModeCounts(int* sources, int* patches);
  void ClearGrid();
  void BuildLeftAxis(int patches);
  void AddZoneRows(int zone);
  void BuildTopAxis(int sources, int patches);
  cIOGridLeftAxisItemBackend* AddLeftRow(int value, const QString& label, const QString& name, const QColor& colour);
  void ConnectPatchAvailability(cIOGridAxisItemBase* item);
  void ConnectSourceAvailability(cIOGridAxisItemBase* item);
  // Where a cell of patch index `patch` fed by the source goes: false when it has no place.
  bool CellPlace(int patch, int sourceType, int sourceNumber, int* row, int* column) const;
  bool InputIsStereoLeft(int input) const;
  // The patch index a row stands for in the input mode, -1 for none.
  int InputOfRow(int row) const;
  // The patch index of a grid position, -1 for none.
  int PatchAt(int row, int column) const;

  cUnitMirror* mUnitManager;
  QQmlObjectListModel<cIOGridLeftAxisItemBackend>* mLeftAxis;
  QQmlObjectListModel<cIOGridTopAxisItemBackend>* mTopAxis;
  QList<cIOGridCellBackend*> mCells;
  QList<QObject*> mCellObjects;
  int mPatchType = 0;
  int mSourceType = 0;
  bool mTieLine = false;
  bool mRowsArePatchPoints = true;
  QHash<int, int> mRowIndex;
  bool mShowing = false;
  bool mRefreshPending = false;
  bool mUseLargerTopAxis = false;
};
