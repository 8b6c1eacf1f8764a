/*
 * Keeps the contents of one controller LCD screen and passes them to the screen object in the box.
 * A setter stores its value and informs it at once, which reaches the screen through the links
 * made by LinkToLCDScreen. When a link asks for the current value, UpdateNewObject answers from
 * the stored copy. Both paths build the north and south widgets with the same payload functions,
 * so the byte layout of a widget is defined in one place.
 */
#include "IPControllers/IPCtlrLCDScreenManager.h"

#include <cstring>

#include "IPControllers/IPCtlrManagerBase.h"
#include "SystemBuilder.h"
#include "Trace.h"

namespace {

// Null gives an empty string. strnlen looks at no more than length bytes, so a longer text is cut:
// "ABCDE" with length 3 becomes "ABC".
std::string Cut(const char* text, size_t length) {
  if (!text) return std::string();
  return std::string(text, strnlen(text, length));
}
// Appending a null pointer to a std::string is undefined, so null is turned into an empty text
// first.
const char* Safe(const char* text) { return text ? text : ""; }

}  // namespace

cIPCtlrLCDScreenManager::cIPCtlrLCDScreenManager(const char* name)
    : cNetObject(name, NUMBER_OF_PARAMETERS),
      mChannelColour(LCD_BACKLIGHT_DEFAULT),
      mNorthType(LCD_NORTH_TEXT),
      mNorthImage(LCD_IMAGE_GREEN),
      mNorthState(false),
      mEastType(LCD_EAST_NONE),
      mEastFader(0),
      mEastMeter(0),
      mSouthType(LCD_SOUTH_TEXT),
      mSouthAlignment(TEXT_ALIGN_LEFT),
      mSouthImage(LCD_IMAGE_GREEN),
      mSouthState(false),
      mSouthGain(0),
      mSouthPan(0) {}

// The parameter number is the same at both ends of a link. Entries with mSync false are linked
// without asking for the current value, so the screen first hears of them at their next change.
void cIPCtlrLCDScreenManager::LinkToLCDScreen(const char* path, cIPCtlrManagerBase* manager) {
  static const struct {
    VX_NET_DATA_SCALE mParameter;
    bool mSync;
  } LINKS[] = {{4096, true}, {4097, true},  {4098, true},  {4100, true},  {4101, true},  {4102, true}, {4103, true},
               {4105, true}, {4107, true},  {4108, true},  {4099, false}, {4106, false}, {4104, false}};
  // Without a manager the callback stays empty, and a failed link is reported to nobody here.
  const sParameterLinkingCommand::tNotFoundCallback failed =
      manager ? manager->LinkFailedHandler() : sParameterLinkingCommand::tNotFoundCallback();
  for (const auto& link : LINKS)
    QueueParameterLink(GetName(), link.mParameter, path, link.mParameter, link.mSync, false, false, false, failed);
}

// --- Payloads

bool cIPCtlrLCDScreenManager::NorthPayload(std::string& out, eLCDNorthWidgetType type, const char* text,
                                           eLCDButtonImages image, bool state) {
  // A text widget is 0, the text and a zero byte: "Mic" gives five bytes. A button is 1, 0, image,
  // state, then the text and a zero byte. An unknown type returns false with out left empty, and
  // callers then send nothing.
  out.clear();
  switch (type) {
    case LCD_NORTH_TEXT:
      out.push_back(char(0));
      break;
    case LCD_NORTH_BUTTON:
      // Appended as a character list because the bytes may be zero, where a C string would end.
      out += {char(1), char(0), char(UBYTE(image)), char(state ? 1 : 0)};
      break;
    default:
      ERR_TRACE("Unknown LCD North Widget Type");
      return false;
  }
  out += Safe(text);
  out.push_back(char(0));
  return true;
}

bool cIPCtlrLCDScreenManager::SouthPayload(std::string& out, eLCDSouthWidgetType type, eTextHAlign alignment,
                                           const char* text, eLCDButtonImages image, bool state) {
  // Text carries its alignment in the second byte, while a button has 0 there and ignores the
  // alignment argument.
  out.clear();
  switch (type) {
    case LCD_SOUTH_TEXT:
      out += {char(0), char(UBYTE(alignment))};
      break;
    case LCD_SOUTH_BUTTON:
      out += {char(1), char(0), char(UBYTE(image)), char(state ? 1 : 0)};
      break;
    case LCD_SOUTH_GAIN:
    case LCD_SOUTH_PAN:
      // Gain and pan are the type byte alone, with no text or terminator, hence the early return.
      // The enumerator's value is what goes out, so renumbering it changes the message. The
      // position shown travels separately through the gain and pan parameters.
      out.push_back(char(UBYTE(type)));
      return true;
    default:
      ERR_TRACE("Unknown LCD South Widget Type");
      return false;
  }
  out += Safe(text);
  out.push_back(char(0));
  return true;
}

void cIPCtlrLCDScreenManager::InformString(VX_NET_DATA_SCALE parameter, const std::string& bytes) {
  // The length is passed explicitly because payloads contain zero bytes before their end.
  InformOwnBytes(parameter, reinterpret_cast<const UBYTE*>(bytes.data()), VX_NET_DATA_SCALE(bytes.size()));
}

void cIPCtlrLCDScreenManager::InformText(VX_NET_DATA_SCALE parameter, const char* text) {
  // The size of a std::string leaves out its terminator, so one is added as data: "AB" is sent as
  // three bytes.
  std::string bytes = Safe(text);
  bytes.push_back(char(0));
  InformString(parameter, bytes);
}

// --- Setters: store, then inform the value as passed

void cIPCtlrLCDScreenManager::SetLCDChannelColour(eIPCtlrLCDBacklightColours colour) {
  mChannelColour = colour;
  InformOwnUBYTE(PARAMETER_CHANNEL_COLOUR, UBYTE(colour));
}

void cIPCtlrLCDScreenManager::SetNorthWidget(eLCDNorthWidgetType type, const char* text, eLCDButtonImages image,
                                             bool state) {
  // The fields are stored even if the type is unknown. Nothing is informed then, and a later sync
  // of the widget sends nothing either.
  mNorthType = type;
  mNorthText = Cut(text, TEXT_LENGTH);
  mNorthImage = image;
  mNorthState = state;
  std::string payload;
  if (NorthPayload(payload, type, text, image, state)) InformString(PARAMETER_NORTH_WIDGET, payload);
}

void cIPCtlrLCDScreenManager::SetNorthWidgetState(UBYTE state) {
  // This is the same field the whole widget uses, so a later sync of the north widget carries the
  // new state. Any nonzero value counts as on: 5 is stored as true and informed as 1.
  mNorthState = state != 0;
  InformOwnUBYTE(PARAMETER_NORTH_STATE, mNorthState ? 1 : 0);
}

void cIPCtlrLCDScreenManager::SetMidAreaText1(const char* text) {
  mMiddleText1 = Cut(text, TEXT_LENGTH);
  InformText(PARAMETER_MIDDLE_TEXT_1, text);
}

void cIPCtlrLCDScreenManager::SetMidAreaText2(const char* text) {
  // The second middle text has its own length limit, separate from the one shared by the other
  // texts.
  mMiddleText2 = Cut(text, MIDDLE_TEXT_2_LENGTH);
  InformText(PARAMETER_MIDDLE_TEXT_2, text);
}

void cIPCtlrLCDScreenManager::SetEastWidgetType(eLCDEastWidgetType type) {
  mEastType = type;
  InformOwnUBYTE(PARAMETER_EAST_TYPE, UBYTE(type));
}

void cIPCtlrLCDScreenManager::SetEastWidgetFaderValue(UBYTE value) {
  mEastFader = value;
  InformOwnUBYTE(PARAMETER_EAST_FADER, value);
}

void cIPCtlrLCDScreenManager::SetEastWidgetMeterUpdate(UBYTE value) {
  mEastMeter = value;
  InformOwnUBYTE(PARAMETER_EAST_METER, value);
}

void cIPCtlrLCDScreenManager::SetSouthWidget(eLCDSouthWidgetType type, eTextHAlign alignment, const char* text,
                                             eLCDButtonImages image, bool state) {
  // The stored gain and pan values are left alone, so switching the widget to gain or pan keeps
  // the last value set.
  mSouthType = type;
  mSouthAlignment = alignment;
  mSouthText = Cut(text, TEXT_LENGTH);
  mSouthImage = image;
  mSouthState = state;
  std::string payload;
  if (SouthPayload(payload, type, alignment, text, image, state)) InformString(PARAMETER_SOUTH_WIDGET, payload);
}

void cIPCtlrLCDScreenManager::SetSouthWidgetState(UBYTE state) {
  mSouthState = state != 0;
  InformOwnUBYTE(PARAMETER_SOUTH_STATE, mSouthState ? 1 : 0);
}

void cIPCtlrLCDScreenManager::SetSouthGainWidgetValue(UBYTE value) {
  mSouthGain = value;
  InformOwnUBYTE(PARAMETER_SOUTH_GAIN, value);
}

void cIPCtlrLCDScreenManager::SetSouthPanWidgetValue(SBYTE value) {
  mSouthPan = value;
  // The sign survives as two's complement: -1 is sent as 255. The sync below uses the same cast.
  InformOwnUBYTE(PARAMETER_SOUTH_PAN, UBYTE(value));
}

// --- Syncs: the stored values

void cIPCtlrLCDScreenManager::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                              VX_NET_DATA_SCALE sourceMethod) {
  // sourceMethod picks which value of this object to send, while method is the receiver's
  // parameter that it is sent to.
  std::string bytes;
  auto send = [&](const std::string& payload) {
    SendBytes(connectionId, handle, method, reinterpret_cast<const UBYTE*>(payload.data()),
              VX_NET_DATA_SCALE(payload.size()));
  };
  // Stored texts have no terminator of their own, so one is added here to match what InformText
  // sends.
  auto sendText = [&](const std::string& text) { send(text + char(0)); };
  switch (sourceMethod) {
    case PARAMETER_CHANNEL_COLOUR:
      SendUBYTE(connectionId, handle, method, UBYTE(mChannelColour));
      break;
    case PARAMETER_RESERVED:
      // No field stands behind this parameter, so a sync is always answered with 0.
      SendUBYTE(connectionId, handle, method, 0);
      break;
    case PARAMETER_NORTH_WIDGET:
      if (NorthPayload(bytes, mNorthType, mNorthText.c_str(), mNorthImage, mNorthState)) send(bytes);
      break;
    case PARAMETER_NORTH_STATE:
      SendUBYTE(connectionId, handle, method, mNorthState ? 1 : 0);
      break;
    case PARAMETER_MIDDLE_TEXT_1:
      sendText(mMiddleText1);
      break;
    case PARAMETER_MIDDLE_TEXT_2:
      sendText(mMiddleText2);
      break;
    case PARAMETER_EAST_TYPE:
      SendUBYTE(connectionId, handle, method, UBYTE(mEastType));
      break;
    case PARAMETER_EAST_FADER:
      SendUBYTE(connectionId, handle, method, mEastFader);
      break;
    case PARAMETER_EAST_METER:
      SendUBYTE(connectionId, handle, method, mEastMeter);
      break;
    case PARAMETER_SOUTH_WIDGET:
      // An unknown stored type makes the payload fail, and the request then goes unanswered.
      if (SouthPayload(bytes, mSouthType, mSouthAlignment, mSouthText.c_str(), mSouthImage, mSouthState)) send(bytes);
      break;
    case PARAMETER_SOUTH_STATE:
      SendUBYTE(connectionId, handle, method, mSouthState ? 1 : 0);
      break;
    case PARAMETER_SOUTH_GAIN:
      SendUBYTE(connectionId, handle, method, mSouthGain);
      break;
    case PARAMETER_SOUTH_PAN:
      SendUBYTE(connectionId, handle, method, UBYTE(mSouthPan));
      break;
    default:
      cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
      break;
  }
}
