#pragma once
// A MIDI link over byte vectors, a MIDI manager that records its handler calls and an
// event logger that keeps the explicit error events.
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "EventLogger.h"
#include "MIDI/MIDIManager.h"
#include "MIDI/UnitMIDIManager.h"
#include "Support/RecordingObject.h"
#include "Support/Bytes.h"

class cFakeMIDILink : public cAbstractMIDISendReceiver {
public:
  UWORD GetData(UBYTE* destination) override {
    const size_t count = std::min<size_t>(mIncoming.size(), MAX_FETCH);
    std::copy(mIncoming.begin(), mIncoming.begin() + long(count), destination);
    mIncoming.erase(mIncoming.begin(), mIncoming.begin() + long(count));
    ++mFetches;
    return UWORD(count);
  }
  void SendData(UBYTE* data, UWORD length) override { mSent.insert(mSent.end(), data, data + length); }

  tBytes mIncoming;
  tBytes mSent;
  int mFetches = 0;
};

// Every handler records its call ("on 0 3c 7f") and answers mTake; with mAllChannels
// every channel is valid.
class cRecordingMIDIManager : public cMIDIManager {
public:
  cRecordingMIDIManager(const char* name, cAbstractMIDISendReceiver* link, bool take = true)
      : cMIDIManager(name, link, 2), mTake(take) {}

  bool ProcessNoteOff(UBYTE c, UBYTE n, UBYTE v) override { return Call("off", {c, n, v}); }
  bool ProcessNoteOn(UBYTE c, UBYTE n, UBYTE v) override { return Call("on", {c, n, v}); }
  bool ProcessPolyphonicKeyPressure(UBYTE c, UBYTE n, UBYTE p) override { return Call("poly", {c, n, p}); }
  bool ProcessControlChange(UBYTE c, UBYTE n, UBYTE v, bool fromNetwork) override {
    return Call(fromNetwork ? "cc-net" : "cc", {c, n, v});
  }
  bool ProcessProgramChange(UBYTE p) override { return Call("program", {p}); }
  bool ProcessChannelPressure(UBYTE c, UBYTE p) override { return Call("pressure", {c, p}); }
  bool ProcessPitchChange(UBYTE c, UBYTE l, UBYTE m) override { return Call("pitch", {c, l, m}); }
  bool ProcessMTCQFrame(UBYTE d) override { return Call("mtc", {d}); }
  bool ProcessSongPositionPointer(UBYTE l, UBYTE m) override { return Call("spp", {l, m}); }
  bool ProcessSongSelect(UBYTE s) override { return Call("song", {s}); }
  bool TuneRequest() override { return Call("tune", {}); }
  bool SystemRealtime(UBYTE s) override { return Call("rt", {s}); }
  bool ProcessSysex() override {
    return Call("sysex", tBytes(GetSysex(), GetSysex() + GetSysexLength()), GetSysexLength() > 8);
  }
  bool MIDIChannelIsValid(UBYTE status) override { return mAllChannels || cMIDIManager::MIDIChannelIsValid(status); }

  bool mTake;
  bool mAllChannels = false;
  std::vector<std::string> mCalls;

private:
  // A long SysEx is recorded by its length.
  bool Call(const char* what, const tBytes& values, bool lengthOnly = false) {
    std::string call = what;
    char text[16];
    if (lengthOnly) {
      snprintf(text, sizeof(text), " %zu", values.size());
      call += text;
    } else {
      for (UBYTE v : values) {
        snprintf(text, sizeof(text), " %x", unsigned(v));
        call += text;
      }
    }
    mCalls.push_back(call);
    return mTake;
  }
};

// Installed while alive; keeps the explicit error events.
class cExplicitErrorLogger : public cEventLogger {
public:
  cExplicitErrorLogger() : mPrevious(cEventLogger::Instance()) { cEventLogger::SetInstance(this); }
  ~cExplicitErrorLogger() override { cEventLogger::SetInstance(mPrevious); }
  void EventLoggerReportEvent(const char*) override {}
  void EventLoggerReportNotification(const char*) override {}
  void EventLoggerReportErrorEvent(const char*) override {}
  void EventLoggerReportExplicitErrorEvent(const char* text) override {
    QMutexLocker locker(&mMutex);
    mErrors.emplace_back(text);
  }
  void EventLoggerReportHistory(const char*) override {}
  bool HaveErrorsOccurred() override { return false; }
  void PermanentlyRemoveAllLogs() override {}
  void CopyEventLogs() override {}
  void ArchiveEventLogs(const char*) override {}
  std::vector<std::string> Errors() {
    QMutexLocker locker(&mMutex);
    return mErrors;
  }
  void Clear() {
    QMutexLocker locker(&mMutex);
    mErrors.clear();
  }

private:
  cEventLogger* mPrevious;
  QMutex mMutex;
  std::vector<std::string> mErrors;
};

// Hears parameter 0 of "MIDI Manager" as a MIDI peer does, one payload per message:
// All() everything, Heard() without the MIDI of other peers that the test announced with
// FromPeer (the map passes it on unchanged); with filters for the map's message kinds.
class cMIDIListener : public cRecordingObject {
public:
  explicit cMIDIListener(cNetObject* manager, const char* name = "MIDI Listener") : cRecordingObject(name) {
    cSyscallLocker lock;
    manager->AddObjectToInformList(LOCAL_CONNECTION_ID, GetHandle(), cMIDIManager::MIDI_DATA, cMIDIManager::MIDI_DATA,
                                   0, 0, false);
  }
  void FromPeer(const tBytes& bytes) { mFromPeers.push_back(bytes); }
  void Clear() {
    cRecordingObject::Clear();
    mFromPeers.clear();
  }
  std::vector<tBytes> All() {
    std::vector<tBytes> out;
    for (const sRecordedMessage& m : Received(cMIDIManager::MIDI_DATA)) out.push_back(m.mPayload);
    return out;
  }
  std::vector<tBytes> Heard() {
    std::vector<tBytes> out = All();
    for (const tBytes& peer : mFromPeers) {
      auto at = std::find(out.begin(), out.end(), peer);
      if (at != out.end()) out.erase(at);
    }
    return out;
  }
  // The unit's SysEx messages of one command.
  std::vector<tBytes> Sysex(UBYTE command) {
    std::vector<tBytes> out;
    for (const tBytes& b : Heard())
      if (b.size() > 10 && std::equal(b.begin(), b.begin() + 6, cUnitMIDIManager::SYSEX_HEADERSTART) &&
          b[9] == command)
        out.push_back(b);
    return out;
  }
  // NRPN messages (Bc 63 i 62 t 06 v) of one channel and type.
  std::vector<tBytes> NRPN(UBYTE channel, UBYTE type) {
    std::vector<tBytes> out;
    for (const tBytes& b : Heard())
      if (b.size() == 7 && b[0] == 0xB0 + channel && b[1] == 99 && b[3] == 98 && b[4] == type) out.push_back(b);
    return out;
  }

private:
  std::vector<tBytes> mFromPeers;
};
