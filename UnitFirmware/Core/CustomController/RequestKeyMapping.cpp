/*
 * Translates a slash-separated request key into the object names and parameter numbers that serve
 * it. The MapRequestKey overloads reduce their input to plain bytes, cKey cuts these into parts,
 * and cMapper picks a handler by the first part and appends pairs to the caller's list. Channel
 * numbers in keys count from 0 and are checked against the mixer configuration; many handlers then
 * fold the second channel of a stereo pair onto the first, which holds the shared parameters. A
 * key that cannot be mapped ends the list with an empty name and leaves the status as the caller
 * set it.
 */
#include "RequestKeyMapping.h"

#include <cstdio>
#include <cstring>

#include "DynamicsRows.h"
#include "Mixers/Mixer.h"
#include "Trace.h"
#include "ObjectNames.h"

namespace CustomController {

namespace {

// Fixed object names are static strings: an answer shares them instead of allocating.
#define MIXER QStringLiteral("Mixer")
#define MIX_MIXER QStringLiteral("Mix Mixer")
#define ROOM_COMBINER QStringLiteral("Room Combiner")
#define METERING_REPEATER QStringLiteral("Metering Repeater")
#define AUTOMATIC_MIC_MIXER QStringLiteral("Automatic Mic Mixer")

// "Mixer" parameters the keys name.
const ULONG INPUT_LEVEL = cMixer::INPUT_GAIN;
const ULONG INPUT_MUTE = cMixer::INPUT_MUTE;
const ULONG ZONE_LEVEL = cMixer::ZONE_GAIN;
const ULONG ZONE_MUTE = cMixer::ZONE_MUTE;
const ULONG GROUP_LEVEL = cMixer::GROUP_GAIN;
const ULONG GROUP_MUTE = cMixer::GROUP_MUTE;
const ULONG ZONE_BALANCE = cMixer::ZONE_BALANCE;
const ULONG SEND_LEVEL = cMixer::SEND_LEVEL;
const ULONG SEND_MUTE = cMixer::SEND_MUTE;
const ULONG ROOM_LEVEL = 4113;
// These counts are exclusive limits for the zero-based numbers in keys: the last control group is
// 31, the last scene 499.
const int CONTROL_GROUPS = 32;
const int ROOMS = 16;
const int SCENES = 500;
const int REMOTE_SOCKETS = 128;
const int EQ_BANDS = 8;

// CHANNEL_NONE stands for any other word; IsChannelValid refuses it for every number.
enum eChannelType { CHANNEL_INPUT = 0, CHANNEL_ZONE = 1, CHANNEL_NONE = 2 };
enum eChannelPart { PART_IP, PART_ZONE, PART_CONTROL_GROUP, PART_ROOM, PART_OTHER };

// Plain data: a key sets only the parts it has.
struct sPart {
  // Points into the key's own text, which has no terminator at the part's end and must outlive the
  // cKey.
  const char* mText;
  size_t mLength;
  // A literal's length is known at compile time: most parts are told apart by it alone.
  template <size_t N>
  bool Is(const char (&word)[N]) const {
    return mLength == N - 1 && std::memcmp(mText, word, N - 1) == 0;
  }
  // For words from a table, whose length is not known at compile time.
  bool IsText(const char* word) const {
    return std::strlen(word) == mLength && std::memcmp(mText, word, mLength) == 0;
  }
};

const int MAX_PARTS = 32;

// A key cut at every "/"; parts past the last are empty.
class cKey {
public:
  // The loop runs one step past the text so that the end closes the last part. "a/b" gives two
  // parts, "a/" a second empty one, and an empty key a single empty part.
  cKey(const char* text, size_t length) {
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
      if (i < length && text[i] != '/') continue;
      if (mCount < MAX_PARTS) {
        mParts[mCount].mText = text + start;
        mParts[mCount].mLength = i - start;
      }
      // Counts on past MAX_PARTS although only the first 32 parts are stored, so loops over
      // Count() need the second limit as well.
      ++mCount;
      start = i + 1;
    }
  }
  int Count() const { return mCount; }
  // An index past the end gives an empty part, so handlers can ask for a part that the key lacks.
  // The index must not be negative.
  const sPart& operator[](int i) const {
    static const sPart NONE = {"", 0};
    return i < mCount && i < MAX_PARTS ? mParts[i] : NONE;
  }
  // Gives -1 for a part that is missing, empty or not a plain number, which the range checks then
  // refuse.
  int Number(int i) const { return ToPositiveInt((*this)[i].mText, (*this)[i].mLength); }

private:
  sPart mParts[MAX_PARTS];
  int mCount = 0;
};

// Text beyond 95 characters would be cut off.
QString Format(const char* format, int number) {
  char name[96];
  std::snprintf(name, sizeof name, format, number);
  return QString::fromLatin1(name);
}

// The names of one numbered format, formatted once on first use and shared after; numbers
// past the table are formatted on demand.
class cNames {
public:
  // The format pointer is kept for numbers outside the table, so it must point to a string that
  // lives as long as this object, such as a literal.
  cNames(const char* format, int count) : mFormat(format) {
    mNames.reserve(size_t(count));
    for (int n = 0; n < count; ++n) mNames.push_back(Format(format, n));
  }
  QString operator()(int number) const {
    // A name from the table is returned as a shared QString, without copying its characters.
    return number >= 0 && size_t(number) < mNames.size() ? mNames[size_t(number)] : Format(mFormat, number);
  }

private:
  const char* mFormat;
  std::vector<QString> mNames;
};
// Channel numbers 1-64; remote socket numbers 1-128 and a stereo partner's 129.
const int CHANNEL_NAMES = 65;
// Covers indices 0 to 129: socket index 127 of a stereo pair needs the names numbered 128 and 129.
const int SOCKET_NAMES = 130;

class cMapper {
public:
  // The configuration is dereferenced here, so MapRequestKey tests it for null first. The key and
  // list are held by reference and must outlive the mapper.
  cMapper(const cKey& key, tNameParameterList& list, const sKeyMappingState& state)
      : mKey(key), mList(list), mState(state), mConfig(*state.mConfiguration) {}

  bool Map();

private:
  void Add(const QString& name, ULONG parameter) { mList.append(qMakePair(name, parameter)); }

  int Inputs() const { return mConfig.GetMaxInputs(); }
  int Zones() const { return mConfig.GetZonesInUse(); }
  static eChannelType ChannelType(const sPart& part) {
    if (part.Is("ip")) return CHANNEL_INPUT;
    if (part.Is("zone")) return CHANNEL_ZONE;
    return CHANNEL_NONE;
  }
  static eChannelPart ChannelPart(const sPart& part) {
    if (part.Is("ip")) return PART_IP;
    if (part.Is("zone")) return PART_ZONE;
    if (part.Is("controlgrp")) return PART_CONTROL_GROUP;
    if (part.Is("room")) return PART_ROOM;
    return PART_OTHER;
  }
  // Must pass before the pair functions are used, as they cut n / 2 to a UBYTE and ask the
  // configuration about that pair.
  bool IsChannelValid(eChannelType type, int n) const {
    if (n < 0) return false;
    if (type == CHANNEL_INPUT) return n < Inputs();
    if (type == CHANNEL_ZONE) return n < Zones();
    return false;
  }
  // Channels 2k and 2k+1 form pair k, so channel 5 is the second of pair 2. Any type other than
  // input is looked up as a zone.
  bool IsSecondOfPair(eChannelType type, int n) const {
    if (n % 2 == 0) return false;
    return type == CHANNEL_INPUT ? mConfig.IsInputPairStereo(UBYTE(n / 2)) : mConfig.IsZonePairStereo(UBYTE(n / 2));
  }
  // With pair 2 in stereo, 5 becomes 4; in mono it stays 5.
  int Fold(eChannelType type, int n) const { return IsSecondOfPair(type, n) ? n - 1 : n; }
  // A valid channel of type ("ip" or "zone") from parts t and n, folded; false otherwise.
  bool Channel(int typePart, int numberPart, eChannelType& type, int& n) const {
    type = ChannelType(mKey[typePart]);
    n = mKey.Number(numberPart);
    // Checked before folding; on failure n may hold -1 or a number out of range, so callers must
    // not use it.
    if (!IsChannelValid(type, n)) return false;
    n = Fold(type, n);
    return true;
  }

  // Level or mute entry of a channel form (parts t and n).
  bool ChannelEntry(int typePart, bool mute, bool rooms);
  bool SendLevel(eChannelType s, int i, eChannelType d, int j);
  bool SendMute(eChannelType s, int i, eChannelType d, int j);
  bool Crosspoint(bool mute);
  bool OutputBalance(int typePart);
  bool MicPreamp(ULONG parameter);
  bool Attenuator(ULONG parameter);
  bool RoomDivider();
  bool Meter();
  bool GainReductionMeter();
  bool GpoToggle();
  bool ChannelName();
  bool ChannelLevel();
  bool Paging();
  bool ParametricEQ();
  // A missing part reads as -1 and fails, so handlers using this need no separate count check for
  // that part.
  bool InRange(int part, int count) const {
    const int n = mKey.Number(part);
    return n >= 0 && n < count;
  }

  const cKey& mKey;
  tNameParameterList& mList;
  const sKeyMappingState& mState;
  const cMixerConfigurationBase& mConfig;
};

// Reads the word at typePart and the number after it. With inputs 4 and 5 in stereo,
// "zmxlevel/ip/5" gives INPUT_LEVEL + 4. Control groups and rooms have no pairs and are not
// folded.
bool cMapper::ChannelEntry(int typePart, bool mute, bool rooms) {
  const eChannelPart part = ChannelPart(mKey[typePart]);
  int n = mKey.Number(typePart + 1);
  switch (part) {
    case PART_IP:
      if (!IsChannelValid(CHANNEL_INPUT, n)) return false;
      n = Fold(CHANNEL_INPUT, n);
      Add(MIXER, ULONG(n) + (mute ? INPUT_MUTE : INPUT_LEVEL));
      return true;
    case PART_ZONE:
      if (!IsChannelValid(CHANNEL_ZONE, n)) return false;
      n = Fold(CHANNEL_ZONE, n);
      Add(MIXER, ULONG(n) + (mute ? ZONE_MUTE : ZONE_LEVEL));
      return true;
    case PART_CONTROL_GROUP:
      if (n < 0 || n >= CONTROL_GROUPS) return false;
      Add(MIXER, ULONG(n) + (mute ? GROUP_MUTE : GROUP_LEVEL));
      return true;
    case PART_ROOM:
      // Rooms have a level entry only; the mute caller passes rooms as false.
      if (!rooms || n < 0 || n >= ROOMS) return false;
      Add(ROOM_COMBINER, ROOM_LEVEL + ULONG(n));
      return true;
    default:
      return false;
  }
}

// Each source owns a row of 64 parameters, one per destination: source 2 to zone 3 is SEND_LEVEL +
// 131. Sends from a zone live in "Mix Mixer", those from an input in "Mixer". Both numbers must
// already be checked and folded.
bool cMapper::SendLevel(eChannelType s, int i, eChannelType d, int j) {
  if (d != CHANNEL_ZONE) return false;
  Add(s == CHANNEL_INPUT ? MIXER : MIX_MIXER, SEND_LEVEL + ULONG(64 * i + j));
  return true;
}

bool cMapper::SendMute(eChannelType s, int i, eChannelType d, int j) {
  if (d == CHANNEL_ZONE) {
    Add(s == CHANNEL_INPUT ? MIXER : MIX_MIXER, SEND_MUTE + ULONG(64 * i + j));
    return true;
  }
  // Mutes may be named from either end: "xpmute/zone/3/ip/2" gives 64 * 2 + 3, the same entry as
  // "xpmute/ip/2/zone/3". Input to input falls through and is refused.
  if (s == CHANNEL_ZONE) {
    // The crosspoint of input j to zone i.
    Add(MIXER, SEND_MUTE + ULONG(64 * j + i));
    return true;
  }
  return false;
}

bool cMapper::Crosspoint(bool mute) {
  // The verb and two pairs of type and number are needed; further parts are ignored.
  if (mKey.Count() < 5) return false;
  eChannelType s, d;
  int i, j;
  if (!Channel(1, 2, s, i) || !Channel(3, 4, d, j)) return false;
  return mute ? SendMute(s, i, d, j) : SendLevel(s, i, d, j);
}

bool cMapper::OutputBalance(int typePart) {
  if (!mKey[typePart].Is("zone")) return false;
  const int n = mKey.Number(typePart + 1);
  // Balance exists only for a stereo pair, so a mono zone is refused. Either side of the pair
  // leads to the even zone's parameter: 7 gives 6.
  if (!IsChannelValid(CHANNEL_ZONE, n) || !mConfig.IsZonePairStereo(UBYTE(n / 2))) return false;
  Add(MIXER, ZONE_BALANCE + ULONG(n % 2 == 0 ? n : n - 1));
  return true;
}

bool cMapper::MicPreamp(ULONG parameter) {
  const int n = mKey.Number(1);
  // The second channel of a stereo pair is refused here, not folded, since the first one answers
  // for both.
  if (!IsChannelValid(CHANNEL_INPUT, n) || IsSecondOfPair(CHANNEL_INPUT, n)) return false;
  // The source list can be absent or shorter than the number of inputs.
  if (!mState.mInputSources || size_t(n) >= mState.mInputSources->size()) return false;
  const sInputSource& input = (*mState.mInputSources)[size_t(n)];
  if (input.mSocketType != 2 && input.mSocketType != 3) return false;
  static const cNames UNIT(nObjectNames::UNIT_ANALOGUE_INPUT, SOCKET_NAMES);
  static const cNames PORT_B(nObjectNames::PORT_B_ANALOGUE_INPUT, SOCKET_NAMES);
  static const cNames ORVIX(nObjectNames::ORVIX_ANALOGUE_INPUT, SOCKET_NAMES);
  const int index = input.mSource.mSourceNumber;
  const cNames* names = nullptr;
  switch (input.mSource.mSourceType) {
    case AUDIO_SOURCE_UNIT_ANALOGUE:
      // The unit's own inputs are limited by the state's count, the two remote kinds by a fixed
      // 128. Past the limit no name is chosen and the key fails.
      if (index < mState.mOwnAnalogueInputs) names = &UNIT;
      break;
    case AUDIO_SOURCE_PORT_B:
      if (index < REMOTE_SOCKETS) names = &PORT_B;
      break;
    case AUDIO_SOURCE_EXPANSION_PORT:
      if (index < REMOTE_SOCKETS) names = &ORVIX;
      break;
    default:
      break;
  }
  if (!names) return false;
  Add((*names)(index + 1), parameter);
  // A stereo input has a preamp per side, so both get the parameter. Source number 4 gives the
  // names numbered 5 and 6, as names count from 1.
  if (mConfig.IsInputPairStereo(UBYTE(n / 2))) Add((*names)(index + 2), parameter);
  return true;
}

// Gives a single entry even for a stereo pair, under the first channel's name; the second channel
// is refused. Input 0 uses the name numbered 1.
bool cMapper::Attenuator(ULONG parameter) {
  const int n = mKey.Number(1);
  if (!IsChannelValid(CHANNEL_INPUT, n) || IsSecondOfPair(CHANNEL_INPUT, n)) return false;
  static const cNames ATTENUATORS(nObjectNames::INPUT_DIGITAL_ATTENUATOR, CHANNEL_NAMES);
  Add(ATTENUATORS(n + 1), parameter);
  return true;
}

bool cMapper::RoomDivider() {
  if (mKey.Count() < 3 || !InRange(1, ROOMS) || !InRange(2, ROOMS)) return false;
  const int a = mKey.Number(1);
  const int b = mKey.Number(2);
  if (a == b) return false;
  // Ordering the two rooms gives one parameter for both spellings: "roomdivider/2/5" and
  // "roomdivider/5/2" both give 4096 + 37 = 4133.
  Add(QStringLiteral("Room Dividers"), 4096 + ULONG(16 * qMin(a, b) + qMax(a, b)));
  return true;
}

// Parts are point, type and number. The channel is not folded, so each side of a stereo pair keeps
// a meter of its own.
bool cMapper::Meter() {
  if (mKey.Count() < 4) return false;
  const eChannelType type = ChannelType(mKey[2]);
  const int n = mKey.Number(3);
  if (!IsChannelValid(type, n)) return false;
  struct sPoint {
    const char* mName;
    ULONG mBase;
  };
  // Each point has a base to which the channel number is added: "meter/postpeq/ip/5" gives 4168 +
  // 5 = 4173. Inputs and zones have separate tables because their points and bases differ.
  static const sPoint INPUT_POINTS[] = {{"postpre", 4104}, {"postpeq", 4168}, {"postcomp", 4232}, {"postdelay", 4296}};
  static const sPoint ZONE_POINTS[] = {{"postpre", 4744},  {"postpeq", 4872}, {"postgeq", 4936}, {"postcomp", 5000},
                                       {"postfad", 5064},  {"postlim", 5128}, {"postins", 5192}};
  const sPoint* points = type == CHANNEL_INPUT ? INPUT_POINTS : ZONE_POINTS;
  const size_t count = type == CHANNEL_INPUT ? sizeof INPUT_POINTS / sizeof *INPUT_POINTS
                                             : sizeof ZONE_POINTS / sizeof *ZONE_POINTS;
  for (size_t k = 0; k < count; ++k) {
    if (!mKey[1].IsText(points[k].mName)) continue;
    Add(METERING_REPEATER, points[k].mBase + ULONG(n));
    return true;
  }
  // Copied because the part has no terminator, which the %s below needs.
  const QByteArray point(mKey[1].mText, int(mKey[1].mLength));
  if (type == CHANNEL_INPUT) {
    ERR_TRACE("Invalid Metering Source Point for input channel type %s", point.constData());
  } else {
    ERR_TRACE("Invalid Metering Source Point for mix channel type %s", point.constData());
  }
  return false;
}

// Answers with two entries in a fixed order: the reduction meter, then the enable parameter of the
// processor it belongs to. The meter row counts from 0 and the object name from 1.
bool cMapper::GainReductionMeter() {
  if (mKey.Count() < 4) return false;
  const eChannelType type = ChannelType(mKey[2]);
  int n = mKey.Number(3);
  if (!IsChannelValid(type, n)) return false;
  const sPart& kind = mKey[1];
  if (type == CHANNEL_INPUT) {
    n = Fold(type, n);
    if (kind.Is("comp")) {
      Add(METERING_REPEATER, sDynamicsMeterRows::INPUT_COMPRESSOR_REDUCTION + ULONG(n));
      static const cNames INPUT_COMPRESSORS("Compressor Input Channel %02d", CHANNEL_NAMES);
      Add(INPUT_COMPRESSORS(n + 1), nCompressorMethods::METHOD_ENABLE);
      return true;
    }
    if (kind.Is("gate")) {
      Add(METERING_REPEATER, sDynamicsMeterRows::INPUT_GATE_REDUCTION + ULONG(n));
      static const cNames INPUT_GATES("Gate Input Channel %02d", CHANNEL_NAMES);
      Add(INPUT_GATES(n + 1), sGateRows::METHOD_ENABLE);
      return true;
    }
    return false;
  }
  if (kind.Is("comp")) {
    n = Fold(type, n);
    Add(METERING_REPEATER, sDynamicsMeterRows::ZONE_COMPRESSOR_REDUCTION + ULONG(n));
    static const cNames ZONE_COMPRESSORS("Compressor, Zone %02d", CHANNEL_NAMES);
    Add(ZONE_COMPRESSORS(n + 1), nCompressorMethods::METHOD_ENABLE);
    return true;
  }
  if (kind.Is("limiter")) {
    // Unlike the compressor, the limiter is not folded: zone 7 gives 5391 and "Limiter, Zone 08"
    // even when it is the second of a stereo pair.
    Add(METERING_REPEATER, 5384 + ULONG(n));
    static const cNames ZONE_LIMITERS("Limiter, Zone %02d", CHANNEL_NAMES);
    Add(ZONE_LIMITERS(n + 1), 4099);
    return true;
  }
  return false;
}

// The part count chooses the target. "gpo_toggle/1" gives 4107 on the GPIO manager;
// "gpo_toggle/2/3" gives 4141 on "KPGPIO Manager 03".
bool cMapper::GpoToggle() {
  if (mKey.Count() == 2) {
    const int n = mKey.Number(1);
    if (n != 0 && n != 1) return false;
    Add(QStringLiteral("GPIO Manager"), 4106 + ULONG(n));
    return true;
  }
  if (mKey.Count() == 3) {
    const int c = mKey.Number(1);
    // The first number has no upper limit here; beyond the table cNames formats the name on
    // demand.
    if (c < 0 || !InRange(2, 8)) return false;
    static const cNames KEYPADS("KPGPIO Manager %02d", CHANNEL_NAMES);
    Add(KEYPADS(c + 1), 4138 + ULONG(mKey.Number(2)));
    return true;
  }
  return false;
}

// Adds two entries on one object, the colour first. "channelname/controlgrp/3" gives 4131 and then
// 4099. Groups need their own colour base, 4128 instead of 4160.
bool cMapper::ChannelName() {
  if (mKey.Count() < 3) return false;
  const eChannelPart part = ChannelPart(mKey[1]);
  int n = mKey.Number(2);
  QString object;
  ULONG colour = 4160;
  if (part == PART_IP && IsChannelValid(CHANNEL_INPUT, n)) {
    n = Fold(CHANNEL_INPUT, n);
    object = QStringLiteral("Input Channel Name Colour Manager");
  } else if (part == PART_ZONE && IsChannelValid(CHANNEL_ZONE, n)) {
    n = Fold(CHANNEL_ZONE, n);
    object = QStringLiteral("Zone Channel Name Colour Manager");
  } else if (part == PART_CONTROL_GROUP && n >= 0 && n < CONTROL_GROUPS) {
    object = QStringLiteral("Group Channel Name Colour Manager");
    colour = 4128;
  } else {
    return false;
  }
  Add(object, colour + ULONG(n));
  Add(object, 4096 + ULONG(n));
  return true;
}

// Adds the channel's colour entry, then its main level or one of its sends. Parts 2 and 3 name the
// channel; for "sendlevel" parts 4 and 5 name the destination, so six parts are needed.
bool cMapper::ChannelLevel() {
  if (mKey.Count() < 4) return false;
  const eChannelPart part = ChannelPart(mKey[2]);
  int n = mKey.Number(3);
  eChannelType type = CHANNEL_NONE;
  ULONG level = 0;
  if (part == PART_IP && IsChannelValid(CHANNEL_INPUT, n)) {
    type = CHANNEL_INPUT;
    n = Fold(type, n);
    Add(QStringLiteral("Input Channel Name Colour Manager"), 4160 + ULONG(n));
    level = INPUT_LEVEL + ULONG(n);
  } else if (part == PART_ZONE && IsChannelValid(CHANNEL_ZONE, n)) {
    type = CHANNEL_ZONE;
    n = Fold(type, n);
    Add(QStringLiteral("Zone Channel Name Colour Manager"), 4160 + ULONG(n));
    level = ZONE_LEVEL + ULONG(n);
  } else if (part == PART_CONTROL_GROUP && n >= 0 && n < CONTROL_GROUPS) {
    Add(QStringLiteral("Group Channel Name Colour Manager"), 4128 + ULONG(n));
    level = GROUP_LEVEL + ULONG(n);
  } else {
    return false;
  }
  if (mKey[1].Is("mainlevel")) {
    Add(MIXER, level);
    return true;
  }
  if (!mKey[1].Is("sendlevel") || mKey.Count() < 6) return false;
  eChannelType d;
  int j;
  if (!Channel(4, 5, d, j)) return false;
  // The type is still CHANNEL_NONE for a control group, which has a main level but no sends.
  if (type == CHANNEL_NONE) return false;
  return SendLevel(type, n, d, j);
}

// Part 1 is the input and each later part a zone. With mono channels "paging/1/0/3" gives
// SEND_MUTE + 64 and SEND_MUTE + 67.
bool cMapper::Paging() {
  if (mKey.Count() < 3) return false;
  int n = mKey.Number(1);
  if (!IsChannelValid(CHANNEL_INPUT, n)) return false;
  n = Fold(CHANNEL_INPUT, n);
  bool any = false;
  for (int p = 2; p < mKey.Count() && p < MAX_PARTS; ++p) {
    int z = mKey.Number(p);
    // A bad zone is skipped and does not fail the key; one valid zone is enough. Two zones of the
    // same stereo pair fold to the same entry, which is then added twice.
    if (!IsChannelValid(CHANNEL_ZONE, z)) continue;
    z = Fold(CHANNEL_ZONE, z);
    Add(MIXER, SEND_MUTE + ULONG(64 * n + z));
    any = true;
  }
  return any;
}

// Finds the equaliser object first, then adds either all of its parameters or a single band field,
// depending on how many parts follow.
bool cMapper::ParametricEQ() {
  const sPart& a = mKey[1];
  int n = mKey.Number(2);
  QString object;
  // The number of parts that name the object: 3, or 4 when a crossover way follows the zone.
  int fixed = 3;
  if (a.Is("ip")) {
    if (!IsChannelValid(CHANNEL_INPUT, n)) return false;
    n = Fold(CHANNEL_INPUT, n);
    static const cNames INPUT_EQS(nObjectNames::INPUT_PEQ_INTERMEDIATE, CHANNEL_NAMES);
    object = INPUT_EQS(n + 1);
  } else {
    if (!IsChannelValid(CHANNEL_ZONE, n)) return false;
    n = Fold(CHANNEL_ZONE, n);
    if (a.Is("zone_peq")) {
      static const cNames ZONE_EQS(nObjectNames::ZONE_PEQ_INTERMEDIATE, CHANNEL_NAMES);
      object = ZONE_EQS(n + 1);
    } else if (a.Is("zone_geqpeq")) {
      static const cNames SECOND_ZONE_EQS(nObjectNames::ZONE_SECOND_PEQ_INTERMEDIATE, CHANNEL_NAMES);
      object = SECOND_ZONE_EQS(n + 1);
    } else if (a.Is("zone_way")) {
      if (mKey.Count() < 4) return false;
      const int w = mKey.Number(3);
      // The limit comes from the folded zone, so both sides of a stereo pair have the same number
      // of ways.
      if (w < 0 || w >= mConfig.GetXOverWays(UBYTE(n))) return false;
      char name[96];
      std::snprintf(name, sizeof name, "Second Parametric EQ,, XOver %02d Way %02d - Intermediate", n + 1, w + 1);
      object = QString::fromLatin1(name);
      fixed = 4;
    } else {
      return false;
    }
  }
  // No band named: one entry for the whole object and five for each of the 8 bands, 41 in all,
  // grouped by band.
  if (mKey.Count() == fixed) {
    Add(object, 4099);
    for (ULONG b = 0; b < EQ_BANDS; ++b) {
      Add(object, 4126 + b);
      Add(object, 4134 + b);
      Add(object, 4110 + b);
      Add(object, 4118 + b);
      Add(object, 4102 + b);
    }
    return true;
  }
  // A single field needs both band and field name; a band alone is refused. "zmxpeq/ip/2/3/freq"
  // gives 4110 + 3 = 4113.
  if (mKey.Count() != fixed + 2 || !InRange(fixed, EQ_BANDS)) return false;
  const ULONG b = ULONG(mKey.Number(fixed));
  const sPart& field = mKey[fixed + 1];
  if (field.Is("freq")) {
    Add(object, 4110 + b);
  } else if (field.Is("gain")) {
    // The field bases are those of the full list above and must change together with it.
    Add(object, 4102 + b);
  } else if (field.Is("width") || field.Is("q")) {
    Add(object, 4118 + b);
  } else {
    return false;
  }
  return true;
}

// The first part must match a verb exactly, including case. Verbs without their own count check
// rely on a missing number reading as -1, or take no number at all.
bool cMapper::Map() {
  const sPart& verb = mKey[0];
  const int count = mKey.Count();
  if (verb.Is("zmxlevel")) return count >= 3 && ChannelEntry(1, false, true);
  if (verb.Is("zmxxplevel")) return Crosspoint(false);
  if (verb.Is("zmxoutputBal")) return count >= 3 && OutputBalance(1);
  // The three preamp verbs share one handler and differ only in the parameter, as do the two
  // attenuator verbs below.
  if (verb.Is("zmxip_micpre_gain")) return MicPreamp(4097);
  if (verb.Is("zmxip_micpre_pad")) return MicPreamp(4100);
  if (verb.Is("zmxip_micpre_48v")) return MicPreamp(4099);
  if (verb.Is("zmxip_trim")) return Attenuator(4096);
  if (verb.Is("zmxip_polarity")) return Attenuator(4097);
  if (verb.Is("roomdivider")) return RoomDivider();
  if (verb.Is("rooms")) {
    Add(ROOM_COMBINER, 4096);
    Add(ROOM_COMBINER, 4913);
    // One entry for each of the 16 rooms, after the two general ones, making 18.
    for (ULONG r = 0; r < ULONG(ROOMS); ++r) Add(ROOM_COMBINER, 4161 + r);
    return true;
  }
  if (verb.Is("playback")) {
    for (ULONG parameter : {4101u, 4102u, 4098u, 4096u}) Add(QStringLiteral("Playback Manager"), parameter);
    return true;
  }
  if (verb.Is("mute")) return count >= 3 && ChannelPart(mKey[1]) != PART_ROOM && ChannelEntry(1, true, false);
  if (verb.Is("levelup") || verb.Is("leveldown") || verb.Is("mainlevel") || verb.Is("faderonoff") ||
      verb.Is("faderstart"))
    return count >= 3 && ChannelEntry(1, false, true);
  if (verb.Is("sendlevelup") || verb.Is("sendleveldown") || verb.Is("sendlevel")) return Crosspoint(false);
  if (verb.Is("xpmute")) return Crosspoint(true);
  // The zone stands one part later than in "zmxoutputBal"; part 1 is not examined.
  if (verb.Is("outputBal")) return count >= 4 && OutputBalance(2);
  if (verb.Is("sourcesel")) {
    if (!InRange(1, mState.mSourceSelectors)) return false;
    static const cNames SOURCE_SELECTORS(nObjectNames::SOURCE_SELECT_CONTROLLER, CHANNEL_NAMES);
    const QString object = SOURCE_SELECTORS(mKey.Number(1) + 1);
    for (ULONG parameter : {4159u, 4160u, 4117u, 4137u}) Add(object, parameter);
    return true;
  }
  if (verb.Is("sourceselroom")) {
    if (!InRange(1, mState.mSourceSelectors)) return false;
    const ULONG n = ULONG(mKey.Number(1));
    // The first two parameters step by 1 per selector and the last two by 20: number 2 gives 4195,
    // 4867, 4265 and 4585.
    for (ULONG parameter : {4193 + n, 4865 + n, 4225 + 20 * n, 4545 + 20 * n}) Add(ROOM_COMBINER, parameter);
    return true;
  }
  if (verb.Is("meter")) return Meter();
  if (verb.Is("grmeter")) return GainReductionMeter();
  if (verb.Is("scenerecall")) {
    // The scene number is checked but does not enter the answer: every valid scene gives the same
    // parameter.
    if (count < 2 || !InRange(1, SCENES)) return false;
    Add(QStringLiteral("Unit Scene Manager"), 4096);
    return true;
  }
  if (verb.Is("scenename")) {
    if (count < 2 || !InRange(1, SCENES)) return false;
    // Scene 7 gives 4104, on the object named by the state and not on a fixed one.
    Add(mState.mSceneNamesObject, 4097 + ULONG(mKey.Number(1)));
    return true;
  }
  if (verb.Is("ammchactive")) {
    // The input is not folded here, so each side of a stereo pair has its own entry.
    if (count < 2 || !IsChannelValid(CHANNEL_INPUT, mKey.Number(1))) return false;
    Add(AUTOMATIC_MIC_MIXER, 4097 + ULONG(mKey.Number(1)));
    return true;
  }
  if (verb.Is("amminout")) {
    if (count < 2 || !InRange(1, mState.mAMMChannels)) return false;
    Add(AUTOMATIC_MIC_MIXER, 4435 + ULONG(mKey.Number(1)));
    return true;
  }
  if (verb.Is("custmidi")) {
    Add(QStringLiteral("MIDI Manager"), 4096);
    return true;
  }
  if (verb.Is("custip") || verb.Is("custiptoggle")) {
    // The rest of the key is not read, so both verbs give this same entry whatever follows.
    Add(QStringLiteral("Custom IP Send"), 10);
    return true;
  }
  if (verb.Is("gpo_toggle")) return GpoToggle();
  if (verb.Is("device_control")) {
    // Exactly three parts: the first number picks one of 64 objects, the second one of 128
    // parameters. "device_control/4/10" gives "Device Control 05" and 4114.
    if (count != 3 || !InRange(1, 64) || !InRange(2, 128)) return false;
    static const cNames DEVICE_CONTROLS("Device Control %02d", CHANNEL_NAMES);
    Add(DEVICE_CONTROLS(mKey.Number(1) + 1), 4104 + ULONG(mKey.Number(2)));
    return true;
  }
  if (verb.Is("channelname")) return ChannelName();
  if (verb.Is("channellevel")) return ChannelLevel();
  if (verb.Is("paging")) return Paging();
  if (verb.Is("metering-sources")) {
    const QString describer = QStringLiteral("Custom Controller Metering Describer");
    Add(QStringLiteral("Metering Sources"), PARAMETER_BASE);
    Add(describer, 4096);
    // One entry per description, after the describer's own 4096. Three descriptions give 4097 to
    // 4099, five entries in all.
    for (size_t k = 0; k < mState.mMeterDescriptions; ++k) Add(describer, 4097 + ULONG(k));
    return true;
  }
  if (verb.Is("zmxpeq")) return ParametricEQ();
  return false;
}

}  // namespace

// Accepts one to five decimal digits and gives -1 for anything else, including a sign or a space.
// Five digits reach 99999 at most, so the sum cannot overflow a 32-bit int. Leading zeros are
// allowed: "007" is 7.
int ToPositiveInt(const char* text, size_t length) {
  if (length < 1 || length > 5) return -1;
  int value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

void MapRequestKey(const QString& key, UWORD& status, tNameParameterList& list, const sKeyMappingState& state) {
  // Keys are short and plain ASCII: translated from a buffer on the stack.
  char text[256];
  const int length = key.size();
  // The length is passed along, so no terminator is needed and a key of exactly 256 characters
  // still fits.
  if (length <= int(sizeof text)) {
    const QChar* chars = key.constData();
    int i = 0;
    for (; i < length && chars[i].unicode() < 0x80; ++i) text[i] = char(chars[i].unicode());
    // The loop stops at the first character outside ASCII; such a key, like one that is too long,
    // takes the UTF-8 path below.
    if (i == length) {
      MapRequestKey(text, size_t(length), status, list, state);
      return;
    }
  }
  const QByteArray bytes = key.toUtf8();
  MapRequestKey(bytes.constData(), size_t(bytes.size()), status, list, state);
}

void MapRequestKey(const QByteArray& key, UWORD& status, tNameParameterList& list, const sKeyMappingState& state) {
  MapRequestKey(key.constData(), size_t(key.size()), status, list, state);
}

// The other overloads end here. The list is emptied first, so old entries do not survive. The
// status is written only on success; the caller must set it beforehand to what a failure should
// report.
void MapRequestKey(const char* key, size_t length, UWORD& status, tNameParameterList& list,
                   const sKeyMappingState& state) {
  list.clear();
  if (!state.mConfiguration) {
    list.append(qMakePair(QString(), ULONG(0)));
    return;
  }
  const cKey parts(key, length);
  cMapper mapper(parts, list, state);
  if (mapper.Map()) {
    status = 0;
    return;
  }
  // Only "channellevel" can leave its colour entry before it fails.
  list.append(qMakePair(QString(), ULONG(0)));
}

// Tells whether a change of configuration affects an equaliser key although the key itself is the
// same. Keys with another verb, too few parts or a bad number give false.
bool CheckForUnchangedParamUpdate(const QByteArray& key, const cMixerConfigurationBase& oldConfiguration,
                                  const cMixerConfigurationBase& newConfiguration) {
  const cKey parts(key.constData(), size_t(key.size()));
  if (!parts[0].Is("zmxpeq") || parts.Count() < 3) return false;
  const int n = parts.Number(2);
  if (n < 0) return false;
  if (parts[1].Is("ip")) {
    // Only the even channel of a pair reports the change. When pair 2 turns stereo, "zmxpeq/ip/4"
    // gives true, while inputs 5 and 6 give false.
    if (n >= newConfiguration.GetMaxInputs() || n % 2 != 0) return false;
    return oldConfiguration.IsInputPairStereo(UBYTE(n / 2)) != newConfiguration.IsInputPairStereo(UBYTE(n / 2));
  }
  const int zones = newConfiguration.GetZonesInUse();
  if (n >= zones) return false;
  // A different zone count is a change in itself, and returning here means the loop compares
  // configurations with equal counts.
  if (oldConfiguration.GetZonesInUse() != zones) return true;
  // Goes over all zones, not just the one in the key, so a change to any zone's pairing, crossover
  // ways or mono sub affects every valid zone key.
  for (int d = 0; d < zones; ++d) {
    const UBYTE pair = UBYTE(d / 2);
    if (d % 2 == 0 && oldConfiguration.IsZonePairStereo(pair) != newConfiguration.IsZonePairStereo(pair)) return true;
    if (oldConfiguration.GetXOverWays(UBYTE(d)) != newConfiguration.GetXOverWays(UBYTE(d))) return true;
    if (oldConfiguration.IsMonoSub(pair) != newConfiguration.IsMonoSub(pair)) return true;
  }
  return false;
}

}  // namespace CustomController
