/*
 * Shows up to sixteen level bars side by side and moves them as metering messages arrive. The
 * constructor queues the links, draws the title page once and marks every bar as not drawn. After
 * that EntrypointMessage picks out the meter methods, MeterRxed turns the method into a slot and
 * the gain into a height, and DrawMeter repaints just that bar.
 */
#include "FrontPanelScreenMeters.h"

#include <QString>
#include <cstring>

#include "FrontPanel.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "SystemBuilder.h"
#include "Trace.h"

const char* const cFrontPanelScreenMeters::OBJECT_NAME = "Unit Front Panel Meters";
constexpr UBYTE cFrontPanelScreenMeters::NOT_DRAWN;

cFrontPanelScreenMeters::cFrontPanelScreenMeters(const char* name, cFrontPanel* frontPanel,
                                                 cMixerConfigurationBase& configuration, bool zoneMeters,
                                                 UBYTE firstChannel)
    : cNetObject(name, 0, false, false),
      mFrontPanel(frontPanel),
      mMixerConfiguration(configuration),
      mZoneMeters(zoneMeters),
      mFirstChannel(firstChannel) {
  CreateAssignments();
  DrawScreen();
  // No bar has a height yet, so a first reading counts as a change even when it comes to 0 pixels.
  memset(mMeterPixels, NOT_DRAWN, sizeof(mMeterPixels));
}

void cFrontPanelScreenMeters::CreateAssignments() {
  for (int s = 0; s < SLOTS; ++s) {
    const int c = mFirstChannel + s;
    // Only zones are cut short: from first channel 16 with 20 zones in use, slots 0 to 3 are
    // linked and the rest stay NOT_DRAWN.
    if (mZoneMeters && c >= mMixerConfiguration.GetZonesInUse()) break;
    const VX_NET_DATA_SCALE source = VX_NET_DATA_SCALE((mZoneMeters ? ZONE_METERS : INPUT_METERS) + c);
    QueueParameterLink("Metering Repeater", source, GetName(), VX_NET_DATA_SCALE(M_METER + s), false);
  }
}

// QString::arg fills the lowest numbered marker left, so %2 takes the first number and %3 the
// second. First channel 16 with 20 zones in use gives (17-20).
QString cFrontPanelScreenMeters::Subtitle() const {
  if (!mZoneMeters) return QStringLiteral("Input Meters (%2-%3)").arg(mFirstChannel + 1).arg(mFirstChannel + 16);
  if (mFirstChannel == 0) return QStringLiteral("Zone Meters (%2-%3)").arg(1).arg(16);
  return QStringLiteral("Zone Meters (%2-%3)").arg(mFirstChannel + 1).arg(mMixerConfiguration.GetZonesInUse());
}

void cFrontPanelScreenMeters::DrawScreen() {
  QImage image = cFrontPanelDrawing::BlankScreen();
  {
    cScreenPainter painter(image, true);
    painter.Title(QStringLiteral("Meters"));
    painter.Text(QRect(QPoint(0, 100), QPoint(159, 115)), Subtitle(), 10, Qt::AlignCenter);
  }
  if (mFrontPanel) mFrontPanel->UpdateScreen(image, QRect(0, 0, cFrontPanelDrawing::WIDTH, cFrontPanelDrawing::HEIGHT));
}

void cFrontPanelScreenMeters::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod >= M_METER && message.mMethod < M_METER + SLOTS) {
    MeterRxed(message);
    return;
  }
  cNetObject::EntrypointMessage(message);
}

void cFrontPanelScreenMeters::MeterRxed(cVIDurMessage& message) {
  if (!HasPayload(message, 2)) return;
  const UBYTE slot = UBYTE(message.mMethod - M_METER);
  const UBYTE pixels = cFrontPanelDrawing::MeterGainToPixels(SWORD(message.GetDataBufferUWORD(0)));
  if (pixels == mMeterPixels[slot]) return;
  mMeterPixels[slot] = pixels;
  DrawMeter(slot, pixels);
}

// Slots lie 9 pixels apart, starting at 12. With first channel 0, slot 1 sits at 21, or at 18 when
// its channel is stereo.
int cFrontPanelScreenMeters::BarX(UBYTE slot) const {
  const UBYTE c = UBYTE(mFirstChannel + slot);
  const bool stereo = mZoneMeters ? mMixerConfiguration.IsZoneStereo(c) : mMixerConfiguration.IsInputStereo(c);
  return stereo && (c & 1) ? 9 + 9 * slot : 12 + 9 * slot;
}

void cFrontPanelScreenMeters::DrawMeter(UBYTE slot, UBYTE pixels) {
  QImage image = cFrontPanelDrawing::BlankScreen();
  const QRect rect = cFrontPanelDrawing::DrawMeterBar(image, BarX(slot), pixels);
  if (mFrontPanel) mFrontPanel->UpdateScreen(image, rect);
}
