/*
 * Joins the operations of an LCD screen interface to properties that QML can only read. The
 * overrides take raw codes and bytes; the members hold what QML needs, namely colours, fractions
 * and shortened texts. The signals carry no arguments, so a binding reads the getter again when
 * one arrives. The palette methods are virtual, which lets a subclass change the colours without
 * touching the setters.
 */
#pragma once
// The LCD screen of a simulated controller for QML. Operations arrive on the message thread
// and are applied on this object's (the GUI) thread through queued calls, in their order:
// every property changes and notifies on the GUI thread only. Each setter notifies, also
// when the value did not change.
#include <QColor>
#include <QObject>
#include <QString>
#include <functional>

#include "LCDScreenDriverBase.h"

// QObject has to stay the first base, as moc requires. No property has a WRITE accessor, so the
// overrides below are the way to change one.
class cQtSignalSlotLCDScreenDriver : public QObject, public cLCDScreenDriverBase {
  Q_OBJECT
  Q_PROPERTY(QColor borderColour READ borderColour NOTIFY BorderColourChanged)
  Q_PROPERTY(QColor mixSendColour READ mixSendColour NOTIFY MixSendColourChanged)
  Q_PROPERTY(QColor textColour READ textColour NOTIFY TextColourChanged)
  Q_PROPERTY(int northWidgetType READ northWidgetType NOTIFY NorthWidgetTypeChanged)
  Q_PROPERTY(QColor northButtonWidgetOffColour READ northButtonWidgetOffColour NOTIFY
                 NorthButtonWidgetOffColourChanged)
  Q_PROPERTY(QColor northButtonWidgetOnColour READ northButtonWidgetOnColour NOTIFY NorthButtonWidgetOnColourChanged)
  Q_PROPERTY(bool northButtonWidgetState READ northButtonWidgetState NOTIFY NorthButtonWidgetStateChanged)
  Q_PROPERTY(QString northText READ northText NOTIFY NorthTextChanged)
  Q_PROPERTY(QString midAreaText1 READ midAreaText1 NOTIFY MidAreaText1Changed)
  Q_PROPERTY(QString midAreaText2 READ midAreaText2 NOTIFY MidAreaText2Changed)
  Q_PROPERTY(int eastWidgetType READ eastWidgetType NOTIFY EastWidgetTypeChanged)
  Q_PROPERTY(double eastFaderWidgetValue READ eastFaderWidgetValue NOTIFY EastFaderWidgetValueChanged)
  Q_PROPERTY(double eastMeterWidgetValue READ eastMeterWidgetValue NOTIFY EastMeterWidgetValueChanged)
  Q_PROPERTY(int southWidgetType READ southWidgetType NOTIFY SouthWidgetTypeChanged)
  Q_PROPERTY(QColor southButtonWidgetOffColour READ southButtonWidgetOffColour NOTIFY
                 SouthButtonWidgetOffColourChanged)
  Q_PROPERTY(QColor southButtonWidgetOnColour READ southButtonWidgetOnColour NOTIFY SouthButtonWidgetOnColourChanged)
  Q_PROPERTY(bool southButtonWidgetState READ southButtonWidgetState NOTIFY SouthButtonWidgetStateChanged)
  Q_PROPERTY(QString southText READ southText NOTIFY SouthTextChanged)
  Q_PROPERTY(int southTextAlignment READ southTextAlignment NOTIFY SouthTextAlignmentChanged)
  Q_PROPERTY(double southGainWidgetValue READ southGainWidgetValue NOTIFY SouthGainWidgetValueChanged)
  Q_PROPERTY(double southPanWidgetValue READ southPanWidgetValue NOTIFY SouthPanWidgetValueChanged)

public:
  // Limits in QString units, which are UTF-16 code units: a character outside the basic plane
  // takes two of them.
  enum { TEXT_LENGTH = 10, MID_AREA_TEXT_2_LENGTH = 9 };

  // No QObject parent: the strip owns it.
  explicit cQtSignalSlotLCDScreenDriver(const char* netObjectName);
  ~cQtSignalSlotLCDScreenDriver() override;

  // A fixed colour for QML, one step lighter than the 30, 30, 30 that the members start with. It
  // does not follow the current backlight.
  Q_INVOKABLE QColor getLCDDefaultColour() const { return QColor(31, 31, 31); }

  // The getters read the members without a lock, so they belong on the GUI thread, where the
  // members are written.
  QColor borderColour() const { return mBorderColour; }
  QColor mixSendColour() const { return mMixSendColour; }
  QColor textColour() const { return mTextColour; }
  // The number as it was received, widened to int for QML.
  int northWidgetType() const { return mNorthWidgetType; }
  QColor northButtonWidgetOffColour() const { return mNorthOffColour; }
  QColor northButtonWidgetOnColour() const { return mNorthOnColour; }
  bool northButtonWidgetState() const { return mNorthState; }
  QString northText() const { return mNorthText; }
  QString midAreaText1() const { return mMidAreaText1; }
  QString midAreaText2() const { return mMidAreaText2; }
  int eastWidgetType() const { return mEastWidgetType; }
  // From 0.0 to 1.0, as is the meter value below.
  double eastFaderWidgetValue() const { return mEastFader; }
  double eastMeterWidgetValue() const { return mEastMeter; }
  int southWidgetType() const { return mSouthWidgetType; }
  QColor southButtonWidgetOffColour() const { return mSouthOffColour; }
  QColor southButtonWidgetOnColour() const { return mSouthOnColour; }
  bool southButtonWidgetState() const { return mSouthState; }
  QString southText() const { return mSouthText; }
  int southTextAlignment() const { return mSouthTextAlignment; }
  double southGainWidgetValue() const { return mSouthGain; }
  // From -1.0 to 1.0 with 0.0 in the middle, unlike the other fractions, which start at 0.
  double southPanWidgetValue() const { return mSouthPan; }

  // The overrides may be called from another thread: they touch no member directly and only queue
  // the change.
  void SetLCDChannelColour(UBYTE colour) override;
  void SetMixSendColour(UBYTE colour) override;
  void SetNorthWidgetType(UBYTE type) override;
  void SetNorthButtonImages(UBYTE offImage, UBYTE onImage) override;
  // Shares northText with SetNorthText; there is one text for the area, whichever widget it shows.
  void SetNorthButtonText(const std::string& text) override;
  void SetNorthWidgetState(bool state) override;
  void SetNorthText(const std::string& text) override;
  void SetMidAreaText1(const std::string& text) override;
  void SetMidAreaText2(const std::string& text) override;
  void SetEastWidgetType(UBYTE type) override;
  void SetEastWidgetFaderValue(UBYTE value) override;
  void SetEastWidgetMeterUpdate(UBYTE value) override;
  void SetSouthWidgetType(UBYTE type) override;
  void SetSouthButtonImages(UBYTE offImage, UBYTE onImage) override;
  // Shares southText with SetSouthText in the same way.
  void SetSouthButtonText(const std::string& text) override;
  void SetSouthWidgetState(bool state) override;
  void SetSouthGainWidgetValue(UBYTE value) override;
  // Signed, unlike the other levels: negative values lie on one side of the middle, positive ones
  // on the other.
  void SetSouthPanWidgetValue(SBYTE value) override;
  void SetSouthTextAlignment(UBYTE alignment) override;
  void SetSouthText(const std::string& text) override;

  // The palette methods run inside the queued closures, thus on the GUI thread. An override has to
  // return a colour for any code, because the setters pass codes on unchecked.
  virtual QColor BacklightColourToQColor(UBYTE colour) const;
  virtual QColor ButtonImageTypeToQColor(int image) const;
  // Gets the code that also sets the border colour, so a text colour can be chosen to suit it.
  virtual QColor TextColourForBacklight(UBYTE colour) const;

signals:
  void BorderColourChanged();
  void MixSendColourChanged();
  void TextColourChanged();
  void NorthWidgetTypeChanged();
  void NorthButtonWidgetOffColourChanged();
  void NorthButtonWidgetOnColourChanged();
  void NorthButtonWidgetStateChanged();
  // Raised for both north text setters.
  void NorthTextChanged();
  void MidAreaText1Changed();
  void MidAreaText2Changed();
  void EastWidgetTypeChanged();
  void EastFaderWidgetValueChanged();
  void EastMeterWidgetValueChanged();
  void SouthWidgetTypeChanged();
  void SouthButtonWidgetOffColourChanged();
  void SouthButtonWidgetOnColourChanged();
  void SouthButtonWidgetStateChanged();
  // Raised for both south text setters.
  void SouthTextChanged();
  void SouthTextAlignmentChanged();
  void SouthGainWidgetValueChanged();
  void SouthPanWidgetValueChanged();

private:
  // Runs apply on this object's thread, after every call queued before it.
  void OnGuiThread(std::function<void()> apply);
  // Cuts the text, stores it and signals at once. Call it, and the south one, only from a closure
  // run by OnGuiThread.
  void SetNorthTextNow(const QString& text);
  void SetSouthTextNow(const QString& text);

  // The same colour as backlight code 0, so the screen looks unlit until the first colour arrives.
  QColor mBorderColour{30, 30, 30};
  QColor mMixSendColour{30, 30, 30};
  // An invalid QColor until the first SetLCDChannelColour has been applied.
  QColor mTextColour;
  int mNorthWidgetType = 0;
  // Dark grey until the first images arrive; ButtonImageTypeToQColor itself gives no such colour.
  QColor mNorthOffColour{30, 30, 30};
  QColor mNorthOnColour{30, 30, 30};
  bool mNorthState = false;
  QString mNorthText;
  QString mMidAreaText1;
  QString mMidAreaText2;
  int mEastWidgetType = 0;
  // Both east values are kept whichever widget type is set, so a change of type does not clear
  // them.
  double mEastFader = 0;
  double mEastMeter = 0;
  int mSouthWidgetType = 0;
  QColor mSouthOffColour{30, 30, 30};
  QColor mSouthOnColour{30, 30, 30};
  bool mSouthState = false;
  QString mSouthText;
  // The number as received, not checked against a set of alignments.
  int mSouthTextAlignment = 0;
  double mSouthGain = 0;
  // The middle position until the first value arrives.
  double mSouthPan = 0;
};
