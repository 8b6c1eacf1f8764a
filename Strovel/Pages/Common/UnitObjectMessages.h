#pragma once
// Messages of a page backend whose data are a payload's bytes: a parameter of its own
// informed to the objects linked to it, or a method sent to the unit object it found.
#include <QByteArray>
#include <atomic>

#include "VIDurMessage.h"
#include "VIDurTypes.h"

class cNetObject;

namespace nUnitObjectMessages {

// A message of method whose data are payload's bytes.
cVIDurMessage FromPayload(VX_NET_DATA_SCALE method, const QByteArray& payload);

// Informs the objects linked to from of parameter (connection, destination and source
// all ones), under the syscall lock.
void InformParameter(cNetObject& from, VX_NET_DATA_SCALE parameter, const QByteArray& payload);

// Sends method with payload from from to the unit object found at connectionId and
// handle. Before the find (handle < 0) nothing is sent: false, with a trace naming what
// and unitObject. The handle is read first: it is stored after the connection id.
bool SendToFound(cNetObject& from, const char* unitObject, const std::atomic<int>& connectionId,
                 const std::atomic<int>& handle, VX_NET_DATA_SCALE method, const QByteArray& payload,
                 const char* what);

}  // namespace nUnitObjectMessages
