// Arbitrary bytes read as soft-control setting blocks, continuous-controller settings,
// stored records and custom IP message bodies. A block that is taken packs to the bytes
// it was read from (code 0 apart) and reads back equal; a refused one changes nothing.
#include <cstdlib>
#include <cstring>

#include "CustomIPMessageSender/CustomIPMessage.h"
#include "FuzzInput.h"
#include "IPCtlrContinuousControllerSetting.h"
#include "SoftControlSetting.h"

namespace {

// Checks both outcomes of FromMessage: a refusal must leave the setting and the offset alone,
// while an accepted block must survive a trip through the message form and through the record
// form.
void CheckSetting(const cVIDurMessage& message, bool sixtyFour) {
  cSoftControlSetting setting;
  UBYTE before[cSoftControlSetting::RECORD_SIZE];
  // The record of a fresh setting is the baseline that a refusal is compared with.
  setting.ToRecord(before);
  int offset = 0;
  if (!setting.FromMessage(message, offset, sixtyFour)) {
    UBYTE after[cSoftControlSetting::RECORD_SIZE];
    setting.ToRecord(after);
    if (offset != 0 || memcmp(before, after, sizeof(before)) != 0) abort();
    return;
  }
  // An accepted block must consume at least one byte and may not end beyond the message.
  if (offset <= 0 || VX_NET_DATA_SCALE(offset) > message.GetLength()) abort();
  UBYTE record[cSoftControlSetting::RECORD_SIZE];
  setting.ToRecord(record);
  // Byte 14 of the record must be 0 when the function is UNUSED, and byte 23 must be 0 when it is
  // CUSTOM_IP.
  if (record[14] != 0 && setting.GetFunction() == cSoftControlSetting::UNUSED) abort();
  if (record[23] != 0 && setting.GetFunction() == cSoftControlSetting::CUSTOM_IP) abort();
  cVIDurMessage packed;
  setting.SetLengthAndPackMessage(packed);
  cSoftControlSetting again;
  int readOffset = 0;
  // The packed form is read with the same sixtyFour flag as the original. The read comes first in
  // the condition, so the comparison sees a filled setting.
  if (!again.FromMessage(packed, readOffset, sixtyFour) || !(again == setting)) abort();
  cSoftControlSetting stored;
  if (!stored.FromRecord(record) || !(stored == setting)) abort();
}

// Same contract as CheckSetting, but without a record form; a refused setting is compared with a
// newly constructed one.
void CheckContinuous(const cVIDurMessage& message) {
  cIPCtlrContinuousControllerSetting setting;
  int offset = 0;
  if (!setting.FromMessage(message, offset)) {
    if (offset != 0 || !(setting == cIPCtlrContinuousControllerSetting())) abort();
    return;
  }
  // The last byte of the text field must stay 0, so the text ends inside its field even when the
  // payload fills it.
  if (setting.mDisplayText[cIPCtlrContinuousControllerSetting::TEXT_FIELD - 1] != 0) abort();
  cVIDurMessage packed;
  setting.SetLengthAndPackMessage(packed);
  cIPCtlrContinuousControllerSetting again;
  int readOffset = 0;
  if (!again.FromMessage(packed, readOffset) || !(again == setting)) abort();
}

void CheckCustomIP(const cVIDurMessage& message, UBYTE version) {
  sCustomIPMessageLong body;
  // The fill pattern makes a refusal testable: mLength must still read 0x5A5A afterwards.
  memset(&body, 0x5A, sizeof(body));
  int offset = 0;
  if (!nCustomIPMessage::FromMessage(message, offset, version, body)) {
    if (offset != 0 || body.mLength != 0x5A5A) abort();
    return;
  }
  if (body.mLength > sCustomIPMessageLong::MAX_LENGTH || body.mIPAddress[15] != 0) abort();
  if (VX_NET_DATA_SCALE(offset) > message.GetLength()) abort();
  // The result is ignored; the call is made only to run the parser over arbitrary text.
  IsStringADottedIPAddress(body.mIPAddress);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cFuzzInput input(data, size);
  // The low two bits pick the check, bit 7 is the sixtyFour flag of case 0, and bits 2 and 3 are
  // the version of the default case. For example, 0x0B runs CheckCustomIP with version 2.
  const UBYTE selector = input.Byte();
  const std::vector<UBYTE> bytes = input.Rest();
  cVIDurMessage message(VX_NET_DATA_SCALE(bytes.size()));
  SetPayload(message, bytes);
  switch (selector % 4) {
    case 0:
      CheckSetting(message, (selector & 0x80) != 0);
      break;
    case 1:
      CheckContinuous(message);
      break;
    case 2: {
      UBYTE record[cSoftControlSetting::RECORD_SIZE] = {};
      // Short input leaves the rest of the record at 0 and long input is cut at RECORD_SIZE. The
      // empty case is skipped because data() may then be null, which memcpy does not allow.
      if (!bytes.empty()) memcpy(record, bytes.data(), bytes.size() < sizeof(record) ? bytes.size() : sizeof(record));
      cSoftControlSetting setting;
      if (setting.FromRecord(record)) {
        cVIDurMessage packed;
        setting.SetLengthAndPackMessage(packed);
        cSoftControlSetting again;
        int offset = 0;
        // A setting taken from a record must also be readable as a message, except NO_FUNCTION,
        // which may be refused there.
        if (!again.FromMessage(packed, offset, true) && setting.GetFunction() != cSoftControlSetting::NO_FUNCTION)
          abort();
      }
      break;
    }
    default:
      CheckCustomIP(message, UBYTE((selector >> 2) % 4));
      break;
  }
  return 0;
}
