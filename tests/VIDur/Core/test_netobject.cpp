// Network object: inform lists, delete lists, informing and the generic methods.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "Support/FakeNetwork.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

namespace {

// Exercises publishing and subscribing between network objects that share one router. A subscriber
// is entered in a publisher's inform list, and the publisher is noted with a count in the
// subscriber's delete list, which lets either side be cleaned up later. Direct calls change an
// object's lists at once, whereas posted messages take effect when Drain delivers them, so tests
// post, drain and then inspect. Helpers build the request payloads byte by byte in two layouts, a
// fake network records what goes to other connections, and a trace capture holds the diagnostics.
class NetObjectTest : public cRouterFixture {};

// The narrow layout has four 16-bit fields, high byte first, and two flag bytes, 10 bytes in all.
// Handle 0x1234 becomes 12 34; handles or methods above 0xFFFF do not fit.
std::vector<UBYTE> AddRequestV1(UWORD connection, UWORD handle, UWORD method, UWORD sourceMethod, UBYTE datagram,
                                UBYTE sync) {
  return {UBYTE(connection >> 8), UBYTE(connection), UBYTE(handle >> 8), UBYTE(handle), UBYTE(method >> 8),
          UBYTE(method),         UBYTE(sourceMethod >> 8), UBYTE(sourceMethod), datagram, sync};
}

// Appends the high byte first: 0x12345 becomes 00 01 23 45. The shift has to be signed, since the
// loop ends when it drops from 0 to -8.
void PutULONG(std::vector<UBYTE>& out, ULONG v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(UBYTE(v >> shift));
}

// In the wide layout the connection stays at 16 bits while handle and both methods take 32, so a
// request is 2 + 12 + 2 = 16 bytes.
std::vector<UBYTE> AddRequestV2(UWORD connection, ULONG handle, ULONG method, ULONG sourceMethod, UBYTE datagram,
                                UBYTE sync) {
  std::vector<UBYTE> p{UBYTE(connection >> 8), UBYTE(connection)};
  PutULONG(p, handle);
  PutULONG(p, method);
  PutULONG(p, sourceMethod);
  p.push_back(datagram);
  p.push_back(sync);
  return p;
}

// Remove requests are add requests without the two flag bytes.
std::vector<UBYTE> WithoutFlags(std::vector<UBYTE> p) {
  // Shortens 16 bytes to 14 and 10 to 8. The input must hold at least two bytes, or the unsigned
  // subtraction wraps to a huge size.
  p.resize(p.size() - 2);
  return p;
}

// Takes a parameter index, not a method number: method 4096 is index 0 and 4098 is index 2. The
// entries are copied in list order, but their mNext pointers still refer to the live list and must
// not be followed once it changes.
std::vector<sInformListEntry> Entries(const cNetObject& object, VX_NET_DATA_SCALE parameter) {
  std::vector<sInformListEntry> out;
  for (const sInformListEntry* e = object.GetInformList(parameter); e; e = e->mNext) out.push_back(*e);
  return out;
}

// Records sync requests instead of answering them.
class cSyncObject : public cRecordingObject {
public:
  using cRecordingObject::cRecordingObject;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override {
    mSyncs.push_back({connectionId, handle, method, sourceMethod});
  }
  // The members follow the argument order of UpdateNewObject, because records are built there by
  // position.
  struct sSync {
    UWORD mConnectionId;
    VX_NET_DATA_SCALE mHandle, mMethod, mSourceMethod;
  };
  std::vector<sSync> mSyncs;

  // Builds its change in its own inform message, as subclasses do.
  void ChangeFromOwnMessage(UWORD connectionId, VX_NET_DATA_SCALE source, VX_NET_DATA_SCALE method) {
    // InformOtherObjects receives the object's own mInformMessage here, so it must cope with its
    // argument and the object's buffer being the same message. The source names the subscriber
    // that made the change and should not hear it again.
    mInformMessage.mConnectionId = connectionId;
    mInformMessage.mSource = source;
    mInformMessage.mDestination = GetHandle();
    mInformMessage.mMethod = method;
    // The length must be set before the byte is written, so that offset 0 lies inside the payload.
    mInformMessage.SetLength(1);
    mInformMessage.SetDataBufferUBYTE(42, 0);
    InformOtherObjects(mInformMessage);
  }
};

// ---------------------------------------------------------------------------
// Subscribing

TEST_F(NetObjectTest, SameSubscriberTwiceKeepsOneEntryAndOneDeleteListNotice) {
  cSyncObject publisher("Publisher", 2);
  cRecordingObject subscriber("Subscriber");
  // The arguments are connection, subscriber handle, the method the subscriber wants to receive,
  // the publisher's source method, datagram flag, sync flag, and whether to put the publisher on
  // the subscriber's delete list.
  EXPECT_TRUE(publisher.AddObjectToInformList(0, subscriber.GetHandle(), 4100, 4097, 0, 1, true));
  EXPECT_FALSE(publisher.AddObjectToInformList(0, subscriber.GetHandle(), 4100, 4097, 0, 1, true));
  // The same subscriber under another method is a second entry.
  EXPECT_TRUE(publisher.AddObjectToInformList(0, subscriber.GetHandle(), 4101, 4097, 0, 0, false));
  EXPECT_EQ(publisher.GetNumberOfInformListItems(4097), 2u);
  EXPECT_EQ(publisher.GetNumberOfInformListItems(4096), 0u);
  // Two calls asked for a sync, but the duplicate was refused before it could cause a second one.
  ASSERT_EQ(publisher.mSyncs.size(), 1u);
  EXPECT_EQ(publisher.mSyncs[0].mHandle, subscriber.GetHandle());
  EXPECT_EQ(publisher.mSyncs[0].mMethod, 4100u);
  EXPECT_EQ(publisher.mSyncs[0].mSourceMethod, 4097u);
  // The one waiting message is the delete list notice of the first call. The duplicate sends none,
  // and the entry for 4101 was added with that option off.
  EXPECT_EQ(gRegistryRouter->GetNumberOfMessagesInBuffer(), 1u);
  Drain();
  EXPECT_EQ(subscriber.GetDeleteListRefCount(0, publisher.GetHandle()), 1u);
}

TEST_F(NetObjectTest, DeleteListCountFollowsSubscriptionsByMessage) {
  cRecordingObject publisher("Publisher", 2);
  cRecordingObject subscriber("Subscriber", 1);
  const VX_NET_DATA_SCALE p = publisher.GetHandle();
  const VX_NET_DATA_SCALE s = subscriber.GetHandle();
  Post(MakeMessage(0, p, s, M_OBJECT_ADD_TO_INFORM_LIST, AddRequestV2(0, s, 4096, 4096, 0, 0)));
  Post(MakeMessage(0, p, s, M_OBJECT_ADD_TO_INFORM_LIST, AddRequestV2(0, s, 4096, 4097, 0, 0)));
  Drain();
  // The count rises once per subscription, so two parameters of one publisher give 2.
  EXPECT_EQ(subscriber.GetDeleteListRefCount(0, p), 2u);
  Post(MakeMessage(0, p, s, M_OBJECT_REMOVE_FROM_INFORM_LIST, WithoutFlags(AddRequestV2(0, s, 4096, 4096, 0, 0))));
  Drain();
  EXPECT_EQ(subscriber.GetDeleteListRefCount(0, p), 1u);
  EXPECT_EQ(publisher.GetNumberOfInformListItems(4096), 0u);
  EXPECT_EQ(publisher.GetNumberOfInformListItems(4097), 1u);
  // Removing a subscription that does not exist changes nothing.
  Post(MakeMessage(0, p, s, M_OBJECT_REMOVE_FROM_INFORM_LIST, WithoutFlags(AddRequestV2(0, s, 4096, 4096, 0, 0))));
  Drain();
  // Had the unmatched removal sent a notice, the count would now be 0 while the subscription to
  // 4097 still stands.
  EXPECT_EQ(subscriber.GetDeleteListRefCount(0, p), 1u);
  Post(MakeMessage(0, p, s, M_OBJECT_REMOVE_FROM_INFORM_LIST, WithoutFlags(AddRequestV2(0, s, 4096, 4097, 0, 0))));
  Drain();
  EXPECT_EQ(subscriber.GetDeleteListRefCount(0, p), 0u);
}

TEST_F(NetObjectTest, RequestFieldsAreDecodedInBothForms) {
  cFakeNetwork network;
  // The flag selects the request form a connection uses: false for the narrow V1 layout, true for
  // the wide V2 one.
  network.AddConnection(3, false);
  network.AddConnection(4, true);
  cRecordingObject publisher("Publisher", 3);
  Post(MakeMessage(3, publisher.GetHandle(), 0x1234, M_OBJECT_ADD_TO_INFORM_LIST,
                   AddRequestV1(3, 0x1234, 0x1005, 0x1002, 1, 0)));
  Post(MakeMessage(4, publisher.GetHandle(), 0x12345, M_OBJECT_ADD_TO_INFORM_LIST,
                   AddRequestV2(4, 0x12345, 0x10006, 0x1002, 0, 0)));
  Drain();
  // Source method 0x1002 is index 0x1002 - 0x1000 = 2, the last one valid for a publisher with
  // three parameters.
  std::vector<sInformListEntry> list = Entries(publisher, 2);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].mConnectionId, 4);  // newest first
  // This handle and the method 0x10006 both need more than 16 bits, so decoding them as narrow
  // fields would lose the leading digit.
  EXPECT_EQ(list[0].mHandle, 0x12345u);
  EXPECT_EQ(list[0].mMethod, 0x10006u);
  EXPECT_EQ(list[0].mDatagram, 0);
  EXPECT_EQ(list[1].mConnectionId, 3);
  EXPECT_EQ(list[1].mHandle, 0x1234u);
  EXPECT_EQ(list[1].mMethod, 0x1005u);
  EXPECT_EQ(list[1].mDatagram, 1);
  // Each subscriber is told over its connection to put the publisher on its delete list.
  ASSERT_EQ(network.mSent.size(), 2u);
  EXPECT_EQ(network.mSent[0].mConnectionId, 3);
  EXPECT_EQ(network.mSent[0].mDestination, 0x1234u);
  EXPECT_EQ(network.mSent[0].mSource, publisher.GetHandle());
  EXPECT_EQ(network.mSent[0].mMethod, VX_NET_DATA_SCALE(M_OBJECT_ADD_TO_DELETE_LIST));
  // No payload is needed, since the header already names the publisher as source and the
  // subscriber as destination.
  EXPECT_TRUE(network.mSent[0].mPayload.empty());
  EXPECT_EQ(network.mSent[1].mDestination, 0x12345u);
}

TEST_F(NetObjectTest, RequestOfTheWrongLengthIsDroppedBeforeAnythingIsRead) {
  cFakeNetwork network;
  network.AddConnection(3, true);
  cRecordingObject publisher("Publisher", 2);
  const std::vector<UBYTE> add = AddRequestV2(3, 40, 4096, 4096, 0, 0);
  // The valid lengths 10 and 16 are left out, while their neighbours 9, 11, 15 and 17 are tried.
  for (size_t length : {0, 1, 2, 9, 11, 12, 15, 17}) {
    cTraceCapture capture;
    // The minimum keeps the end iterator inside the 16-byte request for length 17; the resize then
    // adds the missing byte as zero.
    std::vector<UBYTE> payload(add.begin(), add.begin() + std::min(length, add.size()));
    payload.resize(length, 0);
    Post(MakeMessage(3, publisher.GetHandle(), 40, M_OBJECT_ADD_TO_INFORM_LIST, payload));
    Drain();
    EXPECT_TRUE(capture.Contains("Invalid add to inform list message length: " + std::to_string(length))) << length;
  }
  // No connection lookup took place, so the length was rejected before the connection field was
  // used.
  EXPECT_EQ(network.mExistQueries, 0);
  EXPECT_EQ(publisher.GetNumberOfInformListItems(4096), 0u);

  // A wrong-length removal is ignored without a report.
  ASSERT_TRUE(publisher.AddObjectToInformList(3, 40, 4096, 4096, 0, 0, false));
  const std::vector<UBYTE> remove = WithoutFlags(add);
  // Without the flags the valid lengths are 8 and 14, so 7, 9, 13 and 15 are the neighbours tested
  // here.
  for (size_t length : {0, 1, 2, 7, 9, 12, 13, 15}) {
    cTraceCapture capture;
    std::vector<UBYTE> payload(remove.begin(), remove.begin() + std::min(length, remove.size()));
    payload.resize(length, 0);
    Post(MakeMessage(3, publisher.GetHandle(), 40, M_OBJECT_REMOVE_FROM_INFORM_LIST, payload));
    Drain();
    EXPECT_TRUE(capture.Lines().empty()) << length;
  }
  EXPECT_EQ(network.mExistQueries, 0);
  // The payloads start with the fields of this very subscription, so its survival shows that
  // partial data is not acted on.
  EXPECT_EQ(publisher.GetNumberOfInformListItems(4096), 1u);
  EXPECT_TRUE(network.mSent.empty());
}

TEST_F(NetObjectTest, RequestNamingAnUnknownConnectionIsIgnoredSilently) {
  cFakeNetwork network;
  network.AddConnection(3, true);
  cRecordingObject publisher("Publisher", 1);
  ASSERT_TRUE(publisher.AddObjectToInformList(7, 40, 4096, 4096, 0, 0, false));
  cTraceCapture capture;
  // Both messages arrive over the known connection 3, but their payloads name connections 8 and 7,
  // which the fake network does not have. The removal matches the entry added above in each field,
  // so the entry can survive only because the connection is refused.
  Post(MakeMessage(3, publisher.GetHandle(), 40, M_OBJECT_ADD_TO_INFORM_LIST, AddRequestV2(8, 41, 4096, 4096, 0, 0)));
  Post(MakeMessage(3, publisher.GetHandle(), 40, M_OBJECT_REMOVE_FROM_INFORM_LIST,
                   WithoutFlags(AddRequestV2(7, 40, 4096, 4096, 0, 0))));
  Drain();
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_EQ(publisher.GetNumberOfInformListItems(4096), 1u);
  EXPECT_TRUE(network.mSent.empty());
}

TEST_F(NetObjectTest, RequestPackagedForTheOtherVersionWorksWithOneDiagnostic) {
  cFakeNetwork network;
  network.AddConnection(3, true);
  network.AddConnection(4, false);
  cRecordingObject publisher("Pub", 1);
  // A null diagnostic means that the form matches the connection and nothing may be traced. The
  // local connection 0 counts as V2, so a narrow request on it is reported too.
  struct {
    UWORD connection;
    bool v2Payload;
    const char* addDiagnostic;
    const char* removeDiagnostic;
  } cases[] = {
      {3, false, "Object Pub - AddToInformList message is packaged as V1, but connection is V2",
       "Object Pub - RemoveFromInformList message is packaged as V1, but connection is V2"},
      {4, true, "Object Pub - AddToInformList message is packaged as V2, but connection is V1",
       "Object Pub - RemoveFromInformList message is packaged as V2, but connection is V1"},
      {0, false, "Object Pub - AddToInformList message is packaged as V1, but connection is V2",
       "Object Pub - RemoveFromInformList message is packaged as V1, but connection is V2"},
      {3, true, nullptr, nullptr},
      {4, false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // Handle 50 and method 4096 fit into 16 bits, so either layout can describe the same
    // subscription.
    std::vector<UBYTE> add = c.v2Payload ? AddRequestV2(c.connection, 50, 4096, 4096, 0, 0)
                                         : AddRequestV1(c.connection, 50, 4096, 4096, 0, 0);
    cTraceCapture capture;
    Post(MakeMessage(c.connection, publisher.GetHandle(), 50, M_OBJECT_ADD_TO_INFORM_LIST, add));
    Drain();
    EXPECT_EQ(publisher.GetNumberOfInformListItems(4096), 1u) << c.connection;
    if (c.addDiagnostic) {
      EXPECT_EQ(capture.Count(c.addDiagnostic), 1);
      EXPECT_EQ(capture.Lines().size(), 1u);
    } else {
      EXPECT_TRUE(capture.Lines().empty());
    }
    // Clearing lets the removal be checked for exactly one line of its own, without the one from
    // the add.
    capture.Clear();
    Post(MakeMessage(c.connection, publisher.GetHandle(), 50, M_OBJECT_REMOVE_FROM_INFORM_LIST, WithoutFlags(add)));
    Drain();
    EXPECT_EQ(publisher.GetNumberOfInformListItems(4096), 0u) << c.connection;
    if (c.removeDiagnostic) {
      EXPECT_EQ(capture.Count(c.removeDiagnostic), 1);
      EXPECT_EQ(capture.Lines().size(), 1u);
    } else {
      EXPECT_TRUE(capture.Lines().empty());
    }
  }
}

TEST_F(NetObjectTest, ParameterOutOfRangeIsRefusedAndTraced) {
  cRecordingObject publisher("Pub", 2);
  cTraceCapture capture;
  // 4098 - 4096 gives index 2, one past the last valid index of an object with two parameters.
  EXPECT_FALSE(publisher.AddObjectToInformList(1, 9, 0x1010, 4098, 1, 0, true));
  EXPECT_TRUE(capture.Contains("Add Parameter out of range Object Name: \"Pub\" Parameter: 2, mNumberOfParameters: 2"));
  EXPECT_TRUE(capture.Contains("ConnectionId: 1 \tHandle: 9 \tDestinationMethod: 0x1010 \tSourceMethod: 0x1002 "
                               "\tDatagramInform: 1 \tSync: 0 \tAddToDeleteList: True"));
  EXPECT_FALSE(publisher.AddObjectToInformList(0, 9, 0x1010, 300, 0, 0, false));  // not a parameter method
  EXPECT_TRUE(capture.Contains("AddToDeleteList: False"));
  // The removal trace shows the method and its index: 4101 - 4096 = 5. It prints the subscriber's
  // method in decimal, so 0x1010 appears as 4112.
  EXPECT_FALSE(publisher.RemoveObjectFromInformList(0, 9, 0x1010, 4101, true));
  EXPECT_TRUE(capture.Contains(
      "Remove Parameter out of range Object Name: \"Pub\" Parameter: 4101 Adjusted: 5, mNumberOfParameters: 2"));
  EXPECT_TRUE(capture.Contains("ConnectionId: 0, Handle: 9, Method: 4112"));
  EXPECT_EQ(publisher.GetNumberOfInformListItems(4098), 0u);
  EXPECT_TRUE(capture.Contains("Parameter out of range Object Name: \"Pub\" Parameter: 2"));
  // Two of the refused calls had the delete list option on, yet no notice may be queued for a
  // subscription that was not changed.
  EXPECT_EQ(gRegistryRouter->GetNumberOfMessagesInBuffer(), 0u);
}

// ---------------------------------------------------------------------------
// Informing

TEST_F(NetObjectTest, ChangeIsInformedNewestFirstAndNotEchoedToItsSender) {
  // One log shared by the three subscribers records the order of delivery between them, which
  // their separate lists of received messages could not show.
  std::vector<std::string> log;
  cSyncObject publisher("Publisher", 1);
  cRecordingObject s1("S1", 0, false, false, &log);
  cRecordingObject s2("S2", 0, false, false, &log);
  cRecordingObject s3("S3", 0, false, false, &log);
  publisher.AddObjectToInformList(0, s1.GetHandle(), 4200, 4096, 0, 0, false);
  publisher.AddObjectToInformList(0, s2.GetHandle(), 4201, 4096, 0, 0, false);
  publisher.AddObjectToInformList(0, s3.GetHandle(), 4202, 4096, 1, 0, false);  // datagram, local

  // The change names S2 as its source, which is what keeps S2 from being informed below.
  cVIDurMessage change = MakeMessage(0, publisher.GetHandle(), s2.GetHandle(), 4096, {7, 8});
  publisher.InformOtherObjects(change);
  Drain();
  // S3 subscribed last and comes first. Each message carries the method its subscriber registered,
  // 4202 or 4200, in place of the publisher's 4096.
  EXPECT_EQ(log, (std::vector<std::string>{"msg S3 4202", "msg S1 4200"}));
  ASSERT_EQ(s1.ReceivedCount(), 1u);
  EXPECT_EQ(s1.Received()[0].mSource, publisher.GetHandle());
  EXPECT_EQ(s1.Received()[0].mPayload, (std::vector<UBYTE>{7, 8}));
  EXPECT_EQ(change.mSource, s2.GetHandle());  // the caller's message is untouched

  // The same when the change is built in the object's own inform message.
  log.clear();
  publisher.ChangeFromOwnMessage(0, s1.GetHandle(), 4096);
  Drain();
  EXPECT_EQ(log, (std::vector<std::string>{"msg S3 4202", "msg S2 4201"}));

  // A message for a parameter nobody subscribed to, or no parameter at all, goes nowhere.
  log.clear();
  // The publisher has one parameter, so 4097 is index 1 and already out of range, while 300 lies
  // below the parameter methods altogether.
  publisher.InformOtherObjects(MakeMessage(0, publisher.GetHandle(), 0, 4097));
  publisher.InformOtherObjects(MakeMessage(0, publisher.GetHandle(), 0, 300));
  EXPECT_EQ(gRegistryRouter->GetNumberOfMessagesInBuffer(), 0u);
}

TEST_F(NetObjectTest, InformThisObjectAnswersOnlyTheAskerUnderEachOfItsMethods) {
  cRecordingObject publisher("Publisher", 1);
  cRecordingObject asker("Asker");
  cRecordingObject other("Other");
  publisher.AddObjectToInformList(0, asker.GetHandle(), 4200, 4096, 0, 0, false);
  publisher.AddObjectToInformList(0, other.GetHandle(), 4300, 4096, 0, 0, false);
  publisher.AddObjectToInformList(0, asker.GetHandle(), 4201, 4096, 0, 0, false);
  // The source selects who is answered here, the reverse of InformOtherObjects, where it is the
  // one left out.
  publisher.InformThisObject(MakeMessage(0, publisher.GetHandle(), asker.GetHandle(), 4096, {5}));
  Drain();
  EXPECT_EQ(other.ReceivedCount(), 0u);
  std::vector<sRecordedMessage> got = asker.Received();
  ASSERT_EQ(got.size(), 2u);
  // The asker holds two entries and gets one message for each, the later subscription 4201 first.
  EXPECT_EQ(got[0].mMethod, 4201u);
  EXPECT_EQ(got[1].mMethod, 4200u);
}

TEST_F(NetObjectTest, RemoteSubscribersAreInformedByStreamOrDatagram) {
  cFakeNetwork network;
  network.AddConnection(3, true);
  cRecordingObject publisher("Publisher", 1);
  publisher.AddObjectToInformList(3, 60, 4200, 4096, 0, 0, false);
  publisher.AddObjectToInformList(3, 61, 4201, 4096, 1, 0, false);
  publisher.InformOtherObjects(MakeMessage(0, publisher.GetHandle(), 0, 4096, {1}));
  // No Drain is needed, because messages for other connections reach the network during the call
  // and do not wait in the router's buffer.
  ASSERT_EQ(network.mSent.size(), 1u);
  EXPECT_EQ(network.mSent[0].mDestination, 60u);
  EXPECT_EQ(network.mSent[0].mMethod, 4200u);
  ASSERT_EQ(network.mDatagrams.size(), 1u);
  EXPECT_EQ(network.mDatagrams[0].mDestination, 61u);
  EXPECT_EQ(network.mDatagrams[0].mConnectionId, 3);
  EXPECT_EQ(network.mDatagrams[0].mSource, publisher.GetHandle());
}

// ---------------------------------------------------------------------------
// Going away

TEST_F(NetObjectTest, UnregisterTellsEveryObjectItSubscribedTo) {
  cRecordingObject p1("P1", 2);
  cRecordingObject p2("P2", 1);
  cRecordingObject keeper("Keeper");
  std::unique_ptr<cRecordingObject> subscriber(new cRecordingObject("Subscriber"));
  // The handle is saved because the object is gone by the time its entries are checked.
  const VX_NET_DATA_SCALE s = subscriber->GetHandle();
  p1.AddObjectToInformList(0, s, 4200, 4096, 0, 0, true);
  p1.AddObjectToInformList(0, s, 4201, 4097, 0, 0, true);
  p1.AddObjectToInformList(0, keeper.GetHandle(), 4200, 4097, 0, 0, true);
  p2.AddObjectToInformList(0, s, 4202, 4096, 0, 0, true);
  Drain();
  EXPECT_EQ(subscriber->GetDeleteListRefCount(0, p1.GetHandle()), 2u);
  EXPECT_EQ(subscriber->GetDeleteListRefCount(0, p2.GetHandle()), 1u);

  // The subscriber's delete list is what leads it to P1 and P2. Draining before the checks lets
  // the messages sent on its way out arrive.
  subscriber.reset();
  Drain();
  EXPECT_EQ(p1.GetNumberOfInformListItems(4096), 0u);
  EXPECT_EQ(p1.GetNumberOfInformListItems(4097), 1u);
  // The subscriber and the keeper shared this list, so the removal must pick its entry by handle
  // and not empty the list.
  EXPECT_EQ(Entries(p1, 1)[0].mHandle, keeper.GetHandle());
  EXPECT_EQ(p2.GetNumberOfInformListItems(4096), 0u);
  EXPECT_EQ(keeper.GetDeleteListRefCount(0, p1.GetHandle()), 1u);
}

TEST_F(NetObjectTest, EndedConnectionDropsOnlyItsEntries) {
  cFakeNetwork network;
  for (UWORD id : {3, 4}) network.AddConnection(id, true);
  cRecordingObject object("Object", 2);
  // Handle 10 appears on connections 3, 4 and 0, so the clean-up must go by connection; going by
  // handle would drop the wrong entries.
  object.AddObjectToInformList(3, 10, 4200, 4096, 0, 0, false);
  object.AddObjectToInformList(4, 10, 4200, 4096, 0, 0, false);
  object.AddObjectToInformList(0, 10, 4200, 4097, 0, 0, false);
  object.AddObjectToInformList(3, 11, 4201, 4097, 0, 0, false);
  cVIDurMessage fromThree = MakeMessage(3, object.GetHandle(), 20, M_OBJECT_ADD_TO_DELETE_LIST);
  cVIDurMessage fromFour = MakeMessage(4, object.GetHandle(), 20, M_OBJECT_ADD_TO_DELETE_LIST);
  // A delete list entry is identified by the message's connection and source. Source 20 on
  // connection 3 and source 20 on connection 4 are therefore two separate publishers.
  object.AddObjectToDeleteList(&fromThree, 1);
  object.AddObjectToDeleteList(&fromFour, 1);
  {
    // The inner scope holds the lock just for the termination call and releases it before the
    // lists are inspected.
    cSyscallLocker lock;
    gRegistryRouter->ConnectionTerminated(3, false);
  }
  ASSERT_EQ(Entries(object, 0).size(), 1u);
  EXPECT_EQ(Entries(object, 0)[0].mConnectionId, 4);
  ASSERT_EQ(Entries(object, 1).size(), 1u);
  EXPECT_EQ(Entries(object, 1)[0].mConnectionId, 0);
  EXPECT_EQ(object.GetDeleteListRefCount(3, 20), 0u);
  EXPECT_EQ(object.GetDeleteListRefCount(4, 20), 1u);
}

TEST_F(NetObjectTest, DestroyedWithoutUnregisterIsReportedAndLeavesTheRouter) {
  class cForgetful : public cNetObject {
  public:
    using cNetObject::cNetObject;
  };
  cTraceCapture capture;
  {
    cSyscallLocker lock;
    // The last two arguments enrol the object for ticks and tocks, so a stale enrolment would make
    // the tick posted below reach a deleted object.
    cForgetful* forgetful = new cForgetful("Forgetful", 1, true, true);
    delete forgetful;
  }
  EXPECT_TRUE(capture.Contains("This object (Forgetful) should have been unregistered by now"));
  EXPECT_EQ(gRegistryRouter->GetHandle("Forgetful"), INVALID_HANDLE);
  // Ticks no longer reach it.
  Post(MakeMessage(0, 0, 0, M_REG_TICK));
  Drain();
}

// An object owned through tOwned leaves the registry before its destructor runs, and so
// do the objects a driver owns when the driver goes through tOwned.
TEST_F(NetObjectTest, OwnerUnregistersBeforeTheDestructorRuns) {
  // The results live outside the watched objects, so they can still be read after the destructors
  // have run.
  struct sSeen {
    int mDestroyed = 0;
    bool mStillFound = false;
  };
  class cWatched : public cNetObject {
  public:
    cWatched(const char* name, sSeen& seen) : cNetObject(name, 1), mSeen(seen) {}
    ~cWatched() override {
      ++mSeen.mDestroyed;
      // Earlier hits are kept by the OR, so a second object that leaves properly cannot hide a
      // first one that was still registered.
      mSeen.mStillFound =
          mSeen.mStillFound || IsRegistered() || gRegistryRouter->GetHandle(GetName()) != INVALID_HANDLE;
    }
    sSeen& mSeen;
  };
  class cOwningDriver : public cAudioDriver {
  public:
    cOwningDriver(sSeen& seen) { mAudioObject.reset(new cWatched("Driven", seen)); }
    // The derived destructor has to do this, since the base reports an audio object that still
    // exists when its own destructor runs.
    ~cOwningDriver() override { DestroyAudioObject(); }
  };
  sSeen seen;
  cTraceCapture capture;
  cRecordingObject subscriber("Subscriber", 1);
  {
    // The owner is declared outside the locked scope, so the object is released at the end of the
    // outer block, after that lock is gone.
    tOwned<cWatched> owned;
    {
      cSyscallLocker lock;
      owned.reset(new cWatched("Owned", seen));
      // The subscription gives the object a list entry and a partner to notify, so leaving
      // involves more than dropping its name.
      owned->AddObjectToInformList(LOCAL_CONNECTION_ID, subscriber.GetHandle(), 4096, 4096, 0, 0, true);
    }
    tOwned<cOwningDriver> driver(new cOwningDriver(seen));
    Drain();
  }
  // Both watched objects must have been destroyed, or the check that none was still found would
  // prove nothing.
  EXPECT_EQ(seen.mDestroyed, 2);
  EXPECT_FALSE(seen.mStillFound);
  EXPECT_FALSE(capture.Contains("should have been unregistered"));
  EXPECT_EQ(gRegistryRouter->GetHandle("Owned"), INVALID_HANDLE);
  EXPECT_EQ(gRegistryRouter->GetHandle("Driven"), INVALID_HANDLE);
}

// Debug builds stop a thread that creates, destroys or calls a network object without
// the registry lock while another thread delivers messages.
TEST_F(NetObjectTest, UnlockedUseWhileAnotherThreadDeliversAbortsDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is compiled into debug builds only";
#else
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // A single poll from another thread is enough to make that thread the one that delivers. It is
  // joined first, so the steps below do not race with it.
  std::thread([] { gRegistryRouter->SyscallPoll(); }).join();
  {
    cSyscallLocker lock;
    cRecordingObject fine("Locked");
  }
  // The statement runs in a child process, so neither the abort nor the object it creates affects
  // this one.
  EXPECT_DEATH(new cRecordingObject("Unlocked"), "created without the registry lock: \"Unlocked\"");
  cRecordingObject* object = nullptr;
  {
    cSyscallLocker lock;
    // Created under the lock, so the death expected next can come only from the unlocked call.
    object = new cRecordingObject("Called");
  }
  EXPECT_DEATH(object->AddObjectToInformList(LOCAL_CONNECTION_ID, 1, 4096, 4096, 0, 0, false),
               "called without the registry lock");
  // Destruction is checked as well, so the lock must be held until the delete is done.
  cSyscallLocker lock;
  delete object;
#endif
}

TEST_F(NetObjectTest, ParameterCountAtTheLimitIsReported) {
  cTraceCapture capture;
  // Parameter methods start at 0x1000, and 0x1000 + 0xFFFFF000 is 0x100000000, which no longer
  // fits into 32 bits. The object then has no parameters but is still registered and gets a
  // handle.
  cRecordingObject huge("Huge", 0xFFFFF000);
  EXPECT_TRUE(capture.Contains("Huge - mNumberOfParameters  = 0xFFFFF000, exceeds maximum"));
  EXPECT_EQ(huge.GetNumberOfParameters(), 0u);
  EXPECT_NE(huge.GetHandle(), INVALID_HANDLE);
}

// ---------------------------------------------------------------------------
// Generic methods of the base

TEST_F(NetObjectTest, BaseAnswersUnimplementedStoreUpdatesWithFail) {
  cFakeNetwork network;
  network.AddConnection(3, true);
  cNetObject plain("Plain", 1);
  cRecordingObject asker("Asker");
  cTraceCapture capture;
  cVIDurMessage absolute = MakeMessage(0, plain.GetHandle(), asker.GetHandle(), M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE, {1});
  cVIDurMessage relative = MakeMessage(3, plain.GetHandle(), 70, M_ALL_RELATIVE_UPDATE_CURRENT_STORE);
  // This method is neither a store update nor a parameter, so it leads to a trace but to no
  // failure reply; the counts below allow one reply for each store update.
  cVIDurMessage unknown = MakeMessage(0, plain.GetHandle(), 0x21, 0x150);
  Post(absolute);
  Post(relative);
  Post(unknown);
  Drain();
  EXPECT_TRUE(capture.Contains("NYI - M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE for Plain on 0"));
  EXPECT_TRUE(capture.Contains("NYI - M_ALL_RELATIVE_UPDATE_CURRENT_STORE for Plain on 3"));
  char expected[160];
  // The expected text is built at run time because the router assigns the handle.
  snprintf(expected, sizeof(expected),
           "Unknown Method: 0x150  Source: 0x21, ConnId: 0 ObjectName: \"Plain\", mHandle = 0x%X", plain.GetHandle());
  EXPECT_TRUE(capture.Contains(expected));
  ASSERT_EQ(asker.ReceivedCount(), 1u);
  EXPECT_EQ(asker.Received()[0].mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  EXPECT_EQ(asker.Received()[0].mSource, plain.GetHandle());
  EXPECT_TRUE(asker.Received()[0].mPayload.empty());
  // The second reply goes back over connection 3, where its request came from, while the local
  // asker gets its reply through the router.
  ASSERT_EQ(network.mSent.size(), 1u);
  EXPECT_EQ(network.mSent[0].mDestination, 70u);
  EXPECT_EQ(network.mSent[0].mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  {
    cSyscallLocker lock;
    // The plain base class does not unregister itself when destroyed and would be reported, so
    // this must happen before the end of the test.
    plain.Unregister();
  }
}

TEST_F(NetObjectTest, BaseTickTockAndSyncReportThatTheyNeedOverriding) {
  cNetObject plain("Plain", 2, true, true);
  cRecordingObject subscriber("Subscriber");
  cTraceCapture capture;
  // The tick is not addressed to the object, which is reached through its enrolment. One tick
  // message leads to both the tick and the tock report.
  Post(MakeMessage(0, 0, 0, M_REG_TICK));
  Drain();
  EXPECT_TRUE(capture.Contains("Object Plain, scanned with no ActionTick?"));
  EXPECT_TRUE(capture.Contains("Object Plain, tock scanned with no ActionTock?"));

  // The sync flag makes the call run UpdateNewObject directly, so its traces are there without a
  // Drain.
  plain.AddObjectToInformList(0, subscriber.GetHandle(), 0x1011, 4097, 0, 1, false);
  EXPECT_TRUE(capture.Contains("UpdateNewObject needs overloading to enable sync-up"));
  char expected[160];
  snprintf(expected, sizeof(expected),
           "Object Name: \"Plain\" SourceMethod: 0x1001, Destination Handle: 0x%X  ConnectionId: 0",
           subscriber.GetHandle());
  EXPECT_TRUE(capture.Contains(expected));
  EXPECT_TRUE(capture.Contains("PARAMETER_BASE Adjusted SourceMethod: 1,"));
  capture.Clear();
  // 0x105 lies below the parameter base 0x1000 and is counted from 0x100, which gives 5. The
  // earlier 0x1001 was counted from 0x1000 and gave 1.
  plain.UpdateNewObject(0, 5, 0x1011, 0x105);
  EXPECT_TRUE(capture.Contains("NON_PARAMETER_BASE Adjusted SourceMethod: 5,"));
  {
    cSyscallLocker lock;
    plain.Unregister();
  }
}

// ---------------------------------------------------------------------------
// Audio driver base

class cTestDriver : public cAudioDriver {
public:
  explicit cTestDriver(bool destroy) : mDestroy(destroy) { mAudioObject.reset(new cRecordingObject("Driver Object")); }
  ~cTestDriver() override {
    // When the flag is false the object is still held as the base destructor starts, which is the
    // case the base has to detect.
    if (mDestroy) DestroyAudioObject();
  }
  bool mDestroy;
};

TEST_F(NetObjectTest, AudioDriverChecksItsObjectWasDestroyed) {
  cTraceCapture capture;
  delete new cTestDriver(true);
  EXPECT_FALSE(capture.Contains("audio object should have been destroyed"));
  EXPECT_EQ(gRegistryRouter->GetHandle("Driver Object"), INVALID_HANDLE);

  // A careless driver is reported, and its object leaves the registry with it.
  delete new cTestDriver(false);
  EXPECT_TRUE(capture.Contains("ERROR - The audio object should have been destroyed by now"));
  // The name must be gone even in the reported case, or the router would go on finding an object
  // whose driver no longer exists.
  EXPECT_EQ(gRegistryRouter->GetHandle("Driver Object"), INVALID_HANDLE);
}

}  // namespace
