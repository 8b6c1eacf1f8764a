/*
 * Turns screen messages into calls on a driver. EntrypointMessage picks out the screen's own
 * parameters, and Decode checks the payload's length before it calls the driver's setters. The
 * driver and its net object point at each other; DeleteNetObject breaks that tie under the syscall
 * lock, after which a message finds no driver and is dropped.
 */
#include "LCDScreenDriverBase.h"

#include <cstring>

#include "LCDScreenTypes.h"
#include "Syscall.h"
#include "Trace.h"

// ---------------------------------------------------------------- net object

cLCDScreenNetObject::cLCDScreenNetObject(const char* name, cLCDScreenDriverBase* driver)
    : cNetObject(name, NUMBER_OF_PARAMETERS, false, false), mDriver(driver) {}

cLCDScreenNetObject::~cLCDScreenNetObject() = default;

std::string cLCDScreenNetObject::TextAt(const UBYTE* bytes, VX_NET_DATA_SCALE length, VX_NET_DATA_SCALE offset) {
  if (!bytes || offset >= length) return std::string();
  const UBYTE* start = bytes + offset;
  const size_t available = size_t(length - offset);
  // Without a NUL the text runs to the payload's end; the search does not go past it.
  const void* nul = std::memchr(start, 0, available);
  const size_t size = nul ? size_t(static_cast<const UBYTE*>(nul) - start) : available;
  return std::string(reinterpret_cast<const char*>(start), size);
}

bool cLCDScreenNetObject::Fits(VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE length, VX_NET_DATA_SCALE needed) {
  if (length >= needed) return true;
  ERR_TRACE("LCD screen message %u dropped: %u bytes, %u needed", unsigned(method), unsigned(length),
            unsigned(needed));
  return false;
}

void cLCDScreenNetObject::EntrypointMessage(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE method = message.mMethod;
  // The screen's methods are one unbroken range, so two comparisons find them; the base handles
  // the rest.
  if (method < CHANNEL_COLOUR || method > SOUTH_PAN) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  if (!mDriver) return;
  Decode(method, message.GetDataBuffer(), message.GetLength());
}

void cLCDScreenNetObject::Decode(VX_NET_DATA_SCALE method, const UBYTE* b, VX_NET_DATA_SCALE length) {
  cLCDScreenDriverBase& d = *mDriver;
  // The cases below count on at least one byte, so an empty payload is dropped even for a text; a
  // lone NUL is what clears one.
  if (!Fits(method, length, 1)) return;
  switch (method) {
    case CHANNEL_COLOUR:
      d.SetLCDChannelColour(b[0]);
      break;
    case MIX_SEND_COLOUR:
      d.SetMixSendColour(b[0]);
      break;
    case NORTH_WIDGET:
      // Checked before the first setter, so a short button message changes nothing at all.
      if (b[0] == LCD_NORTH_BUTTON && !Fits(method, length, 4)) return;
      d.SetNorthWidgetType(b[0]);
      if (b[0] == LCD_NORTH_TEXT) {
        d.SetNorthText(TextAt(b, length, 1));
      } else if (b[0] == LCD_NORTH_BUTTON) {
        // A button payload of type, 3, 4, 1, MUTE gives off image 3, on image 4, state on and the
        // text MUTE.
        d.SetNorthButtonImages(b[1], b[2]);
        d.SetNorthWidgetState(b[3] != 0);
        d.SetNorthButtonText(TextAt(b, length, 4));
      } else {
        ERR_TRACE("Unknown North widget type");
      }
      break;
    case NORTH_STATE:
      d.SetNorthWidgetState(b[0] != 0);
      break;
    case MIDDLE_TEXT_1:
      d.SetMidAreaText1(TextAt(b, length, 0));
      break;
    case MIDDLE_TEXT_2:
      d.SetMidAreaText2(TextAt(b, length, 0));
      break;
    case EAST_TYPE:
      d.SetEastWidgetType(b[0]);
      break;
    case EAST_FADER:
      d.SetEastWidgetFaderValue(b[0]);
      break;
    case EAST_METER:
      d.SetEastWidgetMeterUpdate(b[0]);
      break;
    case SOUTH_WIDGET:
      if (b[0] == LCD_SOUTH_TEXT && !Fits(method, length, 2)) return;
      // The fixed bytes are the type, two images and the state; the text after them may be empty.
      if (b[0] == LCD_SOUTH_BUTTON && !Fits(method, length, 4)) return;
      d.SetSouthWidgetType(b[0]);
      if (b[0] == LCD_SOUTH_TEXT) {
        d.SetSouthTextAlignment(b[1]);
        d.SetSouthText(TextAt(b, length, 2));
      } else if (b[0] == LCD_SOUTH_BUTTON) {
        d.SetSouthButtonImages(b[1], b[2]);
        d.SetSouthWidgetState(b[3] != 0);
        d.SetSouthButtonText(TextAt(b, length, 4));
      } else if (b[0] > LCD_SOUTH_PAN) {
        ERR_TRACE("Unknown South widget type");
      }
      break;
    case SOUTH_STATE:
      d.SetSouthWidgetState(b[0] != 0);
      break;
    case SOUTH_GAIN:
      d.SetSouthGainWidgetValue(b[0]);
      break;
    case SOUTH_PAN:
      // The byte is read as signed: 246 becomes -10.
      d.SetSouthPanWidgetValue(SBYTE(b[0]));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- driver base

cLCDScreenDriverBase::cLCDScreenDriverBase(const char* netObjectName) {
  cSyscallLocker lock;
  mNetObject = new cLCDScreenNetObject(netObjectName, this);
}

cLCDScreenDriverBase::~cLCDScreenDriverBase() { DeleteNetObject(); }

void cLCDScreenDriverBase::DeleteNetObject() {
  // A derived destructor may have called this already; the base destructor's call then ends here.
  if (!mNetObject) return;
  cSyscallLocker lock;
  cLCDScreenNetObject* object = mNetObject;
  mNetObject = nullptr;
  // Cleared before Unregister, so that EntrypointMessage drops whatever still arrives.
  object->mDriver = nullptr;
  object->Unregister();
  delete object;
}
