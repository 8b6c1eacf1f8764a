/*
 * Puts a stereo-aware write path in front of three hub drivers. The adapters hold no value of
 * their own: reads go to this channel's hub driver, and its change signals are forwarded so that
 * bindings read again. Writes go from the adapter to the matching Write method, which sets the own
 * driver first and then the partner's. The constructor has to follow the order hub, drivers,
 * adapters, since each is built on the one before.
 */
#include "MicPreHub.h"

#include <QByteArray>

#include "InputSourceRows.h"
#include "KeyedHandles.h"
#include "ParamHub.h"
#include "Syscall.h"

cMicPre48VAdaptingDriver::cMicPre48VAdaptingDriver(QObject* parent, cMicPreHub* source)
    : cAdaptingBoolDriver(parent), mSource(source) {}
bool cMicPre48VAdaptingDriver::value() const { return mSource->PhantomDriver()->value(); }
bool cMicPre48VAdaptingDriver::pending() const { return mSource->PhantomDriver()->pending(); }
void cMicPre48VAdaptingDriver::setValue(bool Value) { mSource->WritePhantom(Value); }

cMicPrePadAdaptingDriver::cMicPrePadAdaptingDriver(QObject* parent, cMicPreHub* source)
    : cAdaptingBoolDriver(parent), mSource(source) {}
bool cMicPrePadAdaptingDriver::value() const { return mSource->PadDriver()->value(); }
bool cMicPrePadAdaptingDriver::pending() const { return mSource->PadDriver()->pending(); }
void cMicPrePadAdaptingDriver::setValue(bool Value) { mSource->WritePad(Value); }

cMicPreGainAdaptingDriver::cMicPreGainAdaptingDriver(QObject* parent, cMicPreHub* source)
    : cAdaptingCCDriver(parent, MIN, MAX, false), mSource(source) {}
int cMicPreGainAdaptingDriver::networkValue() const { return mSource->GainDriver()->valueUWORD(); }
bool cMicPreGainAdaptingDriver::pending() const { return mSource->GainDriver()->pending(); }
void cMicPreGainAdaptingDriver::setNetworkValue(int Value) { mSource->WriteGain(Value); }

QByteArray cMicPreHub::LocalName(int channel) {
  // Channel 0 gives "SV Input MicPreHub 01" and channel 11 gives "SV Input MicPreHub 12"; a number
  // of three digits is kept whole.
  return QByteArray("SV Input MicPreHub ") + QByteArray::number(channel + 1).rightJustified(2, '0');
}

cMicPreHub::cMicPreHub(QObject* backend, const char* localName, tStereoPartner stereoPartner)
    : mStereoPartner(std::move(stereoPartner)) {
  {
    // The inner block ends the lock as soon as the hub is made, before the drivers and adapters
    // are set up.
    cSyscallLocker lock;
    mHub.reset(new cParamHub(localName, nullptr, NUMBER_OF_PARAMETERS));
  }
  // The socket's rows; the hub follows the socket the channel's source comes through.
  const sObjectContract& socket = nInputSourceRows::ANALOGUE_INPUT;
  mPad = nKeyedHandles::DriverOn<cParamHubBoolDriver>(*mHub, socket, "pad");
  mPhantom = nKeyedHandles::DriverOn<cParamHubBoolDriver>(*mHub, socket, "phantom");
  mGain = nKeyedHandles::DriverOn<cParamHubCCDriver>(*mHub, socket, "gain");
  mPadAdapter = new cMicPrePadAdaptingDriver(backend, this);
  mPhantomAdapter = new cMicPre48VAdaptingDriver(backend, this);
  mGainAdapter = new cMicPreGainAdaptingDriver(backend, this);
  // The signal types differ between hub driver and adapter for the gain, which announces its
  // change as networkValueChanged.
  QObject::connect(mPad, &cParamHubBoolDriver::valueChanged, mPadAdapter, &cAdaptingBoolDriver::valueChanged);
  QObject::connect(mPhantom, &cParamHubBoolDriver::valueChanged, mPhantomAdapter,
                   &cAdaptingBoolDriver::valueChanged);
  QObject::connect(mGain, &cParamHubCCDriver::valueChanged, mGainAdapter, &cAdaptingCCDriver::networkValueChanged);
  QObject::connect(mPad, &cParamHandle::pendingChanged, mPadAdapter, &cParamHandle::pendingChanged);
  QObject::connect(mPhantom, &cParamHandle::pendingChanged, mPhantomAdapter, &cParamHandle::pendingChanged);
  QObject::connect(mGain, &cParamHandle::pendingChanged, mGainAdapter, &cParamHandle::pendingChanged);
}

// Works in either order of destruction: if the backend has already deleted its children, the
// QPointers are null and the deletes do nothing.
cMicPreHub::~cMicPreHub() {
  // The adapters read this object: they go now, their parent may outlive it.
  delete mPadAdapter;
  delete mPhantomAdapter;
  delete mGainAdapter;
}

void cMicPreHub::LinkTo(const char* remotePath) { mHub->LinkToObject(remotePath); }

void cMicPreHub::WritePad(bool value) {
  mPad->setValue(value);
  // Sets the partner's driver directly and not through its WritePad, so a write can't travel on
  // from the partner. The partner is asked for on every write, so a changed pairing counts from
  // the next one.
  if (cMicPreHub* partner = Partner()) partner->mPad->setValue(value);
}

void cMicPreHub::WritePhantom(bool value) {
  mPhantom->setValue(value);
  if (cMicPreHub* partner = Partner()) partner->mPhantom->setValue(value);
}

void cMicPreHub::WriteGain(int word) {
  mGain->setValueUWORD(word);
  if (cMicPreHub* partner = Partner()) partner->mGain->setValueUWORD(word);
}
