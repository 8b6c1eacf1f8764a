/*
 * Shows one level control on the front-panel screen: channel names, coloured frames, a level bar
 * and meter bars. The constructor links names, colours and meter values of other objects to this
 * object's own methods, and EntrypointMessage receives them. Names and colours are stored at any
 * time and redraw the screen only while this control holds it; meter values are drawn at once or
 * dropped. ScreenControl takes or gives up the screen, and a full redraw ends with the level bar.
 */
#include "FrontPanelLevelSoftControl.h"

#include <QPen>
#include <cstring>

#include "FrontPanel.h"
#include "FrontPanelDrawing.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "SystemBuilder.h"

namespace {
typedef cSoftControlSetting S;
const char* const INPUT_NAMES = "Input Channel Name Colour Manager";
const char* const ZONE_NAMES = "Zone Channel Name Colour Manager";
const char* const GROUP_NAMES = "Group Channel Name Colour Manager";
const char* const METERS = "Metering Repeater";
const char* const ROOMS = "Room Combiner";
// The meter bars are 5 wide and so cover x 140-144 and 148-152, to the right of the level bar at
// 132-136.
const int LEFT_METER_X = 140;
const int RIGHT_METER_X = 148;
}  // namespace

cFrontPanelLevelSoftControl::cFrontPanelLevelSoftControl(const char* name, bool isPress, ULONG function, UBYTE first,
                                                         UBYTE second, UWORD minimum, UWORD maximum,
                                                         bool minusInfAtMinimum, cFrontPanel* frontPanel,
                                                         UBYTE /*switchIndex*/, cMixerConfigurationBase& configuration)
    : cLevelSoftControl(name, isPress, function, first, second, minimum, maximum, minusInfAtMinimum, 7),
      mFrontPanel(frontPanel),
      mChannelColour1(0),
      mChannelColour2(0),
      mHasScreen(false) {
  memset(mChannelName1, 0, sizeof(mChannelName1));
  memset(mChannelName2, 0, sizeof(mChannelName2));
  // Comes last, so that a linked message finds cleared names and no screen, and is stored without
  // drawing.
  CreateAssignments(first, second, configuration);
}

bool cFrontPanelLevelSoftControl::IsCrosspoint(ULONG function) {
  switch (function) {
    case S::INPUT_CROSSPOINT_LEVEL_UP:
    case S::INPUT_CROSSPOINT_LEVEL_DOWN:
    case S::INPUT_CROSSPOINT_LEVEL:
    case S::ZONE_CROSSPOINT_LEVEL_UP:
    case S::ZONE_CROSSPOINT_LEVEL_DOWN:
    case S::ZONE_CROSSPOINT_LEVEL: return true;
    default: return false;
  }
}

// Chooses the source parameters by function; a and b are the control's first and second channel
// numbers, added to the base of each parameter block. Input 3, for example, takes its name from
// 4099, its colour from 4163 and its left meter from 4683.
void cFrontPanelLevelSoftControl::CreateAssignments(UBYTE a, UBYTE b, cMixerConfigurationBase& configuration) {
  const auto link = [this](const char* path, int source, VX_NET_DATA_SCALE own, bool sync) {
    QueueParameterLink(path, VX_NET_DATA_SCALE(source), GetName(), own, sync, false, false, false,
                       [](const sParameterLinkingCommand&) {});
  };
  const auto names = [&](const char* path, int name, int colour, VX_NET_DATA_SCALE ownName, VX_NET_DATA_SCALE ownColour) {
    link(path, name, ownName, true);
    link(path, colour, ownColour, true);
  };
  switch (mFunction) {
    case S::INPUT_LEVEL_UP:
    case S::INPUT_LEVEL_DOWN:
    case S::INPUT_LEVEL:
      names(INPUT_NAMES, 4096 + a, 4160 + a, NAME_1, COLOUR_1);
      link(METERS, 4680 + a, METER_LEFT, false);
      // The right meter of a stereo channel is the parameter after the left one: 4684 for input 3.
      // A mono channel gets no link, so its right bar is not drawn.
      if (configuration.IsInputStereo(a)) link(METERS, 4681 + a, METER_RIGHT, false);
      break;
    case S::ZONE_LEVEL_UP:
    case S::ZONE_LEVEL_DOWN:
    case S::ZONE_LEVEL:
      names(ZONE_NAMES, 4096 + a, 4160 + a, NAME_1, COLOUR_1);
      link(METERS, 5128 + a, METER_LEFT, false);
      if (configuration.IsZoneStereo(a)) link(METERS, 5129 + a, METER_RIGHT, false);
      break;
    case S::GROUP_LEVEL_UP:
    case S::GROUP_LEVEL_DOWN:
    // Group colours start 32 after the names, not 64 as for inputs and zones, and groups have no
    // meter links.
    case S::GROUP_LEVEL: names(GROUP_NAMES, 4096 + a, 4128 + a, NAME_1, COLOUR_1); break;
    case S::INPUT_CROSSPOINT_LEVEL_UP:
    case S::INPUT_CROSSPOINT_LEVEL_DOWN:
    case S::INPUT_CROSSPOINT_LEVEL:
      // The first number is the input and the second the zone. The two zone numbers of a zone
      // crosspoint are handled the same way below, and neither kind has meters.
      names(INPUT_NAMES, 4096 + a, 4160 + a, NAME_1, COLOUR_1);
      names(ZONE_NAMES, 4096 + b, 4160 + b, NAME_2, COLOUR_2);
      break;
    case S::ZONE_CROSSPOINT_LEVEL_UP:
    case S::ZONE_CROSSPOINT_LEVEL_DOWN:
    case S::ZONE_CROSSPOINT_LEVEL:
      names(ZONE_NAMES, 4096 + a, 4160 + a, NAME_1, COLOUR_1);
      names(ZONE_NAMES, 4096 + b, 4160 + b, NAME_2, COLOUR_2);
      break;
    case S::ROOM_LEVEL_UP:
    case S::ROOM_LEVEL_DOWN:
    case S::ROOM_LEVEL:
      names(ROOMS, 4161 + a, 4177 + a, NAME_1, COLOUR_1);
      // Rooms have both meters linked without a stereo check.
      link(ROOMS, 4129 + a, METER_LEFT, false);
      link(ROOMS, 4145 + a, METER_RIGHT, false);
      break;
    default: break;  // the base has traced the unknown function
  }
}

void cFrontPanelLevelSoftControl::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case NAME_1: ChannelName(message, mChannelName1); return;
    case NAME_2: ChannelName(message, mChannelName2); return;
    case COLOUR_1:
    case COLOUR_2:
      // A message without a colour byte leaves the stored colour and the screen as they are.
      if (!HasPayload(message, 1)) return;
      (message.mMethod == COLOUR_1 ? mChannelColour1 : mChannelColour2) = message.GetDataBufferUBYTE(0);
      if (mHasScreen) DrawScreen();
      return;
    case METER_LEFT: ChannelMeter(message, LEFT_METER_X); return;
    case METER_RIGHT: ChannelMeter(message, RIGHT_METER_X); return;
    default: cLevelSoftControl::EntrypointMessage(message); return;
  }
}

void cFrontPanelLevelSoftControl::ChannelName(cVIDurMessage& message, char* name) {
  // At most 16 bytes of the payload, up to its first NUL; always terminated.
  const VX_NET_DATA_SCALE length = message.GetLength();
  const size_t available = length < NAME_LENGTH ? size_t(length) : size_t(NAME_LENGTH);
  const char* text = reinterpret_cast<const char*>(message.GetDataBuffer());
  // strnlen is bounded by the payload, which need not contain a NUL: "Bar" followed by a NUL gives
  // 3, while 16 characters without one give 16.
  const size_t used = available ? strnlen(text, available) : 0;
  // Clearing the whole buffer, one byte longer than the longest name, removes the rest of a longer
  // old name and leaves the terminator.
  memset(name, 0, NAME_LENGTH + 1);
  if (used) memcpy(name, text, used);
  if (mHasScreen) DrawScreen();
}

void cFrontPanelLevelSoftControl::ChannelMeter(cVIDurMessage& message, int x) {
  // The value isn't stored, so after the control takes the screen a meter bar appears only with
  // the next meter message.
  if (!HasPayload(message, 2) || !mHasScreen || !mFrontPanel) return;
  // The image is black outside the bar, so only the returned rectangle may be transferred; sending
  // more would wipe names and frames.
  QImage image = cFrontPanelDrawing::BlankScreen();
  const QRect rect =
      cFrontPanelDrawing::DrawMeterBar(image, x, cFrontPanelDrawing::MeterGainToPixels(message.GetDataBufferSWORD(0)));
  mFrontPanel->UpdateScreen(image, rect);
}

bool cFrontPanelLevelSoftControl::ScreenControl(bool take) {
  // Set before drawing, because DrawLevel at the end of DrawScreen does nothing while the flag is
  // false.
  mHasScreen = take;
  if (take) DrawScreen();
  return take;
}

void cFrontPanelLevelSoftControl::DrawLevel() {
  if (!mHasScreen || !mFrontPanel) return;
  QImage image = cFrontPanelDrawing::BlankScreen();
  const QRect rect = cFrontPanelDrawing::DrawLevelBar(image, cFrontPanelDrawing::LevelToPixels(mLevel));
  mFrontPanel->UpdateScreen(image, rect);
}

void cFrontPanelLevelSoftControl::DrawScreen() {
  if (!mFrontPanel) return;
  QImage image = cFrontPanelDrawing::BlankScreen();
  {
    // The block ends this painter before the text painter begins, since an image can have only one
    // active painter.
    QPainter frames(&image);
    frames.setRenderHint(QPainter::Antialiasing, true);
    frames.setBrush(Qt::NoBrush);
    // The pen is 4 wide and centred on the rectangle, so about half of the outer frame falls off
    // the screen; the inner one, 4 pixels further in, lies directly beside it. Colour 0 is black
    // and leaves no visible frame.
    frames.setPen(QPen(cFrontPanelDrawing::GetQtColourFromColour(mChannelColour1), 4));
    frames.drawRect(QRect(QPoint(0, 0), QPoint(159, 127)));
    frames.setPen(QPen(cFrontPanelDrawing::GetQtColourFromColour(mChannelColour2), 4));
    frames.drawRect(QRect(QPoint(4, 4), QPoint(155, 123)));
  }
  {
    // Clearing is turned off here, as it would erase the frames just drawn.
    cScreenPainter painter(image, true, false);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    if (IsCrosspoint(mFunction)) {
      painter.Text(QRect(QPoint(10, 20), QPoint(119, 69)), QString::fromUtf8(mChannelName1), 20, left);
      painter.Text(QRect(QPoint(10, 60), QPoint(119, 109)), QString::fromUtf8(mChannelName2), 20, left);
      // The three boxes overlap, but each text is centred vertically: the names near rows 45 and
      // 85, with "To:" between them near row 65.
      painter.Text(QRect(QPoint(19, 40), QPoint(128, 89)), QStringLiteral("To:"), 10, Qt::AlignCenter);
    } else {
      painter.Text(QRect(QPoint(10, 40), QPoint(119, 89)), QString::fromUtf8(mChannelName1), 20, left);
    }
  }
  mFrontPanel->UpdateScreen(image, QRect(0, 0, cFrontPanelDrawing::WIDTH, cFrontPanelDrawing::HEIGHT));
  // The full-screen update has just blacked out the bar area, so the level bar must be sent after
  // it.
  DrawLevel();
}
