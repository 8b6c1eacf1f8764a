/*
 * Lets one front-panel key choose the source of a zone or room and set its level. Linking happens
 * in two stages: CreateAssignments links the source count, level and meters, and the arrival of
 * the count then links the names, colours and selected source. Incoming values are stored by
 * EntrypointMessage and drawn from the stored copies. mSelecting switches the meaning of Up and
 * Down between level and browse list, and DisplaySourceSelection uses it to pick the screen.
 * Drawing needs both mHasScreen and a front panel, but values are stored without them.
 */
#include "FrontPanelSourceSelectSoftControl.h"

#include <QPen>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "FrontPanel.h"
#include "FrontPanelDrawing.h"
#include "SoftControlSetting.h"
#include "SystemBuilder.h"
#include "ObjectNames.h"

namespace {
typedef cSoftControlSetting S;
const char* const ROOMS = "Room Combiner";
const int LEFT_METER_X = 140;
const int RIGHT_METER_X = 148;
// Given to every link here, so a source object that does not exist is ignored.
sParameterLinkingCommand::tNotFoundCallback NoLink() {
  return [](const sParameterLinkingCommand&) {};
}
}  // namespace

cFrontPanelSourceSelectSoftControl::cFrontPanelSourceSelectSoftControl(const char* name, bool isPress, ULONG function,
                                                                       UBYTE zone, UWORD lowestLevel,
                                                                       UWORD highestLevel, bool offBelowLowest,
                                                                       cFrontPanel* frontPanel, bool zoneIsStereo)
    : cSoftSwitchControl(name, 47, isPress, true),
      mFrontPanel(frontPanel),
      mFunctionType(function),
      mZone(zone),
      mNumberOfSources(0),
      mCurrentSource(0),
      mBrowseSource(0),
      mSelecting(false),
      mLowestLevel(lowestLevel),
      mHighestLevel(highestLevel),
      mOffBelowLowest(offBelowLowest),
      mLevel(0),
      mRepeating(false),
      mLevelUp(false),
      mHasScreen(false),
      mZoneColour(0) {
  memset(mSourceNames, 0, sizeof(mSourceNames));
  memset(mSourceColours, 0, sizeof(mSourceColours));
  memset(mZoneName, 0, sizeof(mZoneName));
  CreateAssignments(zoneIsStereo);
}

// Queues the links that do not depend on the number of sources. A function type other than the two
// tested gets no links at all, which leaves the key without data.
void cFrontPanelSourceSelectSoftControl::CreateAssignments(bool zoneIsStereo) {
  const auto link = [this](const char* path, int source, VX_NET_DATA_SCALE own, bool sync, bool bidirect) {
    QueueParameterLink(path, VX_NET_DATA_SCALE(source), GetName(), own, sync, bidirect, false, false, NoLink());
  };
  if (mFunctionType == S::ZONE_CONTROL_SOURCE) {
    char selector[40];
    // The zone is held from 0 but the selector's name is built from 1, so mZone 0 asks for
    // selector 1.
    snprintf(selector, sizeof(selector), nObjectNames::SOURCE_SELECT_CONTROLLER, mZone + 1);
    link(selector, 4159, NUMBER_OF_SOURCES, true, false);
    link("Metering Repeater", 5128 + mZone, METER_LEFT, false, false);
    // The right meter of a stereo zone is the next meter after its left one. A mono zone leaves
    // METER_RIGHT unlinked, so no second bar is drawn from it.
    if (zoneIsStereo) link("Metering Repeater", 5129 + mZone, METER_RIGHT, false, false);
    link(nObjectNames::MIXER, 28928 + mZone, LEVEL, true, true);
  } else if (mFunctionType == S::ROOM_CONTROL_SOURCE) {
    link(ROOMS, 4193 + mZone, NUMBER_OF_SOURCES, true, false);
    link(ROOMS, 4129 + mZone, METER_LEFT, false, false);
    link(ROOMS, 4145 + mZone, METER_RIGHT, false, false);
    link(ROOMS, 4113 + mZone, LEVEL, true, true);
  }
}

// Covers just the first mNumberOfSources names and colours, so the count has to be stored before
// the call. The remove flag goes unchanged to every queued link, so one list of addresses serves
// for both making and removing them.
void cFrontPanelSourceSelectSoftControl::LinkSourceSelectorSourceNamesAndColours(bool remove) {
  const auto link = [&](const char* path, int source, int own, bool bidirect) {
    QueueParameterLink(path, VX_NET_DATA_SCALE(source), GetName(), VX_NET_DATA_SCALE(own), true, bidirect, false,
                       remove, NoLink());
  };
  if (mFunctionType == S::ZONE_CONTROL_SOURCE) {
    char selector[40];
    snprintf(selector, sizeof(selector), nObjectNames::SOURCE_SELECT_CONTROLLER, mZone + 1);
    for (int i = 0; i < mNumberOfSources; ++i) {
      link(selector, 4117 + i, SOURCE_NAME + i, false);
      link(selector, 4137 + i, SOURCE_COLOUR + i, false);
    }
    link(selector, 4160, SELECTED_SOURCE, true);
    link("Zone Channel Name Colour Manager", 4096 + mZone, ZONE_NAME, false);
    link("Zone Channel Name Colour Manager", 4160 + mZone, ZONE_COLOUR, false);
  } else if (mFunctionType == S::ROOM_CONTROL_SOURCE) {
    for (int i = 0; i < mNumberOfSources; ++i) {
      // Each room has a block of 20 entries, matching MAX_SOURCES. Room 2, source 3 takes its name
      // from 4225 + 40 + 3 = 4268 and its colour from 4545 + 43 = 4588.
      link(ROOMS, 4225 + 20 * mZone + i, SOURCE_NAME + i, false);
      link(ROOMS, 4545 + 20 * mZone + i, SOURCE_COLOUR + i, false);
    }
    link(ROOMS, 4865 + mZone, SELECTED_SOURCE, true);
    link(ROOMS, 4161 + mZone, ZONE_NAME, false);
    link(ROOMS, 4177 + mZone, ZONE_COLOUR, false);
  }
}

void cFrontPanelSourceSelectSoftControl::ZoneNumberOfSources(UBYTE count) {
  // Only 20 names and colours are held; more would link past them.
  mNumberOfSources = UBYTE(std::min<int>(count, MAX_SOURCES));
  // A shorter list may leave the cursor past its end: browsing source 7 when the count drops to 5
  // moves it to 4.
  mBrowseSource = BrowseIndex(mBrowseSource);
  LinkSourceSelectorSourceNamesAndColours(false);
}

UBYTE cFrontPanelSourceSelectSoftControl::BrowseIndex(UBYTE source) const {
  if (source < mNumberOfSources) return source;
  return mNumberOfSources ? UBYTE(mNumberOfSources - 1) : 0;
}

// mCurrentSource keeps the number as received, even beyond the count, while the browse index is
// clamped. A selection made elsewhere therefore also moves the cursor of an open list.
void cFrontPanelSourceSelectSoftControl::ZoneCurrentSource(UBYTE source) {
  mCurrentSource = source;
  mBrowseSource = BrowseIndex(source);
  DisplaySourceSelection(source);
}

// The target must hold NAME_LENGTH + 1 bytes. A payload of 20 bytes without a NUL gives 16
// characters, and the cleared 17th byte ends the string. An empty payload clears the name without
// reading the buffer.
void cFrontPanelSourceSelectSoftControl::CopyName(cVIDurMessage& message, char* name) {
  // At most 16 bytes of the payload, up to its first NUL; always terminated.
  const VX_NET_DATA_SCALE length = message.GetLength();
  const size_t available = length < NAME_LENGTH ? size_t(length) : size_t(NAME_LENGTH);
  const char* text = reinterpret_cast<const char*>(message.GetDataBuffer());
  const size_t used = available ? strnlen(text, available) : 0;
  memset(name, 0, NAME_LENGTH + 1);
  if (used) memcpy(name, text, used);
}

// Names and colours take 20 consecutive methods each, so they are matched as ranges before the
// switch, and the offset is the array index: 4100 is name 2, 4120 is colour 2. Numeric payloads
// that are too short are dropped and the old value stays.
void cFrontPanelSourceSelectSoftControl::EntrypointMessage(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE method = message.mMethod;
  if (method >= SOURCE_NAME && method < SOURCE_NAME + MAX_SOURCES) {
    CopyName(message, mSourceNames[method - SOURCE_NAME]);
    DisplaySourceSelection(mBrowseSource);
    return;
  }
  if (method >= SOURCE_COLOUR && method < SOURCE_COLOUR + MAX_SOURCES) {
    if (!HasPayload(message, 1)) return;
    mSourceColours[method - SOURCE_COLOUR] = message.GetDataBufferUBYTE(0);
    DisplaySourceSelection(mBrowseSource);
    return;
  }
  switch (method) {
    case NUMBER_OF_SOURCES:
      if (HasPayload(message, 1)) ZoneNumberOfSources(message.GetDataBufferUBYTE(0));
      return;
    case SELECTED_SOURCE:
      if (HasPayload(message, 1)) ZoneCurrentSource(message.GetDataBufferUBYTE(0));
      return;
    case METER_LEFT: ChannelMeter(message, LEFT_METER_X); return;
    case METER_RIGHT: ChannelMeter(message, RIGHT_METER_X); return;
    case LEVEL:
      if (!HasPayload(message, 2)) return;
      mLevel = message.GetDataBufferUWORD(0);
      DrawLevel();
      return;
    case ZONE_NAME:
      CopyName(message, mZoneName);
      DisplaySourceSelection(mCurrentSource);
      return;
    case ZONE_COLOUR:
      if (!HasPayload(message, 1)) return;
      mZoneColour = message.GetDataBufferUBYTE(0);
      DisplaySourceSelection(mCurrentSource);
      return;
    default: cSoftSwitchControl::EntrypointMessage(message); return;
  }
}

// Readings are not stored. One that arrives while the list is open or the screen belongs to
// another key is lost, and the bar returns with the next message.
void cFrontPanelSourceSelectSoftControl::ChannelMeter(cVIDurMessage& message, int x) {
  if (!HasPayload(message, 2) || !mHasScreen || mSelecting || !mFrontPanel) return;
  QImage image = cFrontPanelDrawing::BlankScreen();
  const QRect rect =
      cFrontPanelDrawing::DrawMeterBar(image, x, cFrontPanelDrawing::MeterGainToPixels(message.GetDataBufferSWORD(0)));
  mFrontPanel->UpdateScreen(image, rect);
}

bool cFrontPanelSourceSelectSoftControl::ScreenControl(bool take) {
  mHasScreen = take;
  return take;
}

// Pressing the key leaves the list without choosing: nothing is sent, and the cursor goes back to
// the current source.
void cFrontPanelSourceSelectSoftControl::SwitchStateChanged(bool state) {
  if (!state) return;
  mSelecting = false;
  mBrowseSource = BrowseIndex(mCurrentSource);
  DisplaySourceSelection(mCurrentSource);
}

bool cFrontPanelSourceSelectSoftControl::SelSwitchStateChanged(bool state) {
  if (!state) return true;
  if (!mSelecting) {
    mSelecting = true;
    DisplaySourceSelection(mBrowseSource);
    return false;
  }
  // Cleared before drawing, because DisplaySourceSelection reads it to return from the list to the
  // normal screen.
  mSelecting = false;
  mCurrentSource = mBrowseSource;
  InformOwnUBYTE(SELECTED_SOURCE, mCurrentSource);
  DisplaySourceSelection(mBrowseSource);
  return false;
}

// A press outside the list changes the level by FIRST_STEP at once and lets ActionTick go on in
// REPEAT_STEP steps. The release ends that repeat in either mode, so it is handled before
// mSelecting is looked at.
void cFrontPanelSourceSelectSoftControl::UpSwitchStateChanged(bool state) {
  if (!state) {
    mRepeating = false;
    return;
  }
  if (!mSelecting) {
    mRepeating = true;
    mLevelUp = true;
    ChangeLevel(FIRST_STEP);
  } else if (mBrowseSource > 0) {
    --mBrowseSource;
    DisplaySourceSelection(mBrowseSource);
  }
}

void cFrontPanelSourceSelectSoftControl::DownSwitchStateChanged(bool state) {
  if (!state) {
    mRepeating = false;
    return;
  }
  if (!mSelecting) {
    mRepeating = true;
    mLevelUp = false;
    ChangeLevel(FIRST_STEP);
  } else if (mBrowseSource + 1 < mNumberOfSources) {
    ++mBrowseSource;
    DisplaySourceSelection(mBrowseSource);
  }
}

void cFrontPanelSourceSelectSoftControl::ActionTick() {
  if (mRepeating) ChangeLevel(REPEAT_STEP);
}

// The stored level is first brought into range, so leaving off (0) starts from the lowest level.
// With limits 1000 and 5000 and a step of 256, up from 0 gives 1256 and up from 4900 stops at
// 5000. Down from 1100 stops at 1000, which becomes 0 when mOffBelowLowest is set. Working in int
// keeps a step below zero from wrapping before the clamp.
void cFrontPanelSourceSelectSoftControl::ChangeLevel(int step) {
  int level = std::max<int>(mLowestLevel, std::min<int>(mLevel, mHighestLevel));
  level += mLevelUp ? step : -step;
  if (level > mHighestLevel) level = mHighestLevel;
  if (level < mLowestLevel) level = mLowestLevel;
  if (level == mLowestLevel && mOffBelowLowest) level = 0;
  mLevel = UWORD(level);
  SendLevel();
}

void cFrontPanelSourceSelectSoftControl::SendLevel() {
  InformOwnUWORD(LEVEL, mLevel);
  DrawLevel();
}

// Takes an int so that neighbours can be asked for as source - 1 or source + 1. The names are
// cleared at the start and terminated by CopyName, so fromUtf8 finds their end.
QString cFrontPanelSourceSelectSoftControl::SourceName(int source) const {
  if (source < 0 || source >= MAX_SOURCES) return QString();
  return QString::fromUtf8(mSourceNames[source]);
}

// The draw methods called from here use mFrontPanel without a check of their own and rely on this
// one.
void cFrontPanelSourceSelectSoftControl::DisplaySourceSelection(UBYTE source) {
  if (!mHasScreen || !mFrontPanel) return;
  if (!mSelecting)
    DrawSelectedScreen(source);
  else if (mNumberOfSources)
    DrawSelectingScreen(source);
  else
    DrawNoSourcesScreen();
}

void cFrontPanelSourceSelectSoftControl::DrawSelectedScreen(UBYTE source) {
  QImage image = cFrontPanelDrawing::BlankScreen();
  {
    // A QImage takes one active painter at a time, so this block has to end before the text
    // painter is opened on the same image.
    QPainter frames(&image);
    frames.setRenderHint(QPainter::Antialiasing, true);
    frames.setBrush(Qt::NoBrush);
    frames.setPen(QPen(cFrontPanelDrawing::GetQtColourFromColour(mZoneColour), 4));
    frames.drawRect(QRect(QPoint(0, 0), QPoint(159, 127)));
    frames.setPen(QPen(cFrontPanelDrawing::GetQtColourFromColour(SourceColour(source)), 2));
    frames.drawRect(QRect(QPoint(4, 18), QPoint(103, 57)));
  }
  {
    cScreenPainter painter(image, true, false);
    const Qt::Alignment topLeft = Qt::AlignLeft | Qt::AlignTop;
    painter.Text(QRect(QPoint(4, 60), QPoint(125, 84)), QString::fromUtf8(mZoneName), 20, topLeft, QFont::Bold);
    painter.Text(QRect(QPoint(8, 20), QPoint(159, 44)), QStringLiteral("Source:"), 15, topLeft);
    painter.Text(QRect(QPoint(8, 40), QPoint(97, 64)), SourceName(source), 15, topLeft);
  }
  mFrontPanel->UpdateScreen(image, QRect(0, 0, cFrontPanelDrawing::WIDTH, cFrontPanelDrawing::HEIGHT));
  // The full-screen update has just covered the level bar, so it is drawn again from mLevel.
  DrawLevel();
}

// The cursor's source stands in the middle and its colour frames the screen. With 3 sources and
// the cursor on 2, the line above names source 1 and the line below is empty.
void cFrontPanelSourceSelectSoftControl::DrawSelectingScreen(UBYTE source) {
  QImage image = cFrontPanelDrawing::BlankScreen();
  {
    QPainter frames(&image);
    frames.setRenderHint(QPainter::Antialiasing, true);
    frames.setBrush(Qt::NoBrush);
    frames.setPen(QPen(cFrontPanelDrawing::GetQtColourFromColour(SourceColour(source)), 4));
    frames.drawRect(QRect(QPoint(0, 0), QPoint(159, 127)));
  }
  {
    cScreenPainter painter(image, true, false);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    painter.Text(QRect(QPoint(0, 4), QPoint(159, 18)), QStringLiteral("Source Sel"), 15, Qt::AlignCenter);
    painter.Text(QRect(QPoint(4, 33), QPoint(148, 50)), source > 0 ? SourceName(source - 1) : QString(), 15, left);
    painter.Text(QRect(QPoint(4, 90), QPoint(148, 107)),
                 source + 1 < mNumberOfSources ? SourceName(source + 1) : QString(), 15, left);
    painter.Text(QRect(QPoint(4, 60), QPoint(148, 84)), SourceName(source), 20, left, QFont::Bold);
  }
  mFrontPanel->UpdateScreen(image, QRect(0, 0, cFrontPanelDrawing::WIDTH, cFrontPanelDrawing::HEIGHT));
}

void cFrontPanelSourceSelectSoftControl::DrawNoSourcesScreen() {
  QImage image = cFrontPanelDrawing::BlankScreen();
  {
    cScreenPainter painter(image, true);
    painter.Text(QRect(QPoint(0, 40), QPoint(159, 54)), QStringLiteral("No Sources"), 15, Qt::AlignCenter);
  }
  mFrontPanel->UpdateScreen(image, QRect(0, 0, cFrontPanelDrawing::WIDTH, cFrontPanelDrawing::HEIGHT));
}

void cFrontPanelSourceSelectSoftControl::DrawLevel() {
  if (!mHasScreen || !mFrontPanel) return;
  QImage image = cFrontPanelDrawing::BlankScreen();
  const QRect rect = cFrontPanelDrawing::DrawLevelBar(image, cFrontPanelDrawing::LevelToPixels(mLevel));
  // Only the bar's rectangle is sent, so the blank rest of this image does not wipe the screen.
  mFrontPanel->UpdateScreen(image, rect);
}
