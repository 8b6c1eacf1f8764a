/*
 * Declares the snapshot of one compressor, the member that reads and applies it, and the editor
 * object QML talks to. QML calls the editor's invokables, which mostly forward to the template
 * base; results come back through callbacks that emit this class's signals. A change of the
 * primary enters through PrimarySnapshotChanged and is handed to the base, while members receive
 * it as an old and a new snapshot. Popup and window flags are the only state the editor adds
 * itself.
 */
#pragma once
// The compressors of several input and zone channels edited together (MultiControl.h):
// a member borrows the drivers of its channel's compressor backend.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include "MultiControl.h"
#include "QObjectCppOwned.h"
#include "VIDurTypes.h"

// Forward declarations are enough here because the header only holds pointers. The Q_MOC_INCLUDE
// lines in the classes give the generated meta-object code the full types, which it needs for
// pointers to QObject types in properties and invokables.
class cGridSelectionTabsMultiBackend;
class cInputChannelBackend;
class cParamHubBoolDriver;
class cParamHubCCDriver;
class cParamHubUBYTEDriver;
class cQtSignalSlotMeterDriver;
class cStrovel;
class cZoneChannelBackend;

// A plain value copy of one compressor's parameters, without meters or channel identity, so a
// snapshot from one channel can be applied to another. A new field must also be added to the
// equality, TakeSnapshot, ApplySnapshot and SnapshotDrivers.
struct sCompMultiControlSnapshot {
  float mRatio = 0;
  float mThreshold = 0;
  float mGain = 0;
  float mAttack = 0;
  float mRelease = 0;
  // TakeSnapshot stores 0 or 1 in the two switches. ApplySnapshot reads any nonzero value as on
  // but detects a change by comparing the bytes, so two different nonzero values would count as a
  // change.
  UBYTE mSoftKnee = 0;
  UBYTE mBypass = 0;
  UBYTE mType = 0;
  // Floats by ordered equality: a NaN differs from everything.
  bool operator==(const sCompMultiControlSnapshot& o) const {
    // The comparison is exact, without a tolerance, so even the smallest step of a float makes two
    // snapshots differ.
    return mRatio == o.mRatio && mThreshold == o.mThreshold && mGain == o.mGain && mAttack == o.mAttack &&
           mRelease == o.mRelease && mSoftKnee == o.mSoftKnee && mBypass == o.mBypass && mType == o.mType;
  }
};

// The QObject side has to remain the first base, as moc requires with multiple inheritance. The
// second base is a template that supplies the identity and the virtual snapshot interface
// overridden below.
class cCompMultiControlMember : public cQObjectCppOwned,
                                public cMultiControlMember<cCompMultiControlMember, sCompMultiControlSnapshot> {
  Q_OBJECT
  QML_ANONYMOUS
  Q_MOC_INCLUDE("ParamHubBoolDriver.h")
  Q_MOC_INCLUDE("ParamHubCCDriver.h")
  Q_MOC_INCLUDE("ParamHubUBYTEDriver.h")
  Q_MOC_INCLUDE("QtMeterDrivers.h")
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(bool isPrimary READ isPrimary NOTIFY isPrimaryChanged)
  Q_PROPERTY(bool isExcluded READ isExcluded NOTIFY isExcludedChanged)
  Q_PROPERTY(cParamHubCCDriver* ratioDriver READ ratioDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* thresholdDriver READ thresholdDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* gainDriver READ gainDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* attackDriver READ attackDriver CONSTANT)
  Q_PROPERTY(cParamHubCCDriver* releaseDriver READ releaseDriver CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* softKneeDriver READ softKneeDriver CONSTANT)
  Q_PROPERTY(cParamHubBoolDriver* bypassDriver READ bypassDriver CONSTANT)
  Q_PROPERTY(cParamHubUBYTEDriver* typeDriver READ typeDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* scMeterDriver READ scMeterDriver CONSTANT)
  Q_PROPERTY(cQtSignalSlotMeterDriver* grMeterDriver READ grMeterDriver CONSTANT)

 public:
  // The channel must not be null: it is dereferenced while the bases are being initialised. The
  // editor's methods check it before they construct a member.
  explicit cCompMultiControlMember(cInputChannelBackend* channel);
  explicit cCompMultiControlMember(cZoneChannelBackend* channel);
  cCompMultiControlMember(const cCompMultiControlMember& other);

  QString name() const { return mName; }
  bool isPrimary() const { return mIsPrimary; }
  bool isExcluded() const { return mIsExcluded; }
  // The driver getters back CONSTANT properties: the pointer does not change after construction,
  // and a view follows the value through the driver's own signals.
  cParamHubCCDriver* ratioDriver() const { return mRatioDriver; }
  cParamHubCCDriver* thresholdDriver() const { return mThresholdDriver; }
  cParamHubCCDriver* gainDriver() const { return mGainDriver; }
  cParamHubCCDriver* attackDriver() const { return mAttackDriver; }
  cParamHubCCDriver* releaseDriver() const { return mReleaseDriver; }
  cParamHubBoolDriver* softKneeDriver() const { return mSoftKneeDriver; }
  cParamHubBoolDriver* bypassDriver() const { return mBypassDriver; }
  cParamHubUBYTEDriver* typeDriver() const { return mTypeDriver; }
  cQtSignalSlotMeterDriver* scMeterDriver() const { return mSCMeterDriver; }
  cQtSignalSlotMeterDriver* grMeterDriver() const { return mGRMeterDriver; }

  // Reads the drivers at the moment of the call, not the stored last snapshot.
  sCompMultiControlSnapshot TakeSnapshot() const override;
  void ApplySnapshot(const sCompMultiControlSnapshot& New, const sCompMultiControlSnapshot& Old,
                     eMultiControlMode Mode) override;
  // These setters are overrides so that the template base can change the flags while the QObject
  // side emits the matching signals.
  void SetIsPrimary(bool isPrimary) override;
  void SetIsExcluded(bool isExcluded) override;
  // The drivers a snapshot is made of (not the meters).
  QList<cParamHandle*> SnapshotDrivers() const;

  // The ratio whose slope best matches a drag on the curve, set on this member's driver.
  Q_INVOKABLE void setRatio(float DeltaY, float DeltaX);

 signals:
  void isPrimaryChanged();
  void isExcludedChanged();
  void SnapshotChanged();

 private:
  // Defined in the .cpp file and instantiated by the two constructors there; a call from another
  // source file would not link.
  template <class Channel>
  void TakeDrivers(Channel* channel);

  // Filled by TakeDrivers or the copy constructor and not reassigned afterwards. This class does
  // not delete them.
  cParamHubCCDriver* mRatioDriver = nullptr;
  cParamHubCCDriver* mThresholdDriver = nullptr;
  cParamHubCCDriver* mGainDriver = nullptr;
  cParamHubCCDriver* mAttackDriver = nullptr;
  cParamHubCCDriver* mReleaseDriver = nullptr;
  cParamHubBoolDriver* mSoftKneeDriver = nullptr;
  cParamHubBoolDriver* mBypassDriver = nullptr;
  cParamHubUBYTEDriver* mTypeDriver = nullptr;
  // The meters are for display only and are left out of snapshots, so a moving level is not taken
  // for an edit.
  cQtSignalSlotMeterDriver* mSCMeterDriver = nullptr;
  cQtSignalSlotMeterDriver* mGRMeterDriver = nullptr;
};

// The template base cannot declare signals, since moc does not support Q_OBJECT in class
// templates. This class therefore declares them, along with the properties and invokables, and
// gives the base callbacks that emit them.
class cCompMultiControl : public cQObjectCppOwned,
                          public cMultiControl<sCompMultiControlSnapshot, cCompMultiControlMember> {
  Q_OBJECT
  QML_ANONYMOUS
  Q_MOC_INCLUDE("GridSelectionBackend.h")
  Q_MOC_INCLUDE("InputChannelBackend.h")
  Q_MOC_INCLUDE("ZoneChannelBackend.h")
  Q_PROPERTY(cCompMultiControlMember* primary READ primary NOTIFY primaryChanged)
  Q_PROPERTY(QList<QObject*> members READ members NOTIFY membersChanged)
  Q_PROPERTY(cPEQMultiControl::eMultiControlMode mode READ mode NOTIFY modeChanged)
  Q_PROPERTY(bool primaryWindow READ primaryWindow NOTIFY primaryWindowChanged)
  Q_PROPERTY(bool popupVisible READ popupVisible NOTIFY popupVisibleChanged)
  Q_PROPERTY(bool inputBirdseyePopupVisible READ inputBirdseyePopupVisible NOTIFY inputBirdseyePopupVisibleChanged)
  Q_PROPERTY(bool zoneBirdseyePopupVisible READ zoneBirdseyePopupVisible NOTIFY zoneBirdseyePopupVisibleChanged)
  Q_PROPERTY(bool canUndo READ canUndo NOTIFY historyPointChanged)
  Q_PROPERTY(bool canRedo READ canRedo NOTIFY historyPointChanged)

 public:
  explicit cCompMultiControl(cStrovel* owner);

  // The lower-case getters exist for the property system; each of these forwards to the base's
  // capitalised method or returns a flag kept here.
  cCompMultiControlMember* primary() const { return Primary(); }
  QList<QObject*> members() const { return MembersForQml(); }
  cPEQMultiControl::eMultiControlMode mode() const { return Mode(); }
  bool primaryWindow() const { return mPrimaryWindow; }
  bool popupVisible() const { return mPopupVisible; }
  bool inputBirdseyePopupVisible() const { return mInputBirdseyePopupVisible; }
  bool zoneBirdseyePopupVisible() const { return mZoneBirdseyePopupVisible; }
  // Undo and redo availability share one notification, so both properties are read again whenever
  // the history point changes.
  bool canUndo() const { return CanUndo(); }
  bool canRedo() const { return CanRedo(); }

  // A null channel is ignored. The two flags choose which popup is shown and what primaryWindow
  // reports.
  Q_INVOKABLE void requestOpenForInput(cInputChannelBackend* Channel, bool IsBirdseye, bool IsPrimaryWindow);
  Q_INVOKABLE void requestOpenForZone(cZoneChannelBackend* Channel, bool IsBirdseye, bool IsPrimaryWindow);
  Q_INVOKABLE void requestClose();
  Q_INVOKABLE bool isInputMember(cInputChannelBackend* Channel) const;
  Q_INVOKABLE bool isZoneMember(cZoneChannelBackend* Channel) const;
  // These four return false for a null channel without touching the members; otherwise the result
  // is the base's.
  Q_INVOKABLE bool makeOnlyMemberAsInput(cInputChannelBackend* Channel);
  Q_INVOKABLE bool makeOnlyMemberAsZone(cZoneChannelBackend* Channel);
  Q_INVOKABLE bool addOrRemoveInput(cInputChannelBackend* Channel);
  Q_INVOKABLE bool addOrRemoveZone(cZoneChannelBackend* Channel);
  Q_INVOKABLE void changePrimaryTo(cCompMultiControlMember* Member) { ChangePrimaryTo(Member); }
  Q_INVOKABLE void setMemberExclusion(cCompMultiControlMember* Member, bool Excluded) {
    SetMemberExclusion(Member, Excluded);
  }
  Q_INVOKABLE void excludeOnlyMember(cCompMultiControlMember* ExcludedMember) { ExcludeOnlyMember(ExcludedMember); }
  Q_INVOKABLE void includeOnlyMember(cCompMultiControlMember* IncludedMember) { IncludeOnlyMember(IncludedMember); }
  Q_INVOKABLE void includeAll() { IncludeAll(); }
  // The base takes the mode as an int, while QML gets the typed enum that the equalizer's multi
  // control declares.
  Q_INVOKABLE void setMode(cPEQMultiControl::eMultiControlMode Mode) { SetMode(int(Mode)); }
  Q_INVOKABLE cGridSelectionTabsMultiBackend* getGridSelection() { return GridSelection(true, true); }
  Q_INVOKABLE void multiGridItemsChosen(int MultiGridId, const QVariantList& Items);
  Q_INVOKABLE void requestHistoryPoint() { RequestHistoryPoint(); }
  Q_INVOKABLE void undo() { Undo(); }
  Q_INVOKABLE void redo() { Redo(); }

 signals:
  void primaryChanged();
  void membersChanged();
  void modeChanged();
  void primaryWindowChanged();
  void popupVisibleChanged();
  void inputBirdseyePopupVisibleChanged();
  void zoneBirdseyePopupVisibleChanged();
  void historyPointChanged();

 private slots:
  // A slot has to live in a class with Q_OBJECT, so this one only passes the notification on to
  // the base.
  void PrimarySnapshotChanged() { PropagatePrimarySnapshot(); }

 private:
  // Called after Open by both open requests; zone matters only when IsBirdseye is true.
  void ShowAfterOpen(bool IsBirdseye, bool IsPrimaryWindow, bool zone);

  // Set on each open and not reset by requestClose, so it is meaningful only while a popup is
  // shown.
  bool mPrimaryWindow = false;
  // The three popup flags are independent: opening raises one, and requestClose lowers those that
  // are up.
  bool mInputBirdseyePopupVisible = false;
  bool mZoneBirdseyePopupVisible = false;
  bool mPopupVisible = false;
};
