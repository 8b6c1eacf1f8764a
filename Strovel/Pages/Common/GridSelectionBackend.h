#pragma once
// Descriptions of grid popups: cells, grids, tabbed popups and multi popups. A backend
// builds one, hands it to QML (parentless, so QML owns it) and receives the choice
// through its result object. A popup holds the description it shows until it has
// closed; what a description points to (result object, unit, multi-items grid) may go
// first, and QML then sees an inert stand-in, never none.
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "QQmlObjectListModel.h"

// A forward declaration is enough, as the header uses only pointers to the class; the cast that
// needs its definition is in the source file.
class cUnitMirror;

// One cell of a grid. What it stands for is fixed at construction, while its selection and
// presentation may change during display and are signalled. Only selected can be assigned from
// QML; the presentation is changed through the invokable setters.
class cGridSelectionBackendItem : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(GridSelectionBackendItem)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QString text READ text NOTIFY textChanged)
  Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
  Q_PROPERTY(bool initialSelected READ initialSelected CONSTANT)
  Q_PROPERTY(bool selectable READ selectable CONSTANT)
  Q_PROPERTY(bool highlighted READ highlighted CONSTANT)
  Q_PROPERTY(bool visible READ visible CONSTANT)
  Q_PROPERTY(int param1 READ param1 CONSTANT)
  Q_PROPERTY(int param2 READ param2 CONSTANT)
  Q_PROPERTY(int minimumPixelSize READ minimumPixelSize CONSTANT)
  Q_PROPERTY(bool dimmedText READ dimmedText NOTIFY dimmedTextChanged)
  Q_PROPERTY(QString hoveredInfoString READ hoveredInfoString NOTIFY hoveredInfoStringChanged)
  Q_PROPERTY(bool hasBorderColour READ hasBorderColour NOTIFY borderColourChanged)
  Q_PROPERTY(QColor borderColour READ borderColour NOTIFY borderColourChanged)

 public:
  // The one selected argument fills both the current and the initial state.
  cGridSelectionBackendItem(QObject* parent, const QString& text, bool selected, bool selectable, bool highlighted,
                            bool visible, int param1, int param2, int minimumPixelSize);

  QString text() const { return mText; }
  bool selected() const { return mSelected; }
  void setSelected(bool selected);
  // Stays at the starting state while selected() moves, so comparing the two shows whether the
  // cell differs from how it began.
  bool initialSelected() const { return mInitialSelected; }
  bool selectable() const { return mSelectable; }
  bool highlighted() const { return mHighlighted; }
  bool visible() const { return mVisible; }
  int param1() const { return mParam1; }
  int param2() const { return mParam2; }
  int minimumPixelSize() const { return mMinimumPixelSize; }
  bool dimmedText() const { return mDimmedText; }
  QString hoveredInfoString() const { return mHoveredInfoString; }
  bool hasBorderColour() const { return mHasBorderColour; }
  QColor borderColour() const { return mBorderColour; }

  // Presentation, set by a result object's updateGridItem.
  Q_INVOKABLE void setText(const QString& text);
  // The property has no WRITE accessor, so QML has to call this method and cannot assign or bind
  // the value.
  Q_INVOKABLE void setDimmedText(bool dimmed);
  Q_INVOKABLE void setHoveredInfoString(const QString& info);
  // An invalid colour removes the border colour.
  Q_INVOKABLE void setBorderColour(const QColor& colour);

 signals:
  void textChanged();
  void selectedChanged();
  void dimmedTextChanged();
  void hoveredInfoStringChanged();
  void borderColourChanged();

 private:
  QString mText;
  bool mSelected;
  // The const members are those behind the CONSTANT properties; making one changeable would also
  // need a notify signal.
  const bool mInitialSelected;
  const bool mSelectable;
  const bool mHighlighted;
  const bool mVisible;
  const int mParam1;
  const int mParam2;
  const int mMinimumPixelSize;
  bool mDimmedText = false;
  QString mHoveredInfoString;
  // Always agrees with mBorderColour.isValid(). Both start unset, and setBorderColour() writes
  // both before its signal, so a handler never sees one without the other.
  bool mHasBorderColour = false;
  QColor mBorderColour;
};

// One page of cells laid out in a fixed number of columns. The layout is given at construction and
// the cells follow through AddItems(); the row count is derived from them and not stored.
class cGridSelectionBackend : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(GridSelectionBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString emptyInfoString READ emptyInfoString CONSTANT)
  Q_PROPERTY(int columns READ columns CONSTANT)
  Q_PROPERTY(int rows READ rows CONSTANT)
  Q_PROPERTY(int itemWidth READ itemWidth CONSTANT)
  Q_PROPERTY(int itemHeight READ itemHeight CONSTANT)
  Q_PROPERTY(bool elideLabels READ elideLabels CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cGridSelectionBackendItem>* items READ items CONSTANT)

 public:
  // A columns value of 0 or less is accepted and gives 0 rows, whatever the number of items.
  cGridSelectionBackend(QObject* parent, const QString& title, int columns, int itemWidth, int itemHeight,
                        const QString& emptyInfoString, bool elideLabels);

  // Appends in order; parentless items become children of the model.
  void AddItems(const QList<cGridSelectionBackendItem*>& items);

  QString title() const { return mTitle; }
  QString emptyInfoString() const { return mEmptyInfoString; }
  int columns() const { return mColumns; }
  // Counts the items at each call, but the property is CONSTANT, so items added after QML has read
  // it do not reach its bindings.
  int rows() const;
  int itemWidth() const { return mItemWidth; }
  int itemHeight() const { return mItemHeight; }
  bool elideLabels() const { return mElideLabels; }
  QQmlObjectListModel<cGridSelectionBackendItem>* items() const { return mItems; }

 private:
  const QString mTitle;
  const QString mEmptyInfoString;
  const int mColumns;
  const int mItemWidth;
  const int mItemHeight;
  const bool mElideLabels;
  // Created by the constructor as a child of the grid, so it is there from the start, even with no
  // items.
  QQmlObjectListModel<cGridSelectionBackendItem>* mItems;
};

// The result object of a description whose creator gave none or whose result object has
// gone: it takes every call of the popups' result protocol and does nothing.
class cGridSelectionNoResult : public QObject {
  Q_OBJECT
 public:
  // The parent is the description that falls back on it, which ties the two lifetimes together.
  explicit cGridSelectionNoResult(QObject* parent) : QObject(parent) {}
  // QML finds these methods by name at run time, so a call added to the protocol needs a
  // counterpart here; otherwise a popup without a result object would raise a script error.
  Q_INVOKABLE void gridItemChosen(int, int, int) {}
  Q_INVOKABLE void gridItemsChosen(int, QList<int>) {}
  Q_INVOKABLE void gridItemsChanged(int, QList<int>, QList<bool>) {}
  // The validate and confirm calls return a QString, so the calling script gets a string and not
  // undefined.
  Q_INVOKABLE QString validateGridItemChosen(int, int, int) { return QString(); }
  Q_INVOKABLE QString validateGridItemsChosen(int, QList<int>) { return QString(); }
  Q_INVOKABLE QString validateGridItemsChanged(int, QList<int>, QList<bool>) { return QString(); }
  Q_INVOKABLE QString shouldConfirmGridItemChosen(int, int, int) { return QString(); }
  Q_INVOKABLE QString shouldConfirmGridItemsChosen(int, QList<int>) { return QString(); }
  Q_INVOKABLE QString shouldConfirmGridItemsChanged(int, QList<int>, QList<bool>) { return QString(); }
  Q_INVOKABLE void updateGridItem(QObject*, int) {}
  Q_INVOKABLE void multiGridItemChosen(int, QObject*, int, int, int) {}
  Q_INVOKABLE void multiGridItemsChosen(int, QVariantList) {}
  Q_INVOKABLE QString validateMultiGridItemChosen(int, QObject*, int, int, int) { return QString(); }
  Q_INVOKABLE QString validateMultiGridItemsChosen(int, QVariantList) { return QString(); }
};

// The unit of a description that names none (or whose unit has gone), as the permission
// items see a unit: its user holds every permission.
class cGridSelectionNoUnit : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* currentUserPermissions READ currentUserPermissions CONSTANT)
 public:
  // Builds the permission object as a child and fills it at once, so currentUserPermissions() is
  // complete from the first read.
  explicit cGridSelectionNoUnit(QObject* parent);
  QObject* currentUserPermissions() const { return mPermissions; }

 private:
  // Held as a plain QObject, so this header does not need the permission class; QML reaches its
  // members by name.
  QObject* mPermissions;
};

// What the selection modes 0 to 4 mean to the popups.
struct sGridSelectionMode {
  // Mode 0 is single selection, 1 single param, 2 none of the three, 3 both changed-only and
  // single param, and 4 changed-only. A value outside 0 to 4 answers false to all three, yet the
  // size sums still give it check-box space, since they test for non-zero.
  static bool IsSingleSelection(int mode) { return mode == 0; }
  static bool IsChangedOnly(int mode) { return mode == 3 || mode == 4; }
  static bool IsSingleParam(int mode) { return mode == 1 || mode == 3; }
};

class cGridSelectionTabsBackend : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(GridSelectionTabsBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(int gridType READ gridType CONSTANT)
  Q_PROPERTY(int selectionMode READ selectionMode CONSTANT)
  Q_PROPERTY(bool isSingleSelectionMode READ isSingleSelectionMode CONSTANT)
  Q_PROPERTY(bool isChangedOnlyMode READ isChangedOnlyMode CONSTANT)
  Q_PROPERTY(bool isSingleParamMode READ isSingleParamMode CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(int initialTab READ initialTab WRITE setInitialTab NOTIFY initialTabChanged)
  Q_PROPERTY(QString topLevelChoice READ topLevelChoice CONSTANT)
  Q_PROPERTY(bool hasTopLevelChoice READ hasTopLevelChoice CONSTANT)
  Q_PROPERTY(bool topLevelChoiceActive READ topLevelChoiceActive CONSTANT)
  Q_PROPERTY(int topLevelChoiceParam1 READ topLevelChoiceParam1 CONSTANT)
  Q_PROPERTY(int topLevelChoiceParam2 READ topLevelChoiceParam2 CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cGridSelectionBackend>* grids READ grids CONSTANT)
  Q_PROPERTY(int permission READ permission CONSTANT)
  Q_PROPERTY(QObject* unitManager READ unitManagerObject CONSTANT)
  Q_PROPERTY(int width READ width CONSTANT)
  Q_PROPERTY(int height READ height CONSTANT)
  Q_PROPERTY(bool mayNeedConfirm READ mayNeedConfirm CONSTANT)
  Q_PROPERTY(bool hasValidation READ hasValidation CONSTANT)
  Q_PROPERTY(bool itemUpdatesActive READ itemUpdatesActive WRITE setItemUpdatesActive NOTIFY itemUpdatesActiveChanged)

 public:
  // Grids, unit, permission and the two flags are not arguments. Until their setters run, the
  // popup has no grids, permission -1, the inert unit, and both flags false.
  cGridSelectionTabsBackend(QObject* parent, int gridType, int selectionMode, const QString& title,
                            QObject* resultObject, int initialTab, const QString& topLevelChoice,
                            bool topLevelChoiceActive, int topLevelChoiceParam1, int topLevelChoiceParam2,
                            int minimumWidth, int minimumHeight);

  // Clears the grids and appends these.
  void SetGrids(const QList<cGridSelectionBackend*>& grids);
  // Replaces both values together, so a permission is not left paired with another unit.
  void SetUnitManagerAndPermission(cUnitMirror* unitManager, int permission);
  // This flag and the next have no signal, so a change after QML has read them goes unnoticed
  // there.
  void SetMayNeedConfirm(bool mayNeedConfirm) { mMayNeedConfirm = mayNeedConfirm; }
  void SetHasValidation(bool hasValidation) { mHasValidation = hasValidation; }

  int gridType() const { return mGridType; }
  int selectionMode() const { return mSelectionMode; }
  // These three ask sGridSelectionMode, as the multi popup does, so both kinds of popup read a
  // mode alike.
  bool isSingleSelectionMode() const { return sGridSelectionMode::IsSingleSelection(mSelectionMode); }
  bool isChangedOnlyMode() const { return sGridSelectionMode::IsChangedOnly(mSelectionMode); }
  bool isSingleParamMode() const { return sGridSelectionMode::IsSingleParam(mSelectionMode); }
  QString title() const { return mTitle; }
  // The result object, or the inert one when there is none.
  Q_INVOKABLE QObject* resultObject() const;
  int initialTab() const { return mInitialTab; }
  void setInitialTab(int tab);
  QString topLevelChoice() const { return mTopLevelChoice; }
  // Depends on the text alone: without text there is no top-level choice, whatever the active flag
  // and the two params hold.
  bool hasTopLevelChoice() const { return !mTopLevelChoice.isEmpty(); }
  bool topLevelChoiceActive() const { return mTopLevelChoiceActive; }
  int topLevelChoiceParam1() const { return mTopLevelChoiceParam1; }
  int topLevelChoiceParam2() const { return mTopLevelChoiceParam2; }
  QQmlObjectListModel<cGridSelectionBackend>* grids() const { return mGrids; }
  int permission() const { return mPermission; }
  // For C++ callers, which get the real unit or null; QML goes through unitManagerObject() and
  // gets no null.
  cUnitMirror* unitManager() const;
  // What QML asks for the user's permissions: the unit's session, or the inert unit.
  QObject* unitManagerObject() const;
  // Worked out from the grids at each call, never below the minimum width.
  int width() const;
  int height() const;
  bool mayNeedConfirm() const { return mMayNeedConfirm; }
  bool hasValidation() const { return mHasValidation; }
  bool itemUpdatesActive() const { return mItemUpdatesActive; }
  // Updates start active, so a first call with true emits nothing and a first call with false
  // emits once.
  void setItemUpdatesActive(bool active);

  // Width of the tab strip for a number of grids.
  static int TabStripWidth(int grids);

 signals:
  void initialTabChanged();
  void itemUpdatesActiveChanged();
  void updateGridItems();

 private:
  // The grid's own extent; the check-box column and row outside mode 0.
  int GridWidth(const cGridSelectionBackend* grid) const;
  // Needs a non-null grid; height() and width() skip null entries before they call these helpers.
  int GridHeight(const cGridSelectionBackend* grid) const;

  const int mGridType;
  const int mSelectionMode;
  const QString mTitle;
  // The const fixes which object is meant, but the pointer still clears itself when that object is
  // destroyed.
  const QPointer<QObject> mResultObject;
  // Made even when a result object is given, because that object may be destroyed while the popup
  // is open.
  cGridSelectionNoResult* const mNoResult;
  int mInitialTab;
  const QString mTopLevelChoice;
  const bool mTopLevelChoiceActive;
  const int mTopLevelChoiceParam1;
  const int mTopLevelChoiceParam2;
  QQmlObjectListModel<cGridSelectionBackend>* mGrids;
  // Stays -1 until SetUnitManagerAndPermission() is called.
  int mPermission = -1;
  QPointer<QObject> mUnitManager;  // a cUnitMirror
  cGridSelectionNoUnit* const mNoUnit;
  // Lower bounds on the computed size; 0 lets the contents decide.
  const int mMinimumWidth;
  const int mMinimumHeight;
  bool mMayNeedConfirm = false;
  bool mHasValidation = false;
  bool mItemUpdatesActive = true;
};

// A popup with one grid of multi items beside a list of tabbed popups. It has no permission, unit
// or confirm flag of its own; each tabbed popup carries those. Its sizes are reported separately
// for the two parts, so the layout can combine them.
class cGridSelectionTabsMultiBackend : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(GridSelectionTabsMultiBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(int gridType READ gridType CONSTANT)
  Q_PROPERTY(int selectionMode READ selectionMode CONSTANT)
  Q_PROPERTY(bool isSingleSelectionMode READ isSingleSelectionMode CONSTANT)
  Q_PROPERTY(bool isChangedOnlyMode READ isChangedOnlyMode CONSTANT)
  Q_PROPERTY(bool isSingleParamMode READ isSingleParamMode CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(int initialMulti READ initialMulti WRITE setInitialMulti NOTIFY initialMultiChanged)
  Q_PROPERTY(bool hasValidation READ hasValidation CONSTANT)
  Q_PROPERTY(cGridSelectionBackend* multiItemsGrid READ multiItemsGrid CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cGridSelectionTabsBackend>* tabbedGrids READ tabbedGrids CONSTANT)
  Q_PROPERTY(int multiWidth READ multiWidth CONSTANT)
  Q_PROPERTY(int multiHeight READ multiHeight CONSTANT)
  Q_PROPERTY(int tabbedGridsWidth READ tabbedGridsWidth CONSTANT)
  Q_PROPERTY(int tabbedGridsHeight READ tabbedGridsHeight CONSTANT)

 public:
  cGridSelectionTabsMultiBackend(QObject* parent, int gridType, int selectionMode, const QString& title,
                                 QObject* resultObject, int initialMulti);

  // Stores the multi-items grid (its owner stays whoever parented it), clears the
  // tabbed popups and appends these.
  void SetGrids(cGridSelectionBackend* multiItemsGrid, const QList<cGridSelectionTabsBackend*>& tabbedGrids);
  void SetHasValidation(bool hasValidation) { mHasValidation = hasValidation; }

  int gridType() const { return mGridType; }
  int selectionMode() const { return mSelectionMode; }
  bool isSingleSelectionMode() const { return sGridSelectionMode::IsSingleSelection(mSelectionMode); }
  bool isChangedOnlyMode() const { return sGridSelectionMode::IsChangedOnly(mSelectionMode); }
  bool isSingleParamMode() const { return sGridSelectionMode::IsSingleParam(mSelectionMode); }
  QString title() const { return mTitle; }
  // The result object, or the inert one when there is none.
  Q_INVOKABLE QObject* resultObject() const;
  int initialMulti() const { return mInitialMulti; }
  void setInitialMulti(int multi);
  bool hasValidation() const { return mHasValidation; }
  // The multi-items grid, or an empty one while none is set (or it has gone).
  cGridSelectionBackend* multiItemsGrid() const;
  QQmlObjectListModel<cGridSelectionTabsBackend>* tabbedGrids() const { return mTabbedGrids; }
  // The four sizes cover bare contents: no minimum and no extra height is added at this level,
  // though each tabbed popup's own size already includes both.
  int multiWidth() const;
  int multiHeight() const;
  int tabbedGridsWidth() const;
  int tabbedGridsHeight() const;

 signals:
  void initialMultiChanged();
  void updateGridItems();

 private:
  const int mGridType;
  const int mSelectionMode;
  const QString mTitle;
  const QPointer<QObject> mResultObject;
  cGridSelectionNoResult* const mNoResult;
  int mInitialMulti;
  bool mHasValidation = false;
  // Guarded because the grid belongs to someone else and may be deleted before this description.
  QPointer<cGridSelectionBackend> mMultiItemsGrid;
  // Has 0 columns and items of size 0, so even the check-box space, taken from the item height,
  // comes to 0.
  cGridSelectionBackend* const mNoItems;
  QQmlObjectListModel<cGridSelectionTabsBackend>* mTabbedGrids;
};

// The descriptions a popup shows while it holds none: an empty tabbed popup and an empty
// multi popup, one pair per QML engine ("Vosker" 1.0, "GridSelectionEmpty").
class cGridSelectionEmpty : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(GridSelectionEmpty)
  QML_SINGLETON
  Q_PROPERTY(cGridSelectionTabsBackend* tabs READ tabs CONSTANT)
  Q_PROPERTY(cGridSelectionTabsMultiBackend* multi READ multi CONSTANT)
 public:
  // The default argument lets the QML engine create the singleton without arguments.
  explicit cGridSelectionEmpty(QObject* parent = nullptr);
  // Both descriptions exist from construction, so a popup can bind to them without a null test.
  // With no grids and no minimum this one has width 0 and height 80, the single-grid extra.
  cGridSelectionTabsBackend* tabs() const { return mTabs; }
  cGridSelectionTabsMultiBackend* multi() const { return mMulti; }

 private:
  // Built in mode 0 with no result object, so any choice made on either goes to its inert result
  // object.
  cGridSelectionTabsBackend* const mTabs;
  cGridSelectionTabsMultiBackend* const mMulti;
};
