// The protocol version object and its client, and the meter describer base, on the real
// router with probes.
#include <gtest/gtest.h>

#include <QString>
#include <memory>

#include "CustomController/ConfigManagerVersion.h"
#include "CustomController/MeteringDescriberBase.h"
#include "Support/TestRouter.h"

using namespace CustomController;

namespace {

// Exercises the version exchange and the meter descriptions by sending messages through the test
// router. MakeClient and Check drive one client through a complete seek, against either the real
// version object or a recording object that plays a scripted answer. Objects are built and called
// under cSyscallLocker in short scopes, and the lock is released before Drain lets the messages
// flow.
class ManagerVersionTest : public cRouterFixture {
protected:
  tOwned<cConfigManagerVersionClient> MakeClient() {
    cSyscallLocker lock;
    return tOwned<cConfigManagerVersionClient>(new cConfigManagerVersionClient("Authenticator_ManagerVersionSeek"));
  }
  // Runs a check of the local unit; the signal must come exactly once.
  void Check(cConfigManagerVersionClient& client) {
    int completions = 0;
    // The lambda refers to the local counter, so the client must not signal again after Check
    // returns; the tests check each client once.
    QObject::connect(&client, &cConfigManagerVersionClient::VersionCheckCompleteSignal, [&completions] { ++completions; });
    {
      cSyscallLocker lock;
      client.StartSeek(QString());
    }
    // Starting the seek must not complete it at once: the answer comes only with the messages
    // delivered below.
    EXPECT_FALSE(client.IsComplete());
    // The exchange may need several rounds of messages; the limit turns a missing completion into
    // a failure instead of an endless loop.
    for (int i = 0; i < 20 && !client.IsComplete(); ++i) Drain();
    EXPECT_TRUE(client.IsComplete());
    EXPECT_FALSE(client.IsAwaitingReply());
    EXPECT_EQ(completions, 1);
  }
};

}  // namespace

TEST_F(ManagerVersionTest, VersionObjectAnswersAnyRequest) {
  tOwned<cConfigManagerVersion> version;
  {
    cSyscallLocker lock;
    version.reset(new cConfigManagerVersion(MANAGER_VERSION_OBJECT_NAME));
  }
  // An empty payload and seven stray bytes get the same reply, so the request's content is
  // ignored.
  for (const tBytes& payload : {tBytes{}, tBytes{1, 2, 3, 4, 5, 6, 7}}) {
    const sRecordedMessage reply = Request(version.get(), M_GET_MANAGER_VERSION, payload);
    EXPECT_EQ(reply.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
    // The first two bytes are the manager version, high byte first (0x0001 is 1); the other three
    // are the minimum client version 1.3.0.
    EXPECT_EQ(reply.mPayload, (tBytes{0x00, 0x01, 0x01, 0x03, 0x00}));
  }
}

TEST_F(ManagerVersionTest, ClientReadsTheVersionOrFallsBackToTheDefault) {
  {
    // This scope destroys the real object before the cases below register their own under the same
    // name.
    tOwned<cConfigManagerVersion> version;
    {
      cSyscallLocker lock;
      version.reset(new cConfigManagerVersion(MANAGER_VERSION_OBJECT_NAME));
    }
    tOwned<cConfigManagerVersionClient> client = MakeClient();
    Check(*client);
    EXPECT_EQ(client->ManagerVersion(), 1);
    EXPECT_EQ(client->ClientAppMinVersion(), (tAppVersion{1, 3, 0}));
  }
  // Another manager's answer, a failure, a short reply and no object at all.
  const struct {
    // Only a complete successful reply is used: 00 02 02 01 07 gives version 2 and minimum 2.1.7.
    // The short reply already holds a full version number, yet the result is -1 and 1.3.0, as for
    // a failure. With no object, the method and payload columns are unused.
    const char* label;
    bool exists;
    VX_NET_DATA_SCALE method;
    tBytes payload;
    int version;
    tAppVersion minimum;
  } cases[] = {
      {"newer", true, M_REPLY_OK, {0x00, 0x02, 0x02, 0x01, 0x07}, 2, {2, 1, 7}},
      {"failure", true, M_REPLY_FAIL, {}, -1, {1, 3, 0}},
      {"short", true, M_REPLY_OK, {0x00, 0x02, 0x02}, -1, {1, 3, 0}},
      {"missing", false, 0, {}, -1, {1, 3, 0}},
  };
  for (const auto& c : cases) {
    // The recording object is given a pointer to the hooks, so they are declared first and outlive
    // it.
    sObjectHooks hooks;
    hooks.mOnMessage = [&c](cRecordingObject& self, cVIDurMessage& request) {
      if (request.mMethod == M_GET_MANAGER_VERSION)
        self.Reply(request, c.method, c.payload.data(), VX_NET_DATA_SCALE(c.payload.size()));
    };
    std::unique_ptr<cRecordingObject> answerer;
    if (c.exists) answerer.reset(new cRecordingObject(MANAGER_VERSION_OBJECT_NAME, 0, false, false, nullptr, &hooks));
    tOwned<cConfigManagerVersionClient> client = MakeClient();
    // Seeds values that no case expects, so a fallback has to be written by the check and cannot
    // be a leftover.
    client->SetData(7, {9, 9, 9});
    Check(*client);
    EXPECT_EQ(client->ManagerVersion(), c.version) << c.label;
    EXPECT_EQ(client->ClientAppMinVersion(), c.minimum) << c.label;
  }
}

// Each description has its own method number, counted up from METHOD_FIRST_DESCRIPTION in the
// order of adding.
TEST_F(ManagerVersionTest, MeterDescriberPublishesItsDescriptions) {
  tOwned<cMeteringDescriberBase> describer;
  {
    cSyscallLocker lock;
    describer.reset(new cMeteringDescriberBase("Describer", 3, 2));
  }
  const VX_NET_DATA_SCALE count = cMeteringDescriberBase::METHOD_METER_COUNT;
  const VX_NET_DATA_SCALE first = cMeteringDescriberBase::METHOD_FIRST_DESCRIPTION;
  Subscribe(describer.get(), first + 1);
  {
    cSyscallLocker lock;
    describer->AddMeterDescription({"InputLevel", 0x12345678, 64, 0, false, 3, 2});
    describer->AddMeterDescription({"GR", 4097, 8, 0, true, 1, 0});
    describer->MeterDescriptionsChanged();
  }
  Drain();
  // The name ends with a zero byte, then the id follows in four bytes, high byte first: 4097 is
  // 0x1001, so 00 00 10 01. The remaining fields take one byte each, with true as 1.
  const tBytes gr = {'G', 'R', 0, 0x00, 0x00, 0x10, 0x01, 8, 0, 1, 1, 0};
  // Two descriptions were added, but this subscriber asked only for the second and gets a single
  // message.
  ASSERT_EQ(Received(first + 1).size(), 1u);
  EXPECT_EQ(Received(first + 1)[0].mPayload, gr);

  EXPECT_EQ(SyncValue(describer.get(), count), (tBytes{0x00, 0x02}));
  EXPECT_EQ(SyncValue(describer.get(), first),
            (tBytes{'I', 'n', 'p', 'u', 't', 'L', 'e', 'v', 'e', 'l', 0, 0x12, 0x34, 0x56, 0x78, 64, 0, 0, 3, 2}));
  // One past the last description: nothing.
  EXPECT_TRUE(SyncValue(describer.get(), first + 2).empty());

  // A write only makes the describer publish the present value to the other subscribers.
  Subscribe(describer.get(), first + 1, Other());
  Send(describer.get(), first + 1, {1, 2, 3});
  ASSERT_EQ(Other()->Received(first + 1).size(), 1u);
  EXPECT_EQ(Other()->Received(first + 1)[0].mPayload, gr);
  // The writer is subscribed too but gets no echo; its one message is still the earlier one.
  EXPECT_EQ(Received(first + 1).size(), 1u);
}
