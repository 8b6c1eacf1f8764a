/*
 * Turns screen operations into property changes. Each setter copies its arguments into a closure
 * and hands it to OnGuiThread; the closure converts the value, stores it in a member and emits the
 * matching signal. Colour codes go through the virtual palette methods, byte levels become
 * fractions, and texts are cut to the length of their field. The setters return before the change
 * is made, so a property read straight after one can still give the old value.
 */
#include "QtLCDScreenDriver.h"

#include "LCDScreenTypes.h"
#include "Trace.h"

namespace {

// Makes a copy that the queued closure can own, since the caller's string may be gone when it
// runs. The explicit size keeps embedded zero characters.
QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

cQtSignalSlotLCDScreenDriver::cQtSignalSlotLCDScreenDriver(const char* netObjectName)
    : QObject(nullptr), cLCDScreenDriverBase(netObjectName) {}

// The network object goes first: no call is queued once the members start going.
cQtSignalSlotLCDScreenDriver::~cQtSignalSlotLCDScreenDriver() { DeleteNetObject(); }

void cQtSignalSlotLCDScreenDriver::OnGuiThread(std::function<void()> apply) {
  // Queued even when the caller is already on this thread, which keeps the order the same for all
  // callers. With this as the context, Qt discards calls still pending when the object is
  // destroyed, so the captured pointer is not used afterwards.
  QMetaObject::invokeMethod(this, std::move(apply), Qt::QueuedConnection);
}

// Code 0 and codes above 7 give the dark grey that the colour members start with, without a trace.
QColor cQtSignalSlotLCDScreenDriver::BacklightColourToQColor(UBYTE colour) const {
  switch (colour) {
    case 1: return QColor(255, 69, 74);
    case 2: return QColor(46, 204, 113);
    case 3: return QColor(245, 215, 110);
    case 4: return QColor(68, 108, 179);
    case 5: return QColor(200, 80, 200);
    case 6: return QColor(78, 205, 196);
    case 7: return QColor(225, 225, 225);
    default: return QColor(30, 30, 30);
  }
}

QColor cQtSignalSlotLCDScreenDriver::ButtonImageTypeToQColor(int image) const {
  switch (image) {
    case LCD_IMAGE_GREY: return QColor(130, 130, 130);
    case LCD_IMAGE_RED: return QColor(237, 28, 36);
    case LCD_IMAGE_GREEN: return QColor(140, 197, 64);
    case LCD_IMAGE_YELLOW: return QColor(255, 242, 0);
    case LCD_IMAGE_BLUE: return QColor(0, 174, 239);
    // An unknown image is traced but still gets a visible light grey, so the caller needs no error
    // path.
    default:
      ERR_TRACE("Unknown eLCDButtonImages type");
      return QColor(225, 225, 225);
  }
}

// White on every backlight here; a subclass can make the text depend on the code.
QColor cQtSignalSlotLCDScreenDriver::TextColourForBacklight(UBYTE) const { return QColor(255, 255, 255); }

void cQtSignalSlotLCDScreenDriver::SetLCDChannelColour(UBYTE colour) {
  OnGuiThread([this, colour] {
    // Both colours are set before either signal, so a slot on one of them sees a matching pair.
    mBorderColour = BacklightColourToQColor(colour);
    mTextColour = TextColourForBacklight(colour);
    emit BorderColourChanged();
    emit TextColourChanged();
  });
}

void cQtSignalSlotLCDScreenDriver::SetMixSendColour(UBYTE colour) {
  OnGuiThread([this, colour] {
    mMixSendColour = BacklightColourToQColor(colour);
    emit MixSendColourChanged();
  });
}

void cQtSignalSlotLCDScreenDriver::SetNorthWidgetType(UBYTE type) {
  // The type is passed on as a plain number, with no range check; its meaning is left to the QML
  // side.
  OnGuiThread([this, type] {
    mNorthWidgetType = type;
    emit NorthWidgetTypeChanged();
  });
}

void cQtSignalSlotLCDScreenDriver::SetNorthButtonImages(UBYTE offImage, UBYTE onImage) {
  OnGuiThread([this, offImage, onImage] {
    // The off colour is announced before the on colour changes, so a slot on the first signal
    // still reads the previous on colour.
    mNorthOffColour = ButtonImageTypeToQColor(offImage);
    emit NorthButtonWidgetOffColourChanged();
    mNorthOnColour = ButtonImageTypeToQColor(onImage);
    emit NorthButtonWidgetOnColourChanged();
  });
}

// Has to run on the GUI thread, as it writes the member and signals directly; the two setters
// below call it from their queued closures. A text shorter than the limit is kept whole.
void cQtSignalSlotLCDScreenDriver::SetNorthTextNow(const QString& text) {
  mNorthText = text.left(TEXT_LENGTH);
  emit NorthTextChanged();
}

void cQtSignalSlotLCDScreenDriver::SetNorthButtonText(const std::string& text) {
  OnGuiThread([this, t = Utf8(text)] { SetNorthTextNow(t); });
}

// Writes the same property as SetNorthButtonText, so the later of the two calls decides what is
// shown.
void cQtSignalSlotLCDScreenDriver::SetNorthText(const std::string& text) {
  OnGuiThread([this, t = Utf8(text)] { SetNorthTextNow(t); });
}

void cQtSignalSlotLCDScreenDriver::SetNorthWidgetState(bool state) {
  OnGuiThread([this, state] {
    // Only the flag changes; the on and off colours stay as SetNorthButtonImages left them.
    mNorthState = state;
    emit NorthButtonWidgetStateChanged();
  });
}

void cQtSignalSlotLCDScreenDriver::SetMidAreaText1(const std::string& text) {
  OnGuiThread([this, t = Utf8(text)] {
    mMidAreaText1 = t.left(TEXT_LENGTH);
    emit MidAreaText1Changed();
  });
}

void cQtSignalSlotLCDScreenDriver::SetMidAreaText2(const std::string& text) {
  OnGuiThread([this, t = Utf8(text)] {
    // This field holds one character less than the first mid-area text.
    mMidAreaText2 = t.left(MID_AREA_TEXT_2_LENGTH);
    emit MidAreaText2Changed();
  });
}

void cQtSignalSlotLCDScreenDriver::SetEastWidgetType(UBYTE type) {
  OnGuiThread([this, type] {
    mEastWidgetType = type;
    emit EastWidgetTypeChanged();
  });
}

void cQtSignalSlotLCDScreenDriver::SetEastWidgetFaderValue(UBYTE value) {
  OnGuiThread([this, value] {
    // Maps 0 to 255 onto 0.0 to 1.0, so 51 gives 0.2. The divisor is a double, since an integer
    // division would leave only 0 and 1.
    mEastFader = value / 255.0;
    emit EastFaderWidgetValueChanged();
  });
}

void cQtSignalSlotLCDScreenDriver::SetEastWidgetMeterUpdate(UBYTE value) {
  OnGuiThread([this, value] {
    // Same scale as the fader, but a separate member, so the two values do not overwrite each
    // other.
    mEastMeter = value / 255.0;
    emit EastMeterWidgetValueChanged();
  });
}

void cQtSignalSlotLCDScreenDriver::SetSouthWidgetType(UBYTE type) {
  OnGuiThread([this, type] {
    mSouthWidgetType = type;
    emit SouthWidgetTypeChanged();
  });
}

void cQtSignalSlotLCDScreenDriver::SetSouthButtonImages(UBYTE offImage, UBYTE onImage) {
  OnGuiThread([this, offImage, onImage] {
    // Same order as for the north button: each colour is stored and announced before the next is
    // touched.
    mSouthOffColour = ButtonImageTypeToQColor(offImage);
    emit SouthButtonWidgetOffColourChanged();
    mSouthOnColour = ButtonImageTypeToQColor(onImage);
    emit SouthButtonWidgetOnColourChanged();
  });
}

// South counterpart of SetNorthTextNow, with the same limit and the same need for the GUI thread.
void cQtSignalSlotLCDScreenDriver::SetSouthTextNow(const QString& text) {
  mSouthText = text.left(TEXT_LENGTH);
  emit SouthTextChanged();
}

void cQtSignalSlotLCDScreenDriver::SetSouthButtonText(const std::string& text) {
  OnGuiThread([this, t = Utf8(text)] { SetSouthTextNow(t); });
}

// Shares its property with SetSouthButtonText; the text queued last stays.
void cQtSignalSlotLCDScreenDriver::SetSouthText(const std::string& text) {
  OnGuiThread([this, t = Utf8(text)] { SetSouthTextNow(t); });
}

void cQtSignalSlotLCDScreenDriver::SetSouthWidgetState(bool state) {
  OnGuiThread([this, state] {
    mSouthState = state;
    emit SouthButtonWidgetStateChanged();
  });
}

void cQtSignalSlotLCDScreenDriver::SetSouthGainWidgetValue(UBYTE value) {
  OnGuiThread([this, value] {
    mSouthGain = value / 255.0;
    emit SouthGainWidgetValueChanged();
  });
}

void cQtSignalSlotLCDScreenDriver::SetSouthPanWidgetValue(SBYTE value) {
  OnGuiThread([this, value] {
    // The negative side has one value more than the positive side, so each has its own divisor:
    // -128 gives -1.0, -64 gives -0.5, 0 gives 0.0 and 127 gives 1.0.
    mSouthPan = value < 0 ? value / 128.0 : value / 127.0;
    emit SouthPanWidgetValueChanged();
  });
}

void cQtSignalSlotLCDScreenDriver::SetSouthTextAlignment(UBYTE alignment) {
  OnGuiThread([this, alignment] {
    mSouthTextAlignment = alignment;
    emit SouthTextAlignmentChanged();
  });
}
