/*
 * Turns each outgoing call of the cUnitMIDIManager interface into a record that can be read back.
 * The inline senders pass their own name and their arguments to Keep, with -1 as the second number
 * when the call names a single target. Readers take the whole list with GetSent or a filtered copy
 * with Sent, and empty it with ClearSent.
 */
#pragma once
// "MIDI Manager" until the unit's MIDI map exists: a plain MIDI manager without a link
// (MIDI reaching it goes on to its other subscribers) that binds itself to the two
// mixers and keeps every value it is asked to send, oldest first.
#include <string>
#include <vector>

#include "MIDI/MIDIManager.h"
#include "MIDI/UnitMIDIManager.h"

class cAudioCoreDM;
class cMIDISoftControlManager;
class cMixMixer;
class cMixer;
class cMixerConfigurationBase;
class cPlaybackManager;
class cRoomCombinerController;

class cUnitMIDIManagerStandIn : public cUnitMIDIManager, public cMIDIManager {
public:
  static const char* const OBJECT_NAME;  // "MIDI Manager"
  static const VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 4;

  // One recorded call. mWhat holds the name of the method that was called, and a bool arrives in
  // mValue as 0 or 1: SendInputMute(3, true) is kept as "SendInputMute", 3, -1, 1 and an empty
  // text.
  struct sSent {
    std::string mWhat;
    int mFirst;
    int mSecond;
    int mValue;
    std::string mText;
  };

  // Of the pointers, mixer, mixMixer and roomCombiner are the ones used. Each may be null, and
  // none is owned.
  cUnitMIDIManagerStandIn(const char* name, cMixer* mixer, cMixMixer* mixMixer, cPlaybackManager* playback,
                          cRoomCombinerController* roomCombiner, cMIDISoftControlManager* softControls,
                          cMixerConfigurationBase& configuration, cAudioCoreDM* audioCore, UBYTE inputs);
  ~cUnitMIDIManagerStandIn() override;

  void SendInputSendGain(UBYTE input, UBYTE zone, UWORD code) override { Keep("SendInputSendGain", input, zone, code); }
  void SendInputSendMute(UBYTE input, UBYTE zone, bool on) override { Keep("SendInputSendMute", input, zone, on); }
  void SendInputMainGain(UBYTE input, UWORD code) override { Keep("SendInputMainGain", input, -1, code); }
  void SendInputMute(UBYTE input, bool on) override { Keep("SendInputMute", input, -1, on); }
  void SendZoneMainGain(UBYTE zone, UWORD code) override { Keep("SendZoneMainGain", zone, -1, code); }
  void SendZoneMute(UBYTE zone, bool on) override { Keep("SendZoneMute", zone, -1, on); }
  void SendGroupGain(UBYTE group, UWORD code) override { Keep("SendGroupGain", group, -1, code); }
  void SendGroupMute(UBYTE group, bool on) override { Keep("SendGroupMute", group, -1, on); }
  // The order is from, then to, so a send from 2 to 5 and one from 5 to 2 are different records.
  void SendMixSendGain(UBYTE from, UBYTE to, UWORD code) override { Keep("SendMixSendGain", from, to, code); }
  void SendMixSendMute(UBYTE from, UBYTE to, bool on) override { Keep("SendMixSendMute", from, to, on); }
  // The gain is signed and mValue is an int, so a negative gain stays negative in the record.
  void SendMicPreGain(UBYTE input, SWORD gain) override { Keep("SendMicPreGain", input, -1, gain); }
  void SendMicPrePad(UBYTE input, bool on) override { Keep("SendMicPrePad", input, -1, on); }
  void SendMicPrePP(UBYTE input, bool on) override { Keep("SendMicPrePP", input, -1, on); }
  void SendInputTrim(UBYTE input, UWORD trim) override { Keep("SendInputTrim", input, -1, trim); }
  void NewSource(UBYTE zone, UBYTE source, UBYTE colour, const char* name) override;
  // Here the three numbers are the zone, the selected source and the number of sources.
  void SourceSelectorSettings(const cSourceSelectorController& selector) override;
  void SendRoomGain(UBYTE room, UWORD code) override { Keep("SendRoomGain", room, -1, code); }
  void NewRoomSource(UBYTE room, UBYTE source, UBYTE colour, const char* name) override;
  // The rooms are stored in the order of the call, not sorted.
  void SendRoomDivider(UBYTE roomA, UBYTE roomB, bool open) override { Keep("SendRoomDivider", roomA, roomB, open); }

  // This is the live list: a later send or ClearSent can invalidate iterators and references into
  // it, while Sent returns an independent copy.
  const std::vector<sSent>& GetSent() const { return mSent; }
  std::vector<sSent> Sent(const std::string& what) const;
  void ClearSent() { mSent.clear(); }
  UBYTE GetNumberOfInputs() const { return mInputs; }

private:
  void Keep(const char* what, int first, int second, int value, const char* text = "");

  cMixer* mMixer;
  cMixMixer* mMixMixer;
  cRoomCombinerController* mRoomCombiner;
  UBYTE mInputs;
  std::vector<sSent> mSent;
};
