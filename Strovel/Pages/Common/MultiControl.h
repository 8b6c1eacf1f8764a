#pragma once
// Editing one kind of processing block on many channels at once, also of several units.
// One member is the primary; each change of its drivers is carried over to the other
// members that are not excluded, in the chosen mode. The editor keeps an undo history of
// whole snapshots of all members. An instance gives its snapshot, its member class (a
// cQObjectCppOwned first, a cMultiControlMember second, with a SnapshotChanged signal and
// SnapshotDrivers()) and its QML class, which forwards to the operations here.
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>

#include "PEQMultiControl.h"
#include "ParamHandle.h"

class cGridSelectionBackend;
class cGridSelectionTabsMultiBackend;
class cInputChannelBackend;
class cStrovel;
class cUnitManager;
class cZoneChannelBackend;

enum eMultiControlMemberKind {
  MULTI_CONTROL_INPUT = 0,
  MULTI_CONTROL_ZONE = 1,
  MULTI_CONTROL_INPUT_XPOINT = 2,
  MULTI_CONTROL_ZONE_XPOINT = 3,
  MULTI_CONTROL_XOVER = 4,
};

struct sMultiControlKey {
  eMultiControlMemberKind mKind;
  int mChannel;
  int mWay;
  int mUnitId;
  bool operator==(const sMultiControlKey& other) const {
    return mKind == other.mKind && mChannel == other.mChannel && mWay == other.mWay && mUnitId == other.mUnitId;
  }
};

template <class Snapshot>
struct sMultiControlHistoryEntry {
  sMultiControlKey mKey;
  Snapshot mSnapshot;
};

// The unit id and numbered name a member of a channel takes.
int MultiControlUnitId(const cInputChannelBackend* channel);
int MultiControlUnitId(const cZoneChannelBackend* channel);

template <class Member, class Snapshot>
class cMultiControlMember {
 public:
  cMultiControlMember(eMultiControlMemberKind kind, int channel, int way, int unitId, const QString& name)
      : mKind(kind), mChannel(channel), mWay(way), mUnitId(unitId), mName(name) {}
  cMultiControlMember(const cMultiControlMember&) = default;
  cMultiControlMember& operator=(const cMultiControlMember&) = delete;
  virtual ~cMultiControlMember() = default;

  virtual sMultiControlHistoryEntry<Snapshot> TakeMemberSnapshot() const { return {Key(), TakeSnapshot()}; }
  virtual Snapshot TakeSnapshot() const = 0;
  virtual void ApplySnapshot(const Snapshot& New, const Snapshot& Old, eMultiControlMode Mode) = 0;
  // Store and announce, also when unchanged.
  virtual void SetIsPrimary(bool isPrimary) = 0;
  virtual void SetIsExcluded(bool isExcluded) = 0;

  sMultiControlKey Key() const { return {mKind, mChannel, mWay, mUnitId}; }
  eMultiControlMemberKind Kind() const { return mKind; }
  int Channel() const { return mChannel; }
  int Way() const { return mWay; }
  int UnitId() const { return mUnitId; }
  bool IsPrimary() const { return mIsPrimary; }
  bool IsExcluded() const { return mIsExcluded; }
  const Snapshot& LastSnapshot() const { return mLastSnapshot; }
  void SetLastSnapshot(const Snapshot& snapshot) { mLastSnapshot = snapshot; }

 protected:
  eMultiControlMemberKind mKind;
  int mChannel;
  int mWay;
  int mUnitId;
  const QString mName;
  bool mIsPrimary = false;
  bool mIsExcluded = false;
  Snapshot mLastSnapshot{};
};

// What an instance tells the template: its QML object (the context of the primary's
// connections) and its change signals.
struct sMultiControlSignals {
  QObject* mReceiver = nullptr;
  std::function<void()> mPrimaryChanged;
  std::function<void()> mMembersChanged;
  std::function<void()> mModeChanged;
  std::function<void()> mHistoryPointChanged;
};

// One chosen pair of a grid popup: the unit and the item's param1 and param2.
struct sMultiControlChoice {
  cUnitManager* mUnit;
  int mParam1;
  int mParam2;
};

namespace nMultiControl {

// The connected units of the owner, in the units list's order (none without an owner).
QList<cUnitManager*> ConnectedUnits(const cStrovel* owner);

// The input and zone channel backends of a unit; null (with an error trace) out of range.
cInputChannelBackend* InputOf(cUnitManager* unit, int channel);
cZoneChannelBackend* ZoneOf(cUnitManager* unit, int channel);

// The grid an instance adds to a unit's tabs.
typedef std::function<void(cUnitManager* unit, QList<cGridSelectionBackend*>& grids)> tExtraGrids;
typedef std::function<bool(const sMultiControlKey& key)> tIsMember;

// The "Select Targets" popup: the "Units" grid and per connected unit a tabbed grid with
// "Inputs" and "Zones" (as the instance asks and the user may), then the instance's own.
// Parentless: QML owns it.
cGridSelectionTabsMultiBackend* BuildGridSelection(QObject* receiver, const QList<cUnitManager*>& units,
                                                   bool withInputs, bool withZones, const tIsMember& isMember,
                                                   const tExtraGrids& extraGrids);

// The chosen pairs of a popup's result, in order; an element without a connected unit
// manager, with "params" that is no list, or a trailing unpaired value is skipped.
QList<sMultiControlChoice> Choices(const QVariantList& items);

}  // namespace nMultiControl

template <class Snapshot, class Member>
class cMultiControl {
 public:
  typedef sMultiControlHistoryEntry<Snapshot> tEntry;
  typedef QList<tEntry> tPoint;
  // An instance's member for a chosen pair of param2 values other than 0 and 1; null skips it.
  typedef std::function<Member*(cUnitManager* unit, int param1, int param2)> tExtraMember;

  cMultiControl(cStrovel* owner, const sMultiControlSignals& signalsOut) : mOwner(owner), mSignals(signalsOut) {}
  cMultiControl(const cMultiControl&) = delete;
  cMultiControl& operator=(const cMultiControl&) = delete;
  ~cMultiControl() {
    Disconnect();
    qDeleteAll(mMembers);
  }

  Member* Primary() const { return mPrimary; }
  const QList<Member*>& Members() const { return mMembers; }
  QList<QObject*> MembersForQml() const {
    QList<QObject*> list;
    for (Member* m : mMembers) list.append(m);
    return list;
  }
  eMultiControlMode Mode() const { return mMode; }
  const QList<tPoint>& History() const { return mHistory; }
  int HistoryIndex() const { return mHistoryIndex; }
  bool CanUndo() const { return mHistoryIndex > 0; }
  bool CanRedo() const { return mHistoryIndex < mHistory.size() - 1; }

  // Steps 1 to 4 of an open request; the instance then sets its window and popup flags.
  void Open(Member* member);
  // What requestClose does before the instance's popup flags.
  void Close() {
    RemovePrimary();
    DeleteMembers();
    ClearHistory();
  }

  Member* FindMember(const sMultiControlKey& key) const {
    for (Member* m : mMembers)
      if (m->Key() == key) return m;
    return nullptr;
  }

  void MakePrimary(Member* member);
  void RemovePrimary();
  void ChangePrimaryTo(Member* member) {
    if (!member || !mMembers.contains(member)) return;
    RemovePrimary();
    MakePrimary(member);
  }
  void PropagatePrimarySnapshot();
  void SetMode(int mode);

  void SetMemberExclusion(Member* member, bool excluded) {
    if (!member || member == mPrimary || !mMembers.contains(member)) return;
    member->SetIsExcluded(excluded);
  }
  void ExcludeOnlyMember(Member* member);
  void IncludeOnlyMember(Member* member);
  void IncludeAll() {
    for (Member* m : mMembers)
      if (m != mPrimary) m->SetIsExcluded(false);
  }

  bool MakeOnlyMember(const sMultiControlKey& key, const std::function<Member*()>& make);
  bool AddOrRemove(const sMultiControlKey& key, const std::function<Member*()>& make);
  void SetMembers(const QList<Member*>& members);
  void DeleteMembers();
  QList<Member*> CopiesOfMembers(const Member* except) const {
    QList<Member*> copies;
    for (Member* m : mMembers)
      if (m != except) copies.append(new Member(*m));
    return copies;
  }

  void AddHistoryPoint();
  void RequestHistoryPoint();
  void Undo();
  void Redo();
  void ApplyHistoryPoint(const tPoint& point);
  void UpdateCurrentHistoryPoint();
  void ClearHistory() {
    mHistory.clear();
    mHistoryIndex = -1;
    mSuspended = false;
    Emit(mSignals.mHistoryPointChanged);
  }

  cGridSelectionTabsMultiBackend* GridSelection(bool withInputs, bool withZones,
                                                const nMultiControl::tExtraGrids& extraGrids = {}) const {
    return nMultiControl::BuildGridSelection(
        mSignals.mReceiver, nMultiControl::ConnectedUnits(mOwner), withInputs, withZones,
        [this](const sMultiControlKey& key) { return FindMember(key) != nullptr; }, extraGrids);
  }
  void GridItemsChosen(const QVariantList& items, const tExtraMember& extraMember = {});

 private:
  static void Emit(const std::function<void()>& signal) {
    if (signal) signal();
  }
  static const tEntry* EntryFor(const tPoint& point, const sMultiControlKey& key) {
    for (const tEntry& entry : point)
      if (entry.mKey == key) return &entry;
    return nullptr;
  }
  void Disconnect() {
    for (const QMetaObject::Connection& c : mPrimaryConnections) QObject::disconnect(c);
    mPrimaryConnections.clear();
  }

  cStrovel* const mOwner;
  Member* mPrimary = nullptr;
  QList<Member*> mMembers;
  eMultiControlMode mMode = cPEQMultiControl::MultiControlRelative;
  QList<tPoint> mHistory;
  int mHistoryIndex = -1;
  bool mSuspended = false;
  const sMultiControlSignals mSignals;
  QList<QMetaObject::Connection> mPrimaryConnections;
};

// Closes every multi-control of the owner; without one, this one's members and history.
void CloseMultiControlsOf(cStrovel* owner);

template <class Snapshot, class Member>
void cMultiControl<Snapshot, Member>::Open(Member* member) {
  if (mOwner)
    CloseMultiControlsOf(mOwner);
  else
    Close();
  mMembers = {member};
  Emit(mSignals.mMembersChanged);
  MakePrimary(member);
  AddHistoryPoint();
}

template <class Snapshot, class Member>
void cMultiControl<Snapshot, Member>::MakePrimary(Member* member) {
  mPrimary = member;
  member->SetIsPrimary(true);
  member->SetIsExcluded(false);
  for (cParamHandle* driver : member->SnapshotDrivers())
    if (driver)
      mPrimaryConnections.append(
          QObject::connect(driver, &cParamHandle::valueChanged, member, &Member::SnapshotChanged));
  mPrimaryConnections.append(
      QObject::connect(member, &Member::SnapshotChanged, mSignals.mReceiver, [this] { PropagatePrimarySnapshot(); }));
  Emit(mSignals.mPrimaryChanged);
}

template <class Snapshot, class Member>
void cMultiControl<Snapshot, Member>::RemovePrimary() {
  if (!mPrimary) return;
  mPrimary->SetIsPrimary(false);
  Disconnect();
  mPrimary = nullptr;
}

template <class Snapshot, class Member>
void cMultiControl<Snapshot, Member>::PropagatePrimarySnapshot() {
  if (mSuspended || !mPrimary) return;
  const Snapshot New = mPrimary->TakeSnapshot();
  const Snapshot Old = mPrimary->LastSnapshot();
  // A member's setter may reach back here through the unit's answer; the list is copied.
  const QList<Member*> members = mMembers;
  for (Member* m : members)
    if (m != mPrimary && !m->IsExcluded()) m->ApplySnapshot(New, Old, mMode);
  mPrimary->SetLastSnapshot(New);
}

template <class Snapshot, class Member>
void cMultiControl<Snapshot, Member>::SetMode(int mode) {
  if (mode == int(mMode)) return;
  mMode = eMultiControlMode(mode);
  Emit(mSignals.mModeChanged);
  if (mMode == cPEQMultiControl::MultiControlMirror && mPrimary) {
    PropagatePrimarySnapshot();
    AddHistoryPoint();
  }
}

template <class Snapshot, class Member>
void cMultiControl<Snapshot, Member>::ExcludeOnlyMember(Member* member) {
  if (!member || member == mPrimary || !mMembers.contains(member)) return;
  member->SetIsExcluded(true);
  for (Member* m : mMembers)
    if (m != member && m != mPrimary) m->SetIsExcluded(false);
}

template <class Snapshot, class Member>
void cMultiControl<Snapshot, Member>::IncludeOnlyMember(Member* member) {
  if (!member || !mMembers.contains(member)) return;
  if (member != mPrimary) member->SetIsExcluded(false);
  for (Member* m : mMembers)
    if (m != member && m != mPrimary) m->SetIsExcluded(true);
}

template <class Snapshot, class Member>
bool cMultiControl<Snapshot, Member>::MakeOnlyMember(const sMultiControlKey& key,
                                                     const std::function<Member*()>& make) {
  if (mMembers.size() == 1 && mMembers.first()->Key() == key) return true;
  SetMembers({make()});
  ClearHistory();
  AddHistoryPoint();
  return false;
}

template <class Snapshot, class Member>
bool cMultiControl<Snapshot, Member>::AddOrRemove(const sMultiControlKey& key, const std::function<Member*()>& make) {
  if (Member* existing = FindMember(key)) {
    if (mMembers.size() == 1) return true;
    SetMembers(CopiesOfMembers(existing));
    return false;
  }
  QList<Member*> members = CopiesOfMembers(nullptr);
  members.append(make());
  SetMembers(members);
  return false;
}

template <class Snapshot, class Member>
void cMultiControl<Snapshot, Member>::SetMembers(const QList<Member*>& members) {
  Member* match = nullptr;
  if (mPrimary) {
    for (Member* m : members)
      if (m->Key() == mPrimary->Key()) {
        match = m;
        break;
      }
    RemovePrimary();
  }
  DeleteMembers();
  mMembers = members;
  Emit(mSignals.mMembersChanged);
  UpdateCurrentHistoryPoint();
  if (!match && !mMembers.isEmpty()) match = mMembers.first();
  if (match) MakePrimary(match);
}

template <class Snapshot, class Member>
void cMultiControl<Snapshot, Member>::DeleteMembers() {
  const QList<Member*> old = mMembers;
  mMembers.clear();
  // QML lets go of the members (and of a primary removed before) before they go.
  if (!mPrimary && !old.isEmpty()) Emit(mSignals.mPrimaryChanged);
  Emit(mSignals.mMembersChanged);
  for (Member* m : old) m->deleteLater();
}

template <class Snapshot, class Member>
void cMultiControl<Snapshot, Member>::AddHistoryPoint() {
  if (mMembers.isEmpty()) return;
  tPoint point;
  for (Member* m : mMembers) point.append(m->TakeMemberSnapshot());
  mHistory.append(point);
  mHistoryIndex = mHistory.size() - 1;
  Emit(mSignals.mHistoryPointChanged);
}

template <class Snapshot, class Member>
void cMultiControl<Snapshot, Member>::RequestHistoryPoint() {
  if (!mPrimary) return;
  if (mHistoryIndex == -1) {
    AddHistoryPoint();
    return;
  }
  const tEntry* entry = EntryFor(mHistory.at(mHistoryIndex), mPrimary->Key());
  if (!entry) return;
  if (mPrimary->TakeSnapshot() == entry->mSnapshot) return;
  while (mHistory.size() > mHistoryIndex + 1) mHistory.removeLast();
  AddHistoryPoint();
}

template <class Snapshot, class Member>
void cMultiControl<Snapshot, Member>::Undo() {
  if (mHistoryIndex <= 0) return;
  if (mMode == cPEQMultiControl::MultiControlMirror) {
    mMode = cPEQMultiControl::MultiControlRelative;
    Emit(mSignals.mModeChanged);
  }
  --mHistoryIndex;
  Emit(mSignals.mHistoryPointChanged);
  ApplyHistoryPoint(mHistory.at(mHistoryIndex));
}

template <class Snapshot, class Member>
void cMultiControl<Snapshot, Member>::Redo() {
  if (mHistory.isEmpty() || mHistoryIndex >= mHistory.size() - 1) return;
  if (mMode == cPEQMultiControl::MultiControlMirror) {
    mMode = cPEQMultiControl::MultiControlRelative;
    Emit(mSignals.mModeChanged);
  }
  ++mHistoryIndex;
  Emit(mSignals.mHistoryPointChanged);
  ApplyHistoryPoint(mHistory.at(mHistoryIndex));
}

template <class Snapshot, class Member>
void cMultiControl<Snapshot, Member>::ApplyHistoryPoint(const tPoint& point) {
  mSuspended = true;
  for (Member* m : mMembers)
    if (const tEntry* entry = EntryFor(point, m->Key()))
      m->ApplySnapshot(entry->mSnapshot, entry->mSnapshot, cPEQMultiControl::MultiControlMirror);
  mSuspended = false;
}

template <class Snapshot, class Member>
void cMultiControl<Snapshot, Member>::UpdateCurrentHistoryPoint() {
  if (mHistoryIndex == -1) return;
  const tPoint& current = mHistory.at(mHistoryIndex);
  tPoint point;
  for (Member* m : mMembers) {
    const tEntry* entry = EntryFor(current, m->Key());
    point.append(entry ? *entry : m->TakeMemberSnapshot());
  }
  mHistory[mHistoryIndex] = point;
}

template <class Snapshot, class Member>
void cMultiControl<Snapshot, Member>::GridItemsChosen(const QVariantList& items, const tExtraMember& extraMember) {
  QList<Member*> members;
  for (const sMultiControlChoice& choice : nMultiControl::Choices(items)) {
    Member* member = nullptr;
    if (choice.mParam2 == MULTI_CONTROL_INPUT) {
      if (cInputChannelBackend* input = nMultiControl::InputOf(choice.mUnit, choice.mParam1))
        member = new Member(input);
    } else if (choice.mParam2 == MULTI_CONTROL_ZONE) {
      if (cZoneChannelBackend* zone = nMultiControl::ZoneOf(choice.mUnit, choice.mParam1)) member = new Member(zone);
    } else if (extraMember) {
      member = extraMember(choice.mUnit, choice.mParam1, choice.mParam2);
    }
    if (member) members.append(member);
  }
  SetMembers(members);
}
