/*
 * Turns packed meter arrays into single, smoothed parameters. The client links to the description
 * parameters and collects descriptions until the expected number is in; a queued slot then hands
 * them to the repeater and links it to the meter data. The repeater stores raw values as messages
 * arrive and publishes smoothed ones on its tick. Keys can be resolved to repeater parameters only
 * once that setup is done, and a new set of descriptions repeats it.
 */
#include "MeteringSourcesClient.h"

#include <QStringList>
#include <cstring>

#include "Conversions.h"
#include "SystemBuilder.h"
#include "Syscall.h"
#include "Trace.h"

namespace CustomController {

namespace {

const SWORD GAIN_LIMIT = 0x7FFF;

// Moves the shown value towards raw by at most one step per call, without overshooting. decay is
// negative. From 100 to 500 with attack 150 the results are 250, 400, 500; from 500 to 100 with
// decay -150 they are 350, 200, 100. A step at the limit jumps straight to raw. The sum is formed
// in int so it cannot wrap before it is clamped.
SWORD Ballistics(SWORD displayed, SWORD raw, SWORD attack, SWORD decay) {
  int d = displayed;
  if (d < raw) {
    if (attack == GAIN_LIMIT) return raw;
    d = raw < d + attack ? int(raw) : d + attack;
    return SWORD(d < -GAIN_LIMIT ? -GAIN_LIMIT : d > GAIN_LIMIT ? GAIN_LIMIT : d);
  }
  if (d > raw) {
    if (decay == -GAIN_LIMIT) return raw;
    d = raw < d + decay ? d + decay : int(raw);
    return SWORD(d > GAIN_LIMIT ? GAIN_LIMIT : d < -GAIN_LIMIT ? -GAIN_LIMIT : d);
  }
  return displayed;
}

}  // namespace

cMeterRepeater::cMeterRepeater(const char* name, VX_NET_DATA_SCALE parameterCount)
    : cNetObject(name, parameterCount, true, false) {}

// Numbering starts again, so a parameter handed out earlier may afterwards stand for another
// meter; that is why a renewed setup ends in ReLinkRequiredSignal.
void cMeterRepeater::Reset() {
  mGroups.clear();
  mSources.clear();
  mValues.clear();
  mNextParameter = PARAMETER_BASE;
}

void cMeterRepeater::AddSource(const sMeterDescription& description) {
  mSources.emplace(description.mParameter, description.mName.toStdString());
  sGroup group;
  group.mDescription = description;
  group.mFirstParameter = VX_NET_DATA_SCALE(mNextParameter);
  mGroups.emplace(description.mName.toStdString(), group);
  // Groups lie back to back, which keeps entry n of mValues equal to parameter PARAMETER_BASE + n.
  // EntrypointMessage and ActionTick both rely on this.
  mNextParameter += RepeatedValues(description);
  mValues.resize(size_t(mNextParameter - PARAMETER_BASE), std::make_pair(SWORD(0), SWORD(0)));
}

// Returns 0 for an unknown name or channel; real parameters start at PARAMETER_BASE. Flagged
// groups hold two values per channel side by side, so channel 3 is at offset 6, or 7 for the
// right-hand side.
VX_NET_DATA_SCALE cMeterRepeater::GetRepeatedParameter(const std::string& name, int channel,
                                                       bool rightHandSide) const {
  const auto it = mGroups.find(name);
  channel %= 256;
  if (it == mGroups.end() || channel >= it->second.mDescription.mChannelCount) return 0;
  const sGroup& group = it->second;
  if (group.mDescription.mFlag)
    return group.mFirstParameter + VX_NET_DATA_SCALE(channel * 2 + (rightHandSide ? 1 : 0));
  return group.mFirstParameter + VX_NET_DATA_SCALE(channel);
}

void cMeterRepeater::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod < PARAMETER_BASE) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  if (!mActive) return;
  const VX_NET_DATA_SCALE length = message.GetLength();
  const auto range = mSources.equal_range(ULONG(message.mMethod));
  // One meter array can feed several groups, each picking its own offset from it.
  for (auto source = range.first; source != range.second; ++source) {
    const sGroup& group = mGroups[source->second];
    const sMeterDescription& d = group.mDescription;
    for (int i = 0; i < RepeatedValues(d); ++i) {
      // Byte position in the array: value 3 with a second count of 1, 10 per channel and offset 4
      // is read at (3 + 1) * 10 + 4 = 44.
      const size_t at = size_t(i + d.mSecondCount) * d.mValuesPerChannel + d.mOffset;
      const size_t index = size_t(group.mFirstParameter - PARAMETER_BASE) + size_t(i);
      // Values beyond the received array keep what they had.
      if (at + 2 > length || index >= mValues.size()) continue;
      mValues[index].first = message.GetDataBufferSWORD(VX_NET_DATA_SCALE(at));
    }
  }
}

void cMeterRepeater::ActionTick() {
  if (!mActive) return;
  cVIDurMessage message(2);
  for (size_t n = 0; n < mValues.size(); ++n) {
    auto& value = mValues[n];
    // first is the latest raw value, second the shown one. Attack and decay are steps per tick, so
    // a different tick rate changes how fast meters move.
    value.second = Ballistics(value.second, value.first, mAttackStep, mDecayStep);
    message.mMethod = PARAMETER_BASE + VX_NET_DATA_SCALE(n);
    message.SetLength(2);
    message.SetDataBufferSWORD(value.second, 0);
    InformOtherObjects(message);
  }
}

cMeteringSourcesClient::cMeteringSourcesClient(const char* name) : QObject(nullptr), cNetObject(name, 0), mName(name) {
  // Queued, so the slot runs later from the event loop of this object's thread and not inside the
  // message handler that emits the signal.
  connect(this, &cMeteringSourcesClient::AllDescriptionsReceivedSignal, this,
          &cMeteringSourcesClient::AllDescriptionsReceivedSlot, Qt::QueuedConnection);
}

cMeteringSourcesClient::~cMeteringSourcesClient() { mRepeater.reset(); }

void cMeteringSourcesClient::NameAndParamReceived(UWORD kind, const tNameParameterList& pairs) {
  if (kind != 0 || pairs.size() < 2) {
    mReady = true;
    emit SetupCompleteSignal(false);
    return;
  }
  mMeteringSourcesPath = pairs.front().first.toStdString();
  for (int i = 0; i < pairs.size(); ++i) {
    const VX_NET_DATA_SCALE parameter = VX_NET_DATA_SCALE(pairs[i].second);
    // The same number is used on both sides, which lets EntrypointMessage recognise the count and
    // the descriptions by their method.
    QueueParameterLink(pairs[i].first.toUtf8().constData(), parameter, mName.c_str(), parameter, true);
    if (i == 0) {
      cSyscallLocker lock;
      // Two of the pairs are not descriptions: 16 pairs mean 14 descriptions, accepted at
      // PARAMETER_BASE + 1 to + 14. This is set before the later links are queued, as messages are
      // sorted by it.
      mExpectedDescriptions = UBYTE(pairs.size() - 2);
    }
  }
}

void cMeteringSourcesClient::EntrypointMessage(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE method = message.mMethod;
  if (method == PARAMETER_BASE) {
    if (message.GetLength() < 2) {
      ERR_TRACE("Repeated count of %d bytes dropped", int(message.GetLength()));
      return;
    }
    mRepeatedCount = message.GetDataBufferUWORD(0);
    return;
  }
  if (method > PARAMETER_BASE && method <= VX_NET_DATA_SCALE(PARAMETER_BASE + mExpectedDescriptions)) {
    ReceiveDescription(message);
    return;
  }
  cNetObject::EntrypointMessage(message);
}

void cMeteringSourcesClient::ReceiveDescription(const cVIDurMessage& message) {
  const VX_NET_DATA_SCALE length = message.GetLength();
  const UBYTE* data = message.GetDataBuffer();
  // The zero is searched for within the received length, so a name without one is dropped instead
  // of being read past the buffer.
  const void* nul = length ? std::memchr(data, 0, length) : nullptr;
  const VX_NET_DATA_SCALE nameLength =
      nul ? VX_NET_DATA_SCALE(static_cast<const UBYTE*>(nul) - data) : length;
  if (!nul || length < nameLength + 10) {
    ERR_TRACE("Meter description of %d bytes dropped", int(length));
    return;
  }
  // A description after setup means the list is being sent again. The repeater stops while its
  // groups are out of date, and the flag makes the slot ask for new links.
  if (mReady) {
    if (mRepeater) mRepeater->SetActive(false);
    mReady = false;
    mReLinkRequired = true;
  }
  sMeterDescription d;
  d.mName = QString::fromUtf8(reinterpret_cast<const char*>(data), int(nameLength));
  d.mParameter = message.GetDataBufferULONG(nameLength + 1);
  d.mChannelCount = message.GetDataBufferUBYTE(nameLength + 5);
  d.mSecondCount = message.GetDataBufferUBYTE(nameLength + 6);
  d.mFlag = UBYTEToBool(message.GetDataBufferUBYTE(nameLength + 7));
  d.mValuesPerChannel = message.GetDataBufferUBYTE(nameLength + 8);
  d.mOffset = message.GetDataBufferUBYTE(nameLength + 9);
  mDescriptions.push_back(d);
  if (mDescriptions.size() == mExpectedDescriptions) emit AllDescriptionsReceivedSignal();
}

void cMeteringSourcesClient::AllDescriptionsReceivedSlot() {
  std::vector<sMeterDescription> descriptions;
  {
    cSyscallLocker lock;
    if (!mRepeater) mRepeater.reset(new cMeterRepeater((mName + "_Repeater").c_str(), mRepeatedCount));
    // Swapping under the lock leaves an empty list for the next round and lets the rest work on a
    // private copy.
    descriptions.swap(mDescriptions);
  }
  mRepeater->Reset();
  for (const sMeterDescription& d : descriptions) {
    mRepeater->AddSource(d);
    QueueParameterLink(mMeteringSourcesPath.c_str(), VX_NET_DATA_SCALE(d.mParameter), mRepeater->GetName(),
                       VX_NET_DATA_SCALE(d.mParameter), false, false, true);
  }
  // Activated after all groups are in place, so neither messages nor ticks work on a half-filled
  // list.
  mRepeater->SetActive(true);
  mReady = true;
  if (mReLinkRequired.exchange(false))
    emit ReLinkRequiredSignal();
  else
    emit SetupCompleteSignal(true);
}

// A key such as "meter/comp/ip/3" is split into the group name "comp/ip" and channel 3, counted
// from 0; a fifth part "righths" selects the right-hand value. It fails until setup has produced a
// repeater.
bool cMeteringSourcesClient::GetRepeatedMeterNameAndParameter(const QString& key, QString& name, UWORD& parameter) {
  if (!mReady || !mRepeater) {
    ERR_TRACE("MeterRepeater not connected");
    return false;
  }
  if (key.isEmpty()) {
    ERR_TRACE("Unexpected empty ObjectName");
    return false;
  }
  QStringList parts = key.split('/');
  // A closing slash would otherwise count as an empty extra part.
  if (key.endsWith('/')) parts.removeLast();
  if (parts[0] != "meter" && parts[0] != "grmeter") {
    ERR_TRACE("Expected ObjectParts[0] to be 'meter' or 'grmeter', got '%s'", parts[0].toUtf8().constData());
    return false;
  }
  if (parts.size() < 4) {
    ERR_TRACE("Expected at least 4 ObjectParts, got %d", int(parts.size()));
    return false;
  }
  // Decimal, leading blanks skipped, up to the first non-digit; no digit at all fails.
  const QString text = parts[3].trimmed();
  int digits = 0;
  while (digits < text.size() && text[digits].isDigit() && text[digits].unicode() < 128) ++digits;
  if (digits == 0) return false;
  bool ok = false;
  // Ten digits always fit into 64 bits, so the conversion cannot overflow; "12ab" has been cut to
  // 12 by now.
  const qlonglong channel = text.left(digits > 10 ? 10 : digits).toLongLong(&ok);
  if (!ok) return false;
  if (channel > 255) {
    ERR_TRACE("ChannelNumber out of range: %d", int(channel > 0x7FFFFFFF ? 0x7FFFFFFF : channel));
    return false;
  }
  const bool rightHandSide = parts.size() > 4 && parts[4] == "righths";
  const VX_NET_DATA_SCALE p =
      mRepeater->GetRepeatedParameter((parts[1] + '/' + parts[2]).toStdString(), int(channel), rightHandSide);
  if (p == 0) return false;
  name = QString::fromUtf8(mRepeater->GetName());
  parameter = UWORD(p);
  return true;
}

}  // namespace CustomController
