// The event-log client fed arbitrary new-event, prior-list and logs-cleared messages:
// each record of the input is one message. Every event it hands on has a terminated text,
// a prior list never yields more events than it announced, and live events are handed on
// in rising id order (numbering restarts when the logs are cleared).
#include <QObject>
#include <cstdlib>
#include <cstring>

#include "EventLogServer.h"
#include "FuzzInput.h"

namespace {

void CheckText(const sTraceEvent& event) {
  if (strnlen(event.mText, sTraceEvent::EVENT_TEXT_SIZE) >= size_t(sTraceEvent::EVENT_TEXT_SIZE)) abort();
}

const VX_NET_DATA_SCALE METHODS[] = {nEventLog::M_PRIOR_EVENT_LIST, nEventLog::M_NEW_EVENT,
                                     nEventLog::M_LOGS_CLEARED};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cFuzzInput input(data, size);
  tOwned<cEventLogClient> client(new cEventLogClient("Fuzz Event Log Client"));
  UWORD announced = 0;
  bool haveLast = false;
  SLONG lastId = 0;
  QObject::connect(client.get(), &cEventLogClient::PriorEventsOccurred,
                   [&announced](QList<sTraceEvent> events, bool) {
                     if (events.size() > int(announced)) abort();
                     for (const sTraceEvent& event : events) CheckText(event);
                   });
  QObject::connect(client.get(), &cEventLogClient::EventOccurred, [&](sTraceEvent event) {
    CheckText(event);
    if (haveLast && event.mId <= lastId) abort();
    haveLast = true;
    lastId = event.mId;
  });
  QObject::connect(client.get(), &cEventLogClient::EventLogsCleared, [&]() { haveLast = false; });

  for (int i = 0; i < 64 && !input.Empty(); ++i) {
    const UBYTE kind = input.Byte();
    const std::vector<UBYTE> payload = input.Record();
    cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
    SetPayload(message, payload);
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mDestination = client->GetHandle();
    message.mMethod = METHODS[kind % (sizeof(METHODS) / sizeof(METHODS[0]))];
    announced = message.GetLength() >= 3 ? message.GetDataBufferUWORD(1) : 0;
    client->EntrypointMessage(message);
  }
  return 0;
}
