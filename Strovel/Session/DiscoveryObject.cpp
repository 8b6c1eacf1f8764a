/*
 * Runs a table-driven enquiry that starts in the constructor with a find request. Each reply
 * enters through EntrypointMessage, is checked for sender and length, and becomes an event;
 * ProcessEvent looks up the next state and action, and PerformAction stores the answer and sends
 * the next question. Questions that certain version 1 units are not asked are answered locally by
 * AnswerSelf through the same table. ActionTick only serves the wait after a failed find. Both
 * endings, the last answer and the used-up attempts, call InitialEnquiryComplete, and mFound tells
 * them apart.
 */
#include "DiscoveryObject.h"

#include <cstring>

#include "Conversions.h"
#include "NetworkConnection.h"
#include "NetworkFront.h"
#include "Trace.h"
#include "UnitType.h"

namespace {

// Copies at most capacity - 1 characters of text, stopping at a NUL, and terminates.
void CopyText(char* field, size_t capacity, const char* text, size_t length) {
  // The test on n + 1 keeps one place for the terminator, so capacity must be at least 1. The
  // source needs no NUL of its own, as length bounds the reading.
  size_t n = 0;
  while (n + 1 < capacity && n < length && text[n] != '\0') {
    field[n] = text[n];
    ++n;
  }
  field[n] = '\0';
}

// A 16-byte network field: its first 15 bytes without trailing blanks.
void CopyNetworkField(char* field, const UBYTE* bytes) {
  CopyText(field, 16, reinterpret_cast<const char*>(bytes), 15);
  for (size_t n = strlen(field); n > 0 && field[n - 1] == ' '; --n) field[n - 1] = '\0';
}

struct sTypeRow {
  const char* name;
  int type;
  UBYTE inputs, mixes, localOutputs, micPres;
};
// ReadBoxType compares exactly 11 characters with these names, so a name of another length needs a
// change there too.
const sTypeRow UNIT_TYPES[] = {
    {"ZMX-64-Unit", ::ZMX_64_VOSKER, 64, 64, 12, 12},
    {"ZMX-32-Unit", ::ZMX_32_BRINDEL, 32, 32, 12, 12},
    {"ZMX-16-Unit", ::ZMX_16_QUENDLE, 16, 16, 8, 8},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

using S = cDiscoveryObjectBase;
// Every failed answer is asked again, so no enquiry waits for ever.
const cDiscoveryObjectBase::sTransition cDiscoveryObjectBase::FSM[NUMBER_OF_STATES * 3] = {
    // Reply OK, reply failed, retry time-out
    {S::STATE_TYPE, S::ACTION_STORE_HANDLE_ASK_TYPE}, {S::STATE_RETRY_WAIT, S::ACTION_NOTHING},
    {S::STATE_FINDING, S::ACTION_ERROR},
    {S::STATE_RETRY_WAIT, S::ACTION_ERROR}, {S::STATE_RETRY_WAIT, S::ACTION_ERROR}, {S::STATE_FINDING, S::ACTION_FIND},
    {S::STATE_NAME, S::ACTION_READ_TYPE_ASK_NAME}, {S::STATE_TYPE, S::ACTION_ASK_TYPE},
    {S::STATE_TYPE, S::ACTION_ERROR},
    {S::STATE_NETWORK, S::ACTION_READ_NAME_ASK_NETWORK}, {S::STATE_NAME, S::ACTION_ASK_NAME},
    {S::STATE_NAME, S::ACTION_ERROR},
    {S::STATE_BOARD_VERSION, S::ACTION_READ_NETWORK_ASK_BOARD_VERSION}, {S::STATE_NETWORK, S::ACTION_ASK_NETWORK},
    {S::STATE_NETWORK, S::ACTION_ERROR},
    {S::STATE_DIP, S::ACTION_READ_BOARD_VERSION_ASK_DIP}, {S::STATE_BOARD_VERSION, S::ACTION_ASK_BOARD_VERSION},
    {S::STATE_BOARD_VERSION, S::ACTION_ERROR},
    {S::STATE_EXPANSION_TYPE, S::ACTION_READ_DIP_GATE_TYPE}, {S::STATE_DIP, S::ACTION_ASK_DIP},
    {S::STATE_DIP, S::ACTION_ERROR},
    {S::STATE_EXPANSION_MODE, S::ACTION_READ_TYPE_BYTE_GATE_MODE}, {S::STATE_EXPANSION_TYPE, S::ACTION_GATE_TYPE},
    {S::STATE_EXPANSION_TYPE, S::ACTION_ERROR},
    {S::STATE_ADDRESSES, S::ACTION_READ_MODE_BYTE_GATE_ADDRESSES}, {S::STATE_EXPANSION_MODE, S::ACTION_GATE_MODE},
    {S::STATE_EXPANSION_MODE, S::ACTION_ERROR},
    {S::STATE_BOOT_STATUS, S::ACTION_READ_ADDRESSES_ASK_BOOT_STATUS}, {S::STATE_ADDRESSES, S::ACTION_GATE_ADDRESSES},
    {S::STATE_ADDRESSES, S::ACTION_ERROR},
    {S::STATE_FINISHED, S::ACTION_READ_BOOT_STATUS_COMPLETE}, {S::STATE_BOOT_STATUS, S::ACTION_ASK_BOOT_STATUS},
    {S::STATE_BOOT_STATUS, S::ACTION_ERROR},
    {S::STATE_FINISHED, S::ACTION_ERROR}, {S::STATE_FINISHED, S::ACTION_ERROR}, {S::STATE_FINISHED, S::ACTION_ERROR},
};

cDiscoveryObjectBase::cDiscoveryObjectBase(const char* localName, const char* unitName, const char* remoteObjectName,
                                           VX_NET_DATA_SCALE numberOfParameters, int maximumAttempts)
    : cNetObject(localName, numberOfParameters, true),
      mMaximumAttempts(UBYTE(maximumAttempts)),
      mRetryCountdown(RETRY_TICKS),
      mAttemptsMade(1),
      mConnectionId(INVALID_CONNECTION_ID),
      mConnectionGeneration(0),
      mRemoteHandle(INVALID_HANDLE),
      mVersionMajor(0),
      mVersionMinor(0),
      mVersionSubDigit(0),
      mVersionLetter(' '),
      mVersionHasLetter(false),
      mBoxTypeText(),
      mUnitType(UNIDENTIFIED_UNIT_TYPE),
      mVersionText(),
      mFound(false),
      mUnitName(),
      mHostPrefix(),
      mRemoteObjectName(),
      mBootStatus(6),
      mDHCPEnabled(false),
      mIPAddress(),
      mSubnetMask(),
      mGateway(),
      mDNS1(),
      mDNS2(),
      mLPCVersion(),
      mDIPSwitches(),
      mExpansionModuleType('?'),
      mExpansionModuleMode(0),
      mNumberOfInputs(0),
      mNumberOfMixes(0),
      mNumberOfLocalOutputs(0),
      mNumberOfMicPres(0),
      mActualIPAddress(),
      mMACAddress(),
      mState(STATE_FINDING) {
  // Null names count as empty. At most 16 characters are kept, so the slash and the terminator
  // still fit the 18 bytes of mHostPrefix; without a unit name there is no slash and the path is
  // the object name alone.
  const char* name = unitName ? unitName : "";
  CopyText(mHostPrefix, 17, name, 16);
  if (mHostPrefix[0] != '\0') strcat(mHostPrefix, "/");
  const char* remote = remoteObjectName ? remoteObjectName : "";
  CopyText(mRemoteObjectName, sizeof(mRemoteObjectName), remote, strlen(remote));
  // This first find is the attempt that mAttemptsMade already counts as 1, and it matches the
  // initial STATE_FINDING.
  SendFind();
}

cDiscoveryObjectBase::~cDiscoveryObjectBase() = default;

void cDiscoveryObjectBase::SendFind() {
  // Large enough for the longest case: 17 characters of prefix, 63 of object name and the
  // terminator make 81 of 82 bytes.
  char path[sizeof(mHostPrefix) + sizeof(mRemoteObjectName)];
  strcpy(path, mHostPrefix);
  strcat(path, mRemoteObjectName);
  // The remote address is not known yet, so the find goes to the local connection; ReadFindResult
  // takes the real address from the reply.
  mRequestMessage.mConnectionId = LOCAL_CONNECTION_ID;
  mRequestMessage.mDestination = 0;
  mRequestMessage.mSource = mHandle;
  mRequestMessage.mMethod = M_REG_FIND_OBJECT;
  mRequestMessage.SetLength(VX_NET_DATA_SCALE(strlen(path) + 1));
  mRequestMessage.SetDataBufferString(path, 0);
  SyscallSendMessage(mRequestMessage);
}

// Relies on the connection and handle stored by ReadFindResult; until a find has succeeded both
// still hold their invalid starting values.
void cDiscoveryObjectBase::SendOwn(cVIDurMessage& message, VX_NET_DATA_SCALE method) {
  message.mConnectionId = mConnectionId;
  message.mDestination = mRemoteHandle;
  message.mSource = mHandle;
  message.mMethod = method;
  SyscallSendMessage(message);
}

void cDiscoveryObjectBase::SendRequest(VX_NET_DATA_SCALE method) {
  // The same message also carries the find path and the made-up answers, so their length has to be
  // cleared before a question goes out.
  mRequestMessage.SetLength(0);
  SendOwn(mRequestMessage, method);
}

// The record takes the new name at once, without waiting for the unit's reply. The message always
// has 17 bytes, zero-filled after at most 16 characters.
void cDiscoveryObjectBase::SetUnitName(const char* name) {
  CopyText(mUnitName, sizeof(mUnitName), name ? name : "", 16);
  cVIDurMessage message(NAME_ANSWER_LENGTH);
  memset(message.GetDataBuffer(), 0, NAME_ANSWER_LENGTH);
  memcpy(message.GetDataBuffer(), mUnitName, strlen(mUnitName));
  SendOwn(message, SET_UNIT_NAME);
}

void cDiscoveryObjectBase::SetNetworkSettings(bool dhcp, const char* ipAddress, const char* subnetMask,
                                              const char* gateway, const char* dns1, const char* dns2) {
  cVIDurMessage message(NETWORK_ANSWER_LENGTH);
  UBYTE* bytes = message.GetDataBuffer();
  // Blanks are the padding that CopyNetworkField strips on reading. Field i starts at 1 + 16 * i,
  // so the gateway (i = 2) is at byte 33 and the fifth field ends at byte 80, the last of 81. As
  // texts are cut to 15 characters, the sixteenth byte of each field stays blank.
  memset(bytes, ' ', NETWORK_ANSWER_LENGTH);
  bytes[0] = dhcp ? 1 : 0;
  mDHCPEnabled = dhcp;
  char* fields[] = {mIPAddress, mSubnetMask, mGateway, mDNS1, mDNS2};
  const char* texts[] = {ipAddress, subnetMask, gateway, dns1, dns2};
  for (int i = 0; i < 5; ++i) {
    const char* text = texts[i] ? texts[i] : "";
    CopyText(fields[i], 16, text, 15);
    memcpy(bytes + 1 + 16 * i, fields[i], strlen(fields[i]));
  }
  SendOwn(message, SET_NETWORK_SETTINGS);
}

void cDiscoveryObjectBase::RebootUnit() {
  // A message of its own leaves mRequestMessage, which the enquiry reuses, untouched.
  cVIDurMessage message;
  SendOwn(message, REBOOT_UNIT);
}

void cDiscoveryObjectBase::SyncUnitFileSystems() {
  cVIDurMessage message;
  SendOwn(message, SYNC_UNIT_FILE_SYSTEMS);
}

void cDiscoveryObjectBase::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != M_REPLY_OK && message.mMethod != M_REPLY_FAIL) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  // Once found, only the found object answers.
  if (mFound && (message.mConnectionId != mConnectionId || message.mSource != mRemoteHandle)) {
    ERR_TRACE("%s: reply from connection %d, handle 0x%X ignored", GetName(), int(message.mConnectionId),
              unsigned(message.mSource));
    return;
  }
  eEvent event = message.mMethod == M_REPLY_OK ? EVENT_REPLY_OK : EVENT_REPLY_FAILED;
  // Turning a short answer into a failure makes the table repeat the question, and the readers
  // below can index the buffer without checking lengths themselves.
  if (event == EVENT_REPLY_OK && !AnswerIsComplete(message)) {
    ERR_TRACE("%s: short answer of %d bytes in state %d", GetName(), int(message.GetLength()), mState);
    event = EVENT_REPLY_FAILED;
  }
  ProcessEvent(event, message);
}

bool cDiscoveryObjectBase::AnswerIsComplete(const cVIDurMessage& message) const {
  const VX_NET_DATA_SCALE length = message.GetLength();
  switch (mState) {
    case STATE_FINDING:
      // ReadFindResult reads the handle as 4 bytes on a V2 connection and as 2 otherwise.
      return length >= (NetworkIsConnectionVIDurV2(message.mConnectionId) ? 4u : 2u);
    case STATE_TYPE:
    case STATE_BOARD_VERSION:
    case STATE_EXPANSION_TYPE:
    case STATE_EXPANSION_MODE:
    case STATE_BOOT_STATUS:
      return length >= 1;
    case STATE_NAME:
      return length >= VX_NET_DATA_SCALE(NAME_ANSWER_LENGTH);
    case STATE_NETWORK:
      return length >= VX_NET_DATA_SCALE(NETWORK_ANSWER_LENGTH);
    case STATE_DIP:
      return length >= 4;
    case STATE_ADDRESSES:
      // An empty answer is valid here and makes ReadAddresses clear both texts; anything from 1 to
      // 33 bytes is a failure.
      return length == 0 || length >= VX_NET_DATA_SCALE(ADDRESSES_ANSWER_LENGTH);
    default:
      return true;
  }
}

void cDiscoveryObjectBase::ActionTick() {
  if (mState != STATE_RETRY_WAIT) return;
  // Reached only while no find has succeeded, since no later state leads back to the wait. With a
  // maximum of 12 the constructor's find is followed by up to 11 more; when the twelfth fails, the
  // next tick ends the enquiry without a further countdown.
  if (mAttemptsMade >= mMaximumAttempts) {
    mState = STATE_FINISHED;
    InitialEnquiryComplete();
    return;
  }
  if (--mRetryCountdown == 0) {
    // Reloaded before the event, so the next failed find again waits the full 125 ticks.
    mRetryCountdown = RETRY_TICKS;
    ProcessEvent(EVENT_RETRY_TIMEOUT, mRequestMessage);
    ++mAttemptsMade;
  }
}

void cDiscoveryObjectBase::ProcessEvent(eEvent event, cVIDurMessage& message) {
  const int state = (mState >= 0 && mState < NUMBER_OF_STATES) ? mState : STATE_FINISHED;
  // Three entries per state: a failed reply in STATE_NAME (3) gives 3 * 3 + 1 = 10, which stays in
  // STATE_NAME and asks for the name again.
  const sTransition& transition = FSM[state * 3 + int(event)];
  // The state must change before the action runs, because a gate action can re-enter ProcessEvent
  // through AnswerSelf. Set afterwards, it would overwrite the state the nested call had reached.
  mState = transition.nextState;
  PerformAction(transition.action, message);
}

// Skips the sender and length checks of EntrypointMessage, so the caller must supply what the
// current state's reader expects. Version 1.0 nests three such answers, for type, mode and
// addresses, before the boot status is really asked.
void cDiscoveryObjectBase::AnswerSelf(const UBYTE* bytes, VX_NET_DATA_SCALE length) {
  mRequestMessage.SetLength(length);
  if (length > 0) memcpy(mRequestMessage.GetDataBuffer(), bytes, length);
  ProcessEvent(EVENT_REPLY_OK, mRequestMessage);
}

void cDiscoveryObjectBase::GateType() {
  // A major version of 0, as left when no version could be read, fails this test, so the unit is
  // asked. The same holds for the other two gates.
  if (mVersionMajor == 1 && mVersionMinor == 0) {
    const UBYTE unknown = '?';
    AnswerSelf(&unknown, 1);
  } else {
    SendRequest(GET_EXPANSION_MODULE_TYPE);
  }
}

void cDiscoveryObjectBase::GateMode() {
  // Covers 1.0 to 1.5. A 1.3 unit, for example, is asked for its type and addresses, but its mode
  // is set to 0 here.
  if (mVersionMajor == 1 && mVersionMinor <= 5) {
    const UBYTE none = 0;
    AnswerSelf(&none, 1);
  } else {
    SendRequest(GET_EXPANSION_MODULE_MODE);
  }
}

void cDiscoveryObjectBase::GateAddresses() {
  if (mVersionMajor == 1 && mVersionMinor <= 1)
    AnswerSelf(nullptr, 0);
  else
    SendRequest(GET_IP_AND_MAC_ADDRESSES);
}

void cDiscoveryObjectBase::PerformAction(UBYTE action, cVIDurMessage& message) {
  // The message may be mRequestMessage itself after AnswerSelf, so each case must read its answer
  // before it sends or gates the next question, which reuses that buffer.
  const UBYTE* bytes = message.GetDataBuffer();
  switch (action) {
    case ACTION_NOTHING:
      break;
    case ACTION_ERROR:
      ERR_TRACE("ACTION_ERROR");
      break;
    case ACTION_FIND:
      SendFind();
      break;
    case ACTION_STORE_HANDLE_ASK_TYPE:
      ReadFindResult(message);
      SendRequest(GET_BOX_TYPE);
      break;
    case ACTION_ASK_TYPE:
      SendRequest(GET_BOX_TYPE);
      break;
    case ACTION_READ_TYPE_ASK_NAME:
      ReadBoxType(message);
      SendRequest(GET_UNIT_NAME);
      break;
    case ACTION_ASK_NAME:
      SendRequest(GET_UNIT_NAME);
      break;
    case ACTION_READ_NAME_ASK_NETWORK:
      CopyText(mUnitName, sizeof(mUnitName), reinterpret_cast<const char*>(bytes), 16);
      SendRequest(GET_NETWORK_SETTINGS);
      break;
    case ACTION_ASK_NETWORK:
      SendRequest(GET_NETWORK_SETTINGS);
      break;
    case ACTION_READ_NETWORK_ASK_BOARD_VERSION:
      ReadNetworkSettings(message);
      SendRequest(GET_LPC_VERSION);
      break;
    case ACTION_ASK_BOARD_VERSION:
      SendRequest(GET_LPC_VERSION);
      break;
    case ACTION_READ_BOARD_VERSION_ASK_DIP:
      CopyText(mLPCVersion, sizeof(mLPCVersion), reinterpret_cast<const char*>(bytes), message.GetLength());
      SendRequest(GET_DIP_SWITCH_SETTINGS);
      break;
    case ACTION_ASK_DIP:
      SendRequest(GET_DIP_SWITCH_SETTINGS);
      break;
    case ACTION_READ_DIP_GATE_TYPE:
      ReadDIPSwitches(message);
      GateType();
      break;
    case ACTION_GATE_TYPE:
      GateType();
      break;
    case ACTION_READ_TYPE_BYTE_GATE_MODE:
      mExpansionModuleType = bytes[0];
      GateMode();
      break;
    case ACTION_GATE_MODE:
      GateMode();
      break;
    case ACTION_READ_MODE_BYTE_GATE_ADDRESSES:
      mExpansionModuleMode = bytes[0];
      GateAddresses();
      break;
    case ACTION_GATE_ADDRESSES:
      GateAddresses();
      break;
    case ACTION_READ_ADDRESSES_ASK_BOOT_STATUS:
      ReadAddresses(message);
      SendRequest(GET_BOOT_STATUS);
      break;
    case ACTION_ASK_BOOT_STATUS:
      SendRequest(GET_BOOT_STATUS);
      break;
    case ACTION_READ_BOOT_STATUS_COMPLETE:
      // Stored before the completion call, since the owner may read the whole record from there.
      // If the enquiry ends without an answer, the starting value 6 remains.
      mBootStatus = bytes[0];
      InitialEnquiryComplete();
      break;
    default:
      ERR_TRACE("ACTION_ERROR");
      break;
  }
}

void cDiscoveryObjectBase::ReadFindResult(const cVIDurMessage& message) {
  mConnectionId = message.mConnectionId;
  cNetworkConnection* table = cNetworkConnection::InstanceIfExists();
  // The generation is 0 when no connection table exists.
  mConnectionGeneration = table ? table->GetConnectionGeneration(mConnectionId) : 0;
  mRemoteHandle = NetworkIsConnectionVIDurV2(message.mConnectionId) ? message.GetDataBufferULONG(0)
                                                                    : message.GetDataBufferUWORD(0);
  // From here on EntrypointMessage compares each reply with the connection and handle just stored.
  mFound = true;
}

void cDiscoveryObjectBase::ReadBoxType(const cVIDurMessage& message) {
  const char* text = reinterpret_cast<const char*>(message.GetDataBuffer());
  CopyText(mBoxTypeText, sizeof(mBoxTypeText), text, message.GetLength());
  for (const sTypeRow& row : UNIT_TYPES) {
    // A text that matches no row leaves the type at UNIDENTIFIED_UNIT_TYPE and the four counts at
    // 0; the version is still read.
    if (strncmp(mBoxTypeText, row.name, 11) != 0) continue;
    mUnitType = row.type;
    mNumberOfInputs = row.inputs;
    mNumberOfMixes = row.mixes;
    mNumberOfLocalOutputs = row.localOutputs;
    mNumberOfMicPres = row.micPres;
  }
  // The last V is taken as the start of the version, so an earlier V in the text does no harm.
  const char* v = strrchr(mBoxTypeText, 'V');
  if (v == nullptr) {
    ERR_TRACE("%s: no version in \"%s\"", GetName(), mBoxTypeText);
    mVersionText[0] = '\0';
    return;
  }
  CopyText(mVersionText, sizeof(mVersionText), v, strlen(v));
  const size_t length = strlen(v);
  // Positions past the end read as NUL, so a bare "V2" gives 2.0.
  auto at = [&](size_t i) { return i < length ? v[i] : '\0'; };
  // Single digits at fixed places: "V1.5b" gives major 1, minor 5 and letter b, "V1.52" gives
  // minor 5 and sub-digit 2. The gates see both as 1.5.
  mVersionMajor = IsDigit(at(1)) ? UBYTE(at(1) - '0') : 0;
  mVersionMinor = IsDigit(at(3)) ? UBYTE(at(3) - '0') : 0;
  const char fourth = at(4);
  if (IsLetter(fourth)) {
    mVersionLetter = fourth;
    mVersionHasLetter = true;
  } else if (IsDigit(fourth)) {
    mVersionSubDigit = UBYTE(fourth - '0');
  }
}

void cDiscoveryObjectBase::ReadNetworkSettings(const cVIDurMessage& message) {
  const UBYTE* bytes = message.GetDataBuffer();
  mDHCPEnabled = bytes[0] != 0;
  char* fields[] = {mIPAddress, mSubnetMask, mGateway, mDNS1, mDNS2};
  for (int i = 0; i < 5; ++i) CopyNetworkField(fields[i], bytes + 1 + 16 * i);
}

void cDiscoveryObjectBase::ReadDIPSwitches(const cVIDurMessage& message) {
  const UBYTE* bytes = message.GetDataBuffer();
  // Only a length of exactly 6 fills all six switches; with any other length the last two keep
  // their initial false.
  const int count = message.GetLength() == 6 ? 6 : 4;
  for (int i = 0; i < count; ++i) mDIPSwitches[i] = UBYTEToBool(bytes[i]);
}

void cDiscoveryObjectBase::ReadAddresses(const cVIDurMessage& message) {
  if (message.GetLength() == 0) {
    mActualIPAddress[0] = '\0';
    mMACAddress[0] = '\0';
    return;
  }
  const char* text = reinterpret_cast<const char*>(message.GetDataBuffer());
  // The answer holds 16 bytes of IP text, then 18 for the MAC text, of which at most 17 characters
  // are kept.
  CopyText(mActualIPAddress, sizeof(mActualIPAddress), text, 16);
  CopyText(mMACAddress, sizeof(mMACAddress), text + 16, 17);
}
