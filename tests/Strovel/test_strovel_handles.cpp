// The handle family on a hub against an object standing for the unit: a set stays pending
// until the unit has taken it and shows what the unit holds then, a set is clamped to the
// handle's range before it leaves, an inert handle shows its default and ignores sets, and
// letting go of the hub's owner takes it off the network with its handles.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <memory>

#include "ContinuousHandle.h"
#include "IntegerHandle.h"
#include "MeterHandle.h"
#include "MultiValueHandle.h"
#include "OwnedLater.h"
#include "ParamHub.h"
#include "StringHandle.h"
#include "Support/TestRouter.h"
#include "SwitchHandle.h"

namespace {

const int N = 8;
const VX_NET_DATA_SCALE P = PARAMETER_BASE;
const UWORD UNIT_LIMIT = 0x6000;

class HandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unit object keeps a word below its own limit and tells the sender when it
    // took less than was sent, as an owner that confirms does.
    mHooks.mOnMessage = [](cRecordingObject& unit, cVIDurMessage& message) {
      if (message.mMethod < P || message.GetLength() != 2) return;
      if (message.GetDataBufferUWORD(0) > UNIT_LIMIT)
        unit.SendUWORD(message.mConnectionId, message.mSource, message.mMethod, UNIT_LIMIT);
    };
    cSyscallLocker lock;
    mUnit.reset(new cRecordingObject("Unit Object", N, false, false, nullptr, &mHooks));
    mHub.reset(new cParamHub("Hub", nullptr, N));
  }
  void TearDown() override {
    mHub.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mUnit.reset();
  }
  // The unit object hears the hub's parameter i, as a link makes it.
  void Hear(int i) {
    cSyscallLocker lock;
    mHub->AddObjectToInformList(LOCAL_CONNECTION_ID, mUnit->GetHandle(), P + VX_NET_DATA_SCALE(i),
                                P + VX_NET_DATA_SCALE(i), 0, 0, false);
  }
  // GUI events and router deliveries until both are quiet.
  void Settle() {
    for (int k = 0; k < 4; ++k) {
      QCoreApplication::processEvents();
      Drain();
    }
  }
  std::vector<sRecordedMessage> Sent(int i) { return mUnit->Received(P + VX_NET_DATA_SCALE(i)); }

  cTestRouter mRouter{true};
  sObjectHooks mHooks;
  std::unique_ptr<cRecordingObject> mUnit;
  tOwnedLater<cParamHub> mHub;
};

TEST_F(HandleTest, ASetIsPendingUntilTheUnitHasTakenIt) {
  cContinuousHandle* level = mHub->CCDriverForParam(P + 1, 0, 0x8000, false);
  Hear(1);
  QSignalSpy pending(level, &cParamHandle::pendingChanged);
  level->set(0x4000);
  EXPECT_TRUE(level->pending());
  EXPECT_EQ(level->word(), 0x4000) << "the set value shows while it is on its way";
  Settle();
  EXPECT_TRUE(level->pending()) << "no tick, nothing sent, nothing taken";
  EXPECT_TRUE(Sent(1).empty());

  RouterTick();  // the hub sends on its own tick, then asks behind it
  ASSERT_EQ(Sent(1).size(), 1u);
  EXPECT_EQ(Sent(1)[0].mPayload, (tBytes{0x40, 0x00}));
  Settle();
  EXPECT_FALSE(level->pending());
  EXPECT_EQ(level->word(), 0x4000);
  EXPECT_EQ(level->ConfirmedWord(), 0x4000) << "taken as sent: no answer came back";
  EXPECT_EQ(pending.count(), 2);
}

TEST_F(HandleTest, AValueTheUnitTookInsteadReplacesTheSetOne) {
  cContinuousHandle* level = mHub->CCDriverForParam(P + 2, 0, 0x8000, false);
  Hear(2);
  level->set(0x7000);  // within the PC's range, above what the unit takes
  RouterTick();
  Settle();
  EXPECT_FALSE(level->pending());
  EXPECT_EQ(level->word(), UNIT_LIMIT);
  EXPECT_EQ(Sent(2).size(), 1u) << "the unit's value is not sent back";
}

TEST_F(HandleTest, OnlyTheLastOfSeveralSetsInFlightEndsThePending) {
  cContinuousHandle* level = mHub->CCDriverForParam(P + 3, 0, 0x8000, false);
  Hear(3);
  level->set(0x1000);
  RouterTick();  // the first set leaves; its answer is not yet in
  level->set(0x2000);
  QCoreApplication::processEvents();
  Drain();
  QCoreApplication::processEvents();
  EXPECT_TRUE(level->pending()) << "the first set's answer does not end the second";
  EXPECT_EQ(level->word(), 0x2000);
  RouterTick();
  Settle();
  EXPECT_FALSE(level->pending());
  EXPECT_EQ(level->word(), 0x2000);
  ASSERT_EQ(Sent(3).size(), 2u);
  EXPECT_EQ(Sent(3)[1].mPayload, (tBytes{0x20, 0x00}));
}

TEST_F(HandleTest, AValueFromTheUnitBeforeTheSetLeftDoesNotReplaceIt) {
  cContinuousHandle* level = mHub->CCDriverForParam(P + 4, 0, 0x8000, false);
  Hear(4);
  level->set(0x3000);
  mRouter.Send(mHub.get(), P + 4, {0x01, 0x00}, mUnit.get());  // another client's change, earlier
  Settle();
  EXPECT_EQ(level->word(), 0x3000) << "a pending set keeps showing";
  RouterTick();
  Settle();
  EXPECT_FALSE(level->pending());
  EXPECT_EQ(level->word(), 0x3000) << "the unit took this set after the other client's";
}

// Each domain clamps to its row's range before the value leaves.
TEST_F(HandleTest, SetsAreClampedBeforeTheyLeave) {
  auto* fader = static_cast<cContinuousHandle*>(
      mHub->HandleForRow(sHandleRow::Continuous(P + 0, 0x2000, 0x5000, false)));
  auto* choice = static_cast<cIntegerHandle*>(mHub->HandleForRow(sHandleRow::Integer(P + 1, 0, 255)));
  auto* step = mHub->SWORDDriverForParam(P + 2, -10, 10);
  auto* name = new cStringHandle(mHub.get(), mHub.get(), 3, sHandleRow::String(P + 3, 4));
  auto* flags = new cMultiValueHandle(mHub.get(), mHub.get(), 4, sHandleRow::MultiValue(P + 4, false, 1, 3, true));
  for (int i = 0; i < 5; ++i) Hear(i);
  fader->set(0x7000);
  choice->set(300);
  step->set(-50);
  name->set(QStringLiteral("Lectern"));
  flags->set({1, 300, -4, 9});
  EXPECT_EQ(fader->word(), 0x5000);
  EXPECT_EQ(choice->value(), 255);
  EXPECT_EQ(step->valueSWORD(), -10);
  EXPECT_EQ(name->value(), QStringLiteral("Lect"));
  EXPECT_EQ(flags->value(), (QList<int>{1, 255, 0}));
  EXPECT_EQ(name->PendingBytes(), QByteArray("Lect", 5));
  EXPECT_EQ(flags->PendingBytes(), QByteArray("\x01\xFF\x00", 3));
  RouterTick();
  const std::vector<tBytes> expected = {{0x50, 0x00}, {255}, {0xFF, 0xF6}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(Sent(i).size(), 1u);
    EXPECT_EQ(Sent(i)[0].mPayload, expected[size_t(i)]);
  }
}

TEST_F(HandleTest, InertHandlesShowTheirDefaultAndIgnoreSets) {
  const sHandleRow rows[] = {sHandleRow::Switch(P, false, true), sHandleRow::Integer(P, 0, 7, 5),
                             sHandleRow::Continuous(P, 0x100, 0x900, false), sHandleRow::String(P, 16),
                             sHandleRow::MultiValue(P, false, 1, 2, true), sHandleRow::Meter(P, -12288, 0)};
  const char* const shown[] = {"On", "5", "256", "", "0 0", "Off"};
  QObject owner;
  for (size_t k = 0; k < sizeof(rows) / sizeof(rows[0]); ++k) {
    SCOPED_TRACE(k);
    cParamHandle* handle = cParamHandle::NewInert(rows[k], &owner);
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(handle->valid());
    EXPECT_EQ(handle->text(), QString::fromLatin1(shown[k]));
    QSignalSpy changed(handle, &cParamHandle::valueChanged);
    if (auto* h = qobject_cast<cSwitchHandle*>(handle)) h->set(false);
    if (auto* h = qobject_cast<cIntegerHandle*>(handle)) h->set(3);
    if (auto* h = qobject_cast<cContinuousHandle*>(handle)) h->setFraction(0.5f);
    if (auto* h = qobject_cast<cStringHandle*>(handle)) h->set(QStringLiteral("Name"));
    if (auto* h = qobject_cast<cMultiValueHandle*>(handle)) h->set({4, 5});
    if (auto* h = qobject_cast<cMeterHandle*>(handle)) h->set(0.5f);
    EXPECT_EQ(handle->text(), QString::fromLatin1(shown[k]));
    EXPECT_FALSE(handle->pending());
    EXPECT_EQ(changed.count(), 0);
  }
}

TEST_F(HandleTest, LettingGoOfTheHubTakesItOffTheNetworkWithItsHandles) {
  cContinuousHandle* level = mHub->CCDriverForParam(P + 5, 0, 0x8000, false);
  QPointer<cParamHub> hub(mHub.get());
  QPointer<cContinuousHandle> handle(level);
  Hear(5);
  level->set(0x2222);
  mHub.reset();
  EXPECT_FALSE(Exists("Hub")) << "off the network as soon as the owner lets go";
  EXPECT_FALSE(hub.isNull()) << "deleted by the event loop";
  RouterTick();
  EXPECT_TRUE(Sent(5).empty()) << "a pending set of a released hub never leaves";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(hub.isNull());
  EXPECT_TRUE(handle.isNull());
}

}  // namespace
