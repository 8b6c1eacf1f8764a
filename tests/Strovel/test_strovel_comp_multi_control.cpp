// The compressor multi-edit on the handles of two built, unreached units: opening,
// carrying the primary's changes over in each mode, exclusion, membership, undo history,
// the grid choice's bad input, and the ratio chosen from a drag.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <QSignalSpy>
#include <QVariantMap>
#include <memory>

#include "CompMultiControl.h"
#include "DynamicsBackends.h"
#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "ParamHubBoolDriver.h"
#include "ParamHubCCDriver.h"
#include "ParamHubUBYTEDriver.h"
#include "Strovel.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "ZoneChannelBackend.h"
#include "ZonesPage.h"

namespace {

// The tests set values on the parameter handles of two units held in memory and read the results
// back straight away, with no event loop and no waiting. A test opens the editor on one channel,
// which becomes the primary, usually adds further channels, and then checks what a change on one
// member's drivers did to the others. Members are addressed by their place in the editor's list,
// so membership changes shift the indexes. Since values carry on from step to step within a test,
// the order of its lines matters.
typedef cPEQMultiControl M;

class CompMultiControlTest : public ::testing::Test {
 protected:
  // Builds the units before the editor. Unit index 0 gets id 1 and index 1 gets id 2, which is why
  // the tests expect UnitId() to be one more than the index they pass.
  void SetUp() override {
    for (int u = 0; u < 2; ++u) {
      mUnits[u] = new cUnitManager(nullptr, u + 1, QStringLiteral("Unit%1").arg(u + 1), QStringLiteral("Admin"), 0);
      mUnits[u]->mirror()->BuildUnreached(8, 8, 4);
    }
    mEditor.reset(new cCompMultiControl(nullptr));
  }
  // Runs in reverse order of SetUp: the editor's members hold drivers that belong to the units'
  // compressors, so the editor goes before the units.
  void TearDown() override {
    mEditor.reset();
    for (cUnitManager* unit : mUnits) delete unit;
    // deleteLater() only queues a deletion, and no event loop runs here to carry it out. This
    // delivers the queued deletions for all objects, so that none is left over for the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Both arguments count from zero: Input(0, 6) is the channel whose name starts with "7: ".
  cInputChannelBackend* Input(int unit, int channel) const { return mUnits[unit]->mirror()->inputs()->At(channel); }
  cZoneChannelBackend* Zone(int unit, int channel) const {
    return qobject_cast<cZoneChannelBackend*>(mUnits[unit]->mirror()->zones()->zoneChannelBackend(channel));
  }
  cCompressorBackend* Comp(int unit, int channel) const { return Input(unit, channel)->compressorBackend(); }
  // Looks the member up afresh on each call, since an index is not tied to a channel: once the
  // primary is removed, the former Member(1) is Member(0).
  cCompMultiControlMember* Member(int i) const { return mEditor->Members().at(i); }
  // Input 1 of unit 1 primary, then input 2 of unit 1 and input 5 of unit 2.
  void OpenThree() {
    // Leaves three members in Relative mode, the mode a new editor starts in. The false answers
    // below go with channels being added; true comes back when the channel already is the only
    // member and stays.
    mEditor->requestOpenForInput(Input(0, 0), true, true);
    ASSERT_FALSE(mEditor->addOrRemoveInput(Input(0, 1)));
    ASSERT_FALSE(mEditor->addOrRemoveInput(Input(1, 4)));
    ASSERT_EQ(mEditor->Members().size(), 3);
  }

  // Declared first, so it exists before SetUp builds the units and is destroyed after the editor
  // and units are gone.
  cTestRouter mRouter{true};
  // Owned here and deleted in TearDown. They start as null because deleting a null pointer does
  // nothing.
  cUnitManager* mUnits[2] = {nullptr, nullptr};
  std::unique_ptr<cCompMultiControl> mEditor;
};

TEST_F(CompMultiControlTest, OpeningMakesOnePrimaryMemberAndOnePoint) {
  // The first three flags are the request, the last three the popups expected from it.
  struct sCase {
    bool zone, birdseye, primaryWindow;
    bool popup, inputBirdseye, zoneBirdseye;
  };
  // The popup follows from zone and birdseye alone: without birdseye it is the common popup, with
  // it the birdseye popup of the channel's kind. The primaryWindow flag is only stored and has no
  // part in the choice.
  const sCase CASES[] = {{false, true, true, false, true, false},
                         {false, false, false, true, false, false},
                         {true, true, true, false, false, true},
                         {true, false, true, true, false, false}};
  EXPECT_FALSE(mEditor->primaryWindow());
  EXPECT_EQ(mEditor->mode(), M::MultiControlRelative);
  for (const sCase& c : CASES) {
    SCOPED_TRACE(testing::Message() << c.zone << c.birdseye);
    QSignalSpy window(mEditor.get(), &cCompMultiControl::primaryWindowChanged);
    if (c.zone)
      mEditor->requestOpenForZone(Zone(0, 2), c.birdseye, c.primaryWindow);
    else
      mEditor->requestOpenForInput(Input(0, 2), c.birdseye, c.primaryWindow);
    ASSERT_EQ(mEditor->members().size(), 1);
    EXPECT_EQ(mEditor->primary(), Member(0));
    EXPECT_TRUE(Member(0)->isPrimary());
    // Opening records the starting state as point 0. With nothing before or after it, neither undo
    // nor redo is possible.
    EXPECT_EQ(mEditor->History().size(), 1);
    EXPECT_EQ(mEditor->HistoryIndex(), 0);
    EXPECT_FALSE(mEditor->canUndo());
    EXPECT_FALSE(mEditor->canRedo());
    // The signal comes with each open, not only when the value differs: the flag runs false at
    // first, then true, false, true, true, so the fourth case expects one signal although the
    // value stays.
    EXPECT_EQ(window.count(), 1);
    EXPECT_EQ(mEditor->primaryWindow(), c.primaryWindow);
    EXPECT_EQ(mEditor->popupVisible(), c.popup);
    EXPECT_EQ(mEditor->inputBirdseyePopupVisible(), c.inputBirdseye);
    EXPECT_EQ(mEditor->zoneBirdseyePopupVisible(), c.zoneBirdseye);
    EXPECT_EQ(mEditor->isInputMember(Input(0, 2)), !c.zone);
    EXPECT_EQ(mEditor->isZoneMember(Zone(0, 2)), c.zone);
    EXPECT_FALSE(mEditor->isInputMember(Input(1, 2)));  // same channel, other unit
    // QML hears that the primary is gone before its member is deleted.
    QSignalSpy primary(mEditor.get(), &cCompMultiControl::primaryChanged);
    // A QPointer turns null when its object is destroyed, so the slot below can tell whether the
    // member still exists while the signal is being sent.
    QPointer<cCompMultiControlMember> closed = Member(0);
    // Ends the connection when this pass ends. Without it the lambda would run on the next open,
    // with a reference to a variable that is gone.
    QObject context;
    QObject::connect(mEditor.get(), &cCompMultiControl::primaryChanged, &context,
                     [&] { EXPECT_FALSE(closed.isNull()); });
    mEditor->requestClose();
    EXPECT_EQ(primary.count(), 1);
    EXPECT_EQ(mEditor->primary(), nullptr);
    EXPECT_TRUE(mEditor->members().isEmpty());
    // An empty history has index -1, whereas 0 would name a first point.
    EXPECT_EQ(mEditor->HistoryIndex(), -1);
    EXPECT_FALSE(mEditor->popupVisible() || mEditor->inputBirdseyePopupVisible() || mEditor->zoneBirdseyePopupVisible());
    EXPECT_EQ(mEditor->primaryWindow(), c.primaryWindow);  // stays
  }
}

TEST_F(CompMultiControlTest, MembersOfInputsAndZones) {
  mEditor->requestOpenForZone(Zone(1, 3), false, true);
  cCompMultiControlMember* zone = Member(0);
  EXPECT_EQ(zone->Kind(), MULTI_CONTROL_ZONE);
  EXPECT_EQ(zone->Channel(), 3);
  EXPECT_EQ(zone->Way(), -1);
  EXPECT_EQ(zone->UnitId(), 2);
  EXPECT_EQ(zone->name(), Zone(1, 3)->numberedName());
  cCompressorBackend* c = Zone(1, 3)->compressorBackend();
  // These compare pointers, not values: the member hands out the compressor's own drivers, so
  // setting one through the member sets the channel itself.
  EXPECT_EQ(zone->thresholdDriver(), c->thresholdDriver());
  EXPECT_EQ(zone->ratioDriver(), c->ratioDriver());
  EXPECT_EQ(zone->typeDriver(), c->typeDriver());
  EXPECT_EQ(zone->scMeterDriver(), c->meterSCDriver());
  EXPECT_EQ(zone->grMeterDriver(), c->meterGRDriver());
  mEditor->addOrRemoveInput(Input(0, 6));
  EXPECT_EQ(Member(1)->Kind(), MULTI_CONTROL_INPUT);
  EXPECT_EQ(Member(1)->name(), Input(0, 6)->numberedName());
  EXPECT_TRUE(Member(1)->name().startsWith(QStringLiteral("7: ")));
  EXPECT_EQ(Member(1)->UnitId(), 1);
}

// The owner's close rule: every open request closes the editors first.
TEST_F(CompMultiControlTest, ApplicationObjectClosesItsEditor) {
  auto* strovel = new cStrovel();
  cCompMultiControl* editor = strovel->compMultiControl();
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(cStrovel::PendingConstructionSteps().contains(QStringLiteral("compressor multi-control")));
  editor->requestOpenForInput(Input(0, 0), false, true);
  editor->addOrRemoveInput(Input(0, 1));
  editor->getGridSelection();  // no units connected: none listed
  EXPECT_EQ(editor->members().size(), 2);
  // No close is requested in between. The member count falls from 2 to 1 and the popup changes
  // kind because the application closes its editors before the new open takes effect.
  editor->requestOpenForInput(Input(0, 3), true, true);
  EXPECT_EQ(editor->members().size(), 1);
  EXPECT_FALSE(editor->popupVisible());
  EXPECT_TRUE(editor->inputBirdseyePopupVisible());
  strovel->closeMultiControls();
  EXPECT_TRUE(editor->members().isEmpty());
  EXPECT_FALSE(editor->inputBirdseyePopupVisible());
  // Deleted before TearDown, while the units whose channels its editor was opened on still exist.
  delete strovel;
}

// Relative: the primary's move is added to each member, clamped; bytes follow a change only.
TEST_F(CompMultiControlTest, RelativeModeMovesEachMemberByThePrimarysChange) {
  OpenThree();
  struct sStart {
    float ratio, threshold;
    bool softKnee;
  };
  // Member 1 starts close to the top so that the move runs into the limit, and member 2 starts low
  // so that it has room.
  const sStart START[] = {{0.4f, 0.30f, false}, {0.95f, 0.98f, true}, {0.2f, 0.10f, false}};
  for (int i = 0; i < 3; ++i) {
    Member(i)->ratioDriver()->setValue(START[i].ratio);
    Member(i)->thresholdDriver()->setValue(START[i].threshold);
    Member(i)->softKneeDriver()->setValue(START[i].softKnee);
  }
  // The members took the primary's last settings too; set theirs again after it.
  for (int i = 1; i < 3; ++i) {
    Member(i)->ratioDriver()->setValue(START[i].ratio);
    Member(i)->thresholdDriver()->setValue(START[i].threshold);
    Member(i)->softKneeDriver()->setValue(START[i].softKnee);
  }
  // Clears the pending state left by the writes above. Otherwise the pending() checks below could
  // not tell those writes from one caused by the primary's move.
  for (cCompMultiControlMember* m : mEditor->Members())
    for (cParamHandle* d : m->SnapshotDrivers()) d->Confirm(d->Serial(), false);
  Member(0)->ratioDriver()->setValue(0.5f);
  Member(0)->thresholdDriver()->setValue(0.35f);
  // The primary's ratio moves by 0.1 and its threshold by 0.05. Member 1 would reach 1.05 and 1.03
  // and is held at 1.0; member 2 goes from 0.2 to 0.3 and from 0.10 to 0.15. Entry 0 is the
  // primary's own value and is not compared.
  const float RATIO[] = {0.5f, 1.0f, 0.3f};
  const float THRESHOLD[] = {0.35f, 1.0f, 0.15f};
  for (int i = 1; i < 3; ++i) {
    EXPECT_NEAR(Member(i)->ratioDriver()->value(), RATIO[i], 1e-5) << i;
    EXPECT_NEAR(Member(i)->thresholdDriver()->value(), THRESHOLD[i], 1e-5) << i;
    // Member 1 keeps true although the primary has false: a difference alone is not carried over,
    // only a change is.
    EXPECT_EQ(Member(i)->softKneeDriver()->value(), START[i].softKnee) << i;
    // Unchanged fields reach nothing.
    EXPECT_FALSE(Member(i)->gainDriver()->pending()) << i;
    EXPECT_FALSE(Member(i)->softKneeDriver()->pending()) << i;
  }
  Member(0)->softKneeDriver()->setValue(true);
  EXPECT_TRUE(Member(1)->softKneeDriver()->value());
  EXPECT_TRUE(Member(2)->softKneeDriver()->value());
}

TEST_F(CompMultiControlTest, AbsoluteAndMirrorAndExclusion) {
  OpenThree();
  // Gives two members values of their own, to show later that Absolute carries the changed field
  // and leaves the rest alone.
  Member(1)->gainDriver()->setValue(0.7f);
  Member(2)->attackDriver()->setValue(0.6f);
  mEditor->setMode(M::MultiControlAbsolute);
  Member(0)->thresholdDriver()->setValue(0.25f);
  // Picks a type that differs from the current one, as setting the same value would be no change
  // to carry over.
  const UBYTE type = Member(0)->typeDriver()->value() ? 0 : 1;
  Member(0)->typeDriver()->setValue(type);
  for (int i = 1; i < 3; ++i) {
    EXPECT_FLOAT_EQ(Member(i)->thresholdDriver()->value(), 0.25f);
    EXPECT_EQ(Member(i)->typeDriver()->value(), type);
  }
  EXPECT_FLOAT_EQ(Member(1)->gainDriver()->value(), 0.7f);
  EXPECT_FLOAT_EQ(Member(2)->attackDriver()->value(), 0.6f);

  // The primary is never excluded.
  mEditor->excludeOnlyMember(Member(0));
  mEditor->setMemberExclusion(Member(0), true);
  EXPECT_FALSE(Member(0)->isExcluded());
  mEditor->excludeOnlyMember(Member(2));
  EXPECT_TRUE(Member(2)->isExcluded());
  Member(0)->thresholdDriver()->setValue(0.5f);
  EXPECT_FLOAT_EQ(Member(1)->thresholdDriver()->value(), 0.5f);
  // Still 0.25 from the Absolute change made before member 2 was excluded.
  EXPECT_FLOAT_EQ(Member(2)->thresholdDriver()->value(), 0.25f);

  // Mirror copies all eight fields at once, to the included members, with a point.
  mEditor->includeOnlyMember(Member(2));
  EXPECT_TRUE(Member(1)->isExcluded());
  EXPECT_FALSE(Member(2)->isExcluded());
  Member(0)->bypassDriver()->setValue(true);  // absolute: member 2 takes it
  const int points = mEditor->History().size();
  QSignalSpy mode(mEditor.get(), &cCompMultiControl::modeChanged);
  mEditor->setMode(M::MultiControlMirror);
  EXPECT_EQ(mode.count(), 1);
  EXPECT_EQ(mEditor->History().size(), points + 1);
  EXPECT_TRUE(Member(2)->TakeSnapshot() == Member(0)->TakeSnapshot());
  // Member 1 is excluded here, so it missed the bypass change and the copy, and still has its own
  // gain of 0.7.
  EXPECT_FALSE(Member(1)->TakeSnapshot() == Member(0)->TakeSnapshot());
  mEditor->setMode(M::MultiControlMirror);  // unchanged: nothing
  EXPECT_EQ(mode.count(), 1);

  // A mode outside the enumeration is kept and carries nothing over.
  mEditor->includeAll();
  mEditor->setMode(cPEQMultiControl::eMultiControlMode(7));
  EXPECT_EQ(int(mEditor->mode()), 7);
  Member(0)->gainDriver()->setValue(0.9f);
  EXPECT_FLOAT_EQ(Member(1)->gainDriver()->value(), 0.7f);
}

TEST_F(CompMultiControlTest, UndoRedoAndHistoryPoints) {
  OpenThree();
  EXPECT_EQ(mEditor->History().size(), 1);  // the current point follows the members
  EXPECT_EQ(mEditor->History().at(0).size(), 3);
  mEditor->requestHistoryPoint();  // no change of the primary
  EXPECT_EQ(mEditor->History().size(), 1);
  Member(2)->gainDriver()->setValue(0.8f);  // a member alone makes no point
  mEditor->requestHistoryPoint();
  EXPECT_EQ(mEditor->History().size(), 1);

  const float start = Member(0)->thresholdDriver()->value();
  // Moves by 0.3 towards the side with room, so the primary is not clamped: 0.4 becomes 0.7, and
  // 0.6 becomes 0.3.
  Member(0)->thresholdDriver()->setValue(start < 0.5f ? start + 0.3f : start - 0.3f);
  mEditor->requestHistoryPoint();
  ASSERT_EQ(mEditor->History().size(), 2);
  EXPECT_TRUE(mEditor->canUndo());
  mEditor->setMode(M::MultiControlMirror);  // a third point
  ASSERT_EQ(mEditor->History().size(), 3);

  // Each step sets every member to its entry of the point.
  auto atPoint = [this](int point) {
    for (int i = 0; i < 3; ++i)
      if (!(Member(i)->TakeSnapshot() == mEditor->History().at(point).at(i).mSnapshot)) return false;
    return true;
  };
  QSignalSpy mode(mEditor.get(), &cCompMultiControl::modeChanged);
  mEditor->undo();
  // The mode belongs to the point too: stepping back from the Mirror point restores Relative and
  // signals it once.
  EXPECT_EQ(mEditor->mode(), M::MultiControlRelative);
  EXPECT_EQ(mode.count(), 1);
  EXPECT_TRUE(atPoint(1));
  mEditor->undo();
  EXPECT_EQ(mEditor->HistoryIndex(), 0);
  EXPECT_TRUE(atPoint(0));
  EXPECT_FLOAT_EQ(Member(0)->thresholdDriver()->value(), start);
  mEditor->undo();  // at the start: nothing
  EXPECT_EQ(mEditor->HistoryIndex(), 0);
  mEditor->redo();
  EXPECT_TRUE(atPoint(1));
  EXPECT_TRUE(mEditor->canRedo());

  // A new change after undo drops the redo tail.
  Member(0)->gainDriver()->setValue(0.2f);
  mEditor->requestHistoryPoint();
  // The undone Mirror point is dropped and the new one takes its place: points 0 and 1 stay, the
  // new one is index 2, so the size is 3 again.
  EXPECT_EQ(mEditor->History().size(), 3);
  EXPECT_EQ(mEditor->HistoryIndex(), 2);
  EXPECT_FALSE(mEditor->canRedo());
  mEditor->redo();
  EXPECT_EQ(mEditor->HistoryIndex(), 2);
}

TEST_F(CompMultiControlTest, MembershipKeepsExclusionsAndPicksThePrimary) {
  mEditor->requestOpenForInput(Input(0, 0), true, true);
  // Created after opening, so it counts only what the two requests below emit, which must be
  // nothing.
  QSignalSpy members(mEditor.get(), &cCompMultiControl::membersChanged);
  EXPECT_TRUE(mEditor->addOrRemoveInput(Input(0, 0)));  // the only member stays
  EXPECT_TRUE(mEditor->makeOnlyMemberAsInput(Input(0, 0)));
  EXPECT_EQ(members.count(), 0);
  mEditor->addOrRemoveInput(Input(0, 1));
  mEditor->addOrRemoveInput(Input(1, 4));
  mEditor->setMemberExclusion(Member(2), true);
  // Removing the primary: the first remaining member takes over; copies keep exclusion.
  EXPECT_FALSE(mEditor->addOrRemoveInput(Input(0, 0)));
  ASSERT_EQ(mEditor->Members().size(), 2);
  EXPECT_EQ(mEditor->primary(), Member(0));
  // Channel index 1 was the second member. The excluded input of unit 2 moves up with it, from
  // index 2 to index 1.
  EXPECT_EQ(Member(0)->Channel(), 1);
  EXPECT_TRUE(Member(1)->isExcluded());
  // The current point is cut to the remaining members as well, so its entries still match them one
  // to one.
  EXPECT_EQ(mEditor->History().at(mEditor->HistoryIndex()).size(), 2);

  EXPECT_FALSE(mEditor->makeOnlyMemberAsZone(Zone(1, 2)));
  ASSERT_EQ(mEditor->Members().size(), 1);
  // Replacing all members starts a new history, so undo cannot lead back to points of the old
  // ones.
  EXPECT_EQ(mEditor->History().size(), 1);
  EXPECT_TRUE(mEditor->makeOnlyMemberAsZone(Zone(1, 2)));

  // Nothing chosen in the popup, or only units that are not connected: no member left.
  mEditor->multiGridItemsChosen(0, {});
  EXPECT_EQ(mEditor->primary(), nullptr);
  EXPECT_TRUE(mEditor->members().isEmpty());
  mEditor->requestOpenForInput(Input(0, 0), true, true);
  QVariantMap notConnected;
  notConnected.insert(QStringLiteral("resultObject"), QVariant::fromValue<QObject*>(mUnits[1]));
  // Index 0 and kind 0 name an existing input, so it is the unit's missing connection that rules
  // the entry out, not its values.
  notConnected.insert(QStringLiteral("params"), QVariantList{0, 0});
  mEditor->multiGridItemsChosen(0, {notConnected});
  EXPECT_TRUE(mEditor->members().isEmpty());
}

// A member made primary starts from the snapshot it was built with, not the values that
// reached it since: its first change carries those over too.
TEST_F(CompMultiControlTest, NewPrimaryStartsFromItsConstructedSnapshot) {
  OpenThree();
  for (int i = 0; i < 3; ++i) Member(i)->thresholdDriver()->setValue(0.4f);
  // Read before the primary's next move, because the expected result below depends on the value
  // member 1 was built with.
  const float built = Member(1)->LastSnapshot().mThreshold;
  Member(0)->thresholdDriver()->setValue(0.45f);
  EXPECT_FLOAT_EQ(Member(1)->thresholdDriver()->value(), 0.45f);
  // Hands over the role but leaves the order: the old primary is still Member(0).
  mEditor->changePrimaryTo(Member(1));
  EXPECT_FALSE(Member(0)->isPrimary());
  EXPECT_TRUE(Member(1)->isPrimary());
  // Any real change of gain will do; it makes the editor compare member 1 with its old snapshot,
  // threshold included.
  Member(1)->gainDriver()->setValue(Member(1)->gainDriver()->value() < 0.5f ? 0.9f : 0.1f);
  // With a built threshold of 0.30, the overdue change is 0.45 - 0.30 = 0.15, so the old primary
  // goes from 0.45 to 0.60. The clamp covers built values that would push it out of range.
  EXPECT_NEAR(Member(0)->thresholdDriver()->value(), std::clamp(0.45f + (0.45f - built), 0.0f, 1.0f), 1e-5);
}

TEST_F(CompMultiControlTest, RatioFromADragOnTheMembersOwnDriver) {
  OpenThree();
  struct sCase {
    float deltaY, deltaX;
    int index;
  };
  // A drag with no sideways part, or with equal parts, gives index 0. The sideways case comes
  // last, so its 40 has to be a real change from the 0 before it.
  const sCase CASES[] = {{5.0f, 0.0f, 0}, {-3.0f, 0.0f, 0}, {4.0f, 4.0f, 0}, {0.0f, 9.0f, 40}};
  for (const sCase& c : CASES) {
    Member(2)->setRatio(c.deltaY, c.deltaX);
    EXPECT_EQ(Member(2)->ratioDriver()->valueUWORD(), c.index) << c.deltaY << "/" << c.deltaX;
  }
  // On the primary it is a change like any other.
  mEditor->setMode(M::MultiControlAbsolute);
  Member(0)->setRatio(0.0f, 9.0f);
  // Member 1 was not dragged itself, so its 40 has come over from the primary.
  EXPECT_EQ(Member(1)->ratioDriver()->valueUWORD(), 40);
}

}  // namespace
