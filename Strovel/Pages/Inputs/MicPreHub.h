#pragma once
// The mic pre of an input channel: a hub of six parameters (pad, 48 V, gain) that the
// channel links to the socket object feeding it, and the three adapting drivers QML
// binds to. A write through an adapter reaches this channel's hub driver and, while the
// channel is the left half of a stereo pair, the right half's too.
#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <functional>

#include "AdaptingDrivers.h"
#include "InputSourceRows.h"
#include "OwnedLater.h"

class cParamHub;
class cParamHubBoolDriver;
class cParamHubCCDriver;
class cMicPreHub;

class cMicPre48VAdaptingDriver : public cAdaptingBoolDriver {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  cMicPre48VAdaptingDriver(QObject* parent, cMicPreHub* source);
  bool value() const override;
  bool pending() const override;
  void setValue(bool Value) override;

 private:
  cMicPreHub* mSource;
};

class cMicPrePadAdaptingDriver : public cAdaptingBoolDriver {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  cMicPrePadAdaptingDriver(QObject* parent, cMicPreHub* source);
  bool value() const override;
  bool pending() const override;
  void setValue(bool Value) override;

 private:
  cMicPreHub* mSource;
};

class cMicPreGainAdaptingDriver : public cAdaptingCCDriver {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  static constexpr int MIN = nInputSourceRows::GAIN_MINIMUM;
  static constexpr int MAX = nInputSourceRows::GAIN_MAXIMUM;
  cMicPreGainAdaptingDriver(QObject* parent, cMicPreHub* source);
  int networkValue() const override;
  bool pending() const override;
  void setNetworkValue(int Value) override;

 private:
  cMicPreHub* mSource;
};

class cMicPreHub {
 public:
  // The analogue input socket's parameters it links.
  static constexpr int NUMBER_OF_PARAMETERS = sAnalogueInputRows::NUMBER_OF_PARAMETERS;
  static constexpr int GAIN_ID = sAnalogueInputRows::METHOD_GAIN;
  static constexpr int PHANTOM_ID = sAnalogueInputRows::METHOD_PHANTOM_POWER;
  static constexpr int PAD_ID = sAnalogueInputRows::METHOD_PAD;
  // The right half's mic pre while the channel is a stereo left half, else null.
  typedef std::function<cMicPreHub*()> tStereoPartner;

  // "SV Input MicPreHub %02d" of a channel counted from 0, before it is made unit-specific.
  static QByteArray LocalName(int channel);

  // The hub is made unlinked; the adapters take backend as parent.
  cMicPreHub(QObject* backend, const char* localName, tStereoPartner stereoPartner);
  // Takes the hub off the network (no unlinks sent); the adapters go with their parent.
  ~cMicPreHub();
  cMicPreHub(const cMicPreHub&) = delete;
  cMicPreHub& operator=(const cMicPreHub&) = delete;

  // Links the hub's parameters to a socket object; null or empty unlinks it.
  void LinkTo(const char* remotePath);

  cParamHub* Hub() const { return mHub.get(); }
  cParamHubBoolDriver* PadDriver() const { return mPad; }
  cParamHubBoolDriver* PhantomDriver() const { return mPhantom; }
  cParamHubCCDriver* GainDriver() const { return mGain; }
  cAdaptingBoolDriver* micPrePadDriver() const { return mPadAdapter; }
  cAdaptingBoolDriver* micPre48VDriver() const { return mPhantomAdapter; }
  cAdaptingCCDriver* micPreGainDriver() const { return mGainAdapter; }

  // The stereo rule: this channel's hub driver, and the partner's on a left half.
  void WritePad(bool value);
  void WritePhantom(bool value);
  void WriteGain(int word);

 private:
  cMicPreHub* Partner() const { return mStereoPartner ? mStereoPartner() : nullptr; }

  tStereoPartner mStereoPartner;
  tOwnedLater<cParamHub> mHub;
  cParamHubBoolDriver* mPad;
  cParamHubBoolDriver* mPhantom;
  cParamHubCCDriver* mGain;
  QPointer<cMicPrePadAdaptingDriver> mPadAdapter;
  QPointer<cMicPre48VAdaptingDriver> mPhantomAdapter;
  QPointer<cMicPreGainAdaptingDriver> mGainAdapter;
};
