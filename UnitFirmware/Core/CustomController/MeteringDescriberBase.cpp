/*
 * Serves a list of meter descriptions as net-object parameters. A derived class fills the list,
 * and its order fixes the parameter numbers. PackParameter is the single place that turns a number
 * into its present value, used both for incoming messages and for new subscribers, while
 * MeterDescriptionsChanged pushes the whole list out.
 */
#include "MeteringDescriberBase.h"

namespace CustomController {

// One parameter more than there are descriptions, because the meter count takes the first number.
cMeteringDescriberBase::cMeteringDescriberBase(const char* name, UWORD largestDescriptionCount, UWORD meterCount)
    : cNetObject(name, VX_NET_DATA_SCALE(largestDescriptionCount) + 1), mMeterCount(meterCount) {
  mDescriptions.reserve(largestDescriptionCount);
}

void cMeteringDescriberBase::AddMeterDescription(sMeterDescription description) {
  mDescriptions.push_back(std::move(description));
}

void cMeteringDescriberBase::ClearMeterDescriptions() { mDescriptions.clear(); }

bool cMeteringDescriberBase::PackMeterDescription(size_t index, cVIDurMessage& message) const {
  if (index >= mDescriptions.size()) return false;
  const sMeterDescription& d = mDescriptions[index];
  const QByteArray name = d.mName.toUtf8();
  const VX_NET_DATA_SCALE nameLength = VX_NET_DATA_SCALE(name.size());
  message.mMethod = METHOD_FIRST_DESCRIPTION + VX_NET_DATA_SCALE(index);
  // A name of n bytes and its closing zero are followed by a four-byte parameter and five single
  // bytes. For "comp/ip", n is 7: the parameter starts at 8, the channel count is at 12 and the
  // last byte at 16, 17 bytes in all. ReceiveDescription in the client reads these same offsets.
  message.SetLength(nameLength + 10);
  message.SetDataBufferString(name.constData(), 0);
  message.SetDataBufferULONG(d.mParameter, nameLength + 1);
  message.SetDataBufferUBYTE(d.mChannelCount, nameLength + 5);
  message.SetDataBufferUBYTE(d.mSecondCount, nameLength + 6);
  message.SetDataBufferUBYTE(d.mFlag ? 1 : 0, nameLength + 7);
  message.SetDataBufferUBYTE(d.mValuesPerChannel, nameLength + 8);
  message.SetDataBufferUBYTE(d.mOffset, nameLength + 9);
  return true;
}

void cMeteringDescriberBase::MeterDescriptionsChanged() {
  for (size_t i = 0; i < mDescriptions.size(); ++i) {
    PackMeterDescription(i, mInformMessage);
    InformOwnValue(mInformMessage, mInformMessage.mMethod);
  }
}

bool cMeteringDescriberBase::PackParameter(VX_NET_DATA_SCALE method, cVIDurMessage& message) const {
  if (method == METHOD_METER_COUNT) {
    message.SetLength(2);
    message.SetDataBufferUWORD(mMeterCount, 0);
    message.mMethod = method;
    return true;
  }
  return method >= METHOD_FIRST_DESCRIPTION && PackMeterDescription(method - METHOD_FIRST_DESCRIPTION, message);
}

void cMeteringDescriberBase::EntrypointMessage(cVIDurMessage& message) {
  // The parameters are read-only: a write publishes the present value to the others.
  if (PackParameter(message.mMethod, message)) {
    InformOtherObjects(message);
    return;
  }
  cNetObject::EntrypointMessage(message);
}

void cMeteringDescriberBase::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                             VX_NET_DATA_SCALE sourceMethod) {
  cVIDurMessage value;
  // sourceMethod selects the value here, and method is passed on with the receiver's handle.
  // Numbers without a value send nothing.
  if (PackParameter(sourceMethod, value)) SendMessageTo(value, connectionId, handle, method);
}

}  // namespace CustomController
