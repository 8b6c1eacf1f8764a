// Feeds arbitrary messages to "Channel Mapper" on a 32-channel unit in feedback-
// suppression mode, a 16-channel unit in echo-cancelling mode and a 64-channel unit.
// Byte 0 picks the unit (low two bits) and the three safe flags (bits 4-6); then records
// of a selector byte and a length-prefixed payload: 0-3 methods 10, 11, 12 and 14,
// 4-13 parameters 4096-4105, 14 an input pair and 15 a zone pair turned stereo or mono
// (payload byte 0), 16 a new zone count (payload byte 0). After each record every stored
// source must be one the mapper accepts, every table keeps its size, and an input
// channel whose source is none plays silence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ChannelMapper/ChannelMap.h"
#include "FuzzInput.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "Syscall.h"

namespace {

class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

// The mapper is built on the storage and the configuration, so they are declared before it and
// would be destroyed after it.
struct sUnit {
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cMixerConfiguration> mConfiguration;
  tOwned<cChannelMapper> mMapper;
};

struct sWorld {
  sWorld() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mSink.reset(new cSink);
    const QString folder = FuzzFolder("channel_mapper");
    struct sKind {
      UBYTE mChannels;
      bool mVosker;
      bool mSixteen;
      eAEC16Mode mMode;
    } kinds[3] = {{32, false, false, AEC16_MODE_FEEDBACK_SUPPRESSION},
                  {16, false, true, AEC16_MODE_ECHO_CANCELLING},
                  {64, true, false, AEC16_MODE_DEFAULT}};
    // Each unit has a storage file of its own, nvs0.bin to nvs2.bin. The configuration is always
    // made 64 by 64; SetZonesInUse narrows it to the unit before the mapper is built on it.
    for (int k = 0; k < 3; ++k) {
      sUnit& unit = mUnits[k];
      unit.mStorage.reset(new cNonVolatileStorageManager(folder + QString("/nvs%1.bin").arg(k), 0x10000, false, true));
      unit.mConfiguration.reset(new cMixerConfiguration(64, 64));
      unit.mConfiguration->SetZonesInUse(kinds[k].mChannels);
      cSyscallLocker lock;
      unit.mMapper.reset(new cChannelMapper(*unit.mStorage, *unit.mConfiguration, nullptr, kinds[k].mChannels,
                                            kinds[k].mChannels, kinds[k].mVosker, EXPANSION_MODULE_AEC16,
                                            kinds[k].mSixteen, kinds[k].mMode));
    }
  }
  tOwned<cSink> mSink;
  sUnit mUnits[3];
};

void Check(cChannelMapper& mapper) {
  for (VX_NET_DATA_SCALE method = 4096; method < 4106; ++method) {
    const std::vector<UBYTE> table = mapper.GetWireTable(method);
    // Entries per table: 4096 to 4098 follow the inputs, 4099 the zones, 4100 has 12, 4101 has 4,
    // 4102 and 4103 have 128, 4104 and 4105 have 256. With 32 inputs, table 4096 must be 3 * 32 =
    // 96 bytes long, which also keeps the loop below inside it.
    const size_t count = method < 4099 ? mapper.GetNumberOfInputs()
                         : method == 4099 ? mapper.GetNumberOfZones()
                         : method == 4100 ? 12
                         : method == 4101 ? 4
                         : method < 4104  ? 128
                                          : 256;
    if (table.size() != 3 * count) abort();
    for (size_t i = 0; i < count; ++i) {
      // An entry is a type byte and a 16-bit number, high byte first: 2, 1, 5 is type 2, number
      // 261.
      const sAudioSource source =
          AudioSource(eAudioSourceType(table[3 * i]), UWORD(table[3 * i + 1] << 8 | table[3 * i + 2]));
      if (!mapper.IsNewSourceValid(source)) abort();
    }
  }
  const bool vosker = mapper.GetMapSize() == cChannelMapper::MAP_SIZE_VOSKER;
  // The entries checked for input channels start 128 or 32 after the input processor's own index:
  // without the Vosker map size, channel 5 is at that index + 37. The test goes one way: a silent
  // entry that has a source passes.
  const UWORD block = UWORD(mapper.GetChannelMapIndex(cChannelMapper::PORT_INPUT_PROCESSOR) + (vosker ? 128 : 32));
  for (UBYTE c = 0; c < mapper.GetNumberOfInputs(); ++c)
    if (mapper.GetInputChannelSource(c).mSourceType == AUDIO_SOURCE_NONE && !mapper.GetChannelMapEntry(UWORD(block + c)).mSilent)
      abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  cFuzzInput input(data, size);
  // 0x51 picks unit 1 and sets the input source and output patching flags, but not insert returns.
  // Low bits of 3 wrap to unit 0, and an empty input reads as 0.
  const UBYTE head = input.Byte();
  sUnit& unit = world->mUnits[(head & 3) % 3];
  cChannelMapper& mapper = *unit.mMapper;
  sChannelMapperSceneSafeRecallFilter filter;
  filter.mInputSources = (head & 0x10) != 0;
  filter.mInsertReturns = (head & 0x20) != 0;
  filter.mOutputPatching = (head & 0x40) != 0;
  {
    cSyscallLocker lock;
    mapper.SetRecallFilter(filter);
  }
  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                    M_ALL_COPY_DEFAULT_TO_CURRENT_STORE,
                                                    M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED};
  while (!input.Empty()) {
    const UBYTE selector = UBYTE(input.Byte() % 17);
    const std::vector<UBYTE> payload = input.Record();
    // An empty payload counts as 0, which makes pair 0 mono or sets zero zones.
    const UBYTE value = payload.empty() ? 0 : payload[0];
    if (selector < 14) {
      cVIDurMessage message;
      SetPayload(message, payload);
      message.mConnectionId = LOCAL_CONNECTION_ID;
      message.mDestination = mapper.GetHandle();
      message.mSource = world->mSink->GetHandle();
      message.mMethod = selector < 4 ? STORE_METHODS[selector] : VX_NET_DATA_SCALE(4096 + selector - 4);
      gRegistryRouter->PostLocalMessage(message);
    } else {
      cSyscallLocker lock;
      cMixerConfiguration& configuration = *unit.mConfiguration;
      const bool stereo = (value & 0x80) != 0;
      if (selector == 14) {
        // Bit 7 asks for stereo and the low seven bits give the pair, wrapped to the unit: 0x93 is
        // pair 19, which on 16 inputs becomes 19 % 8 = 3.
        const UBYTE pair = UBYTE((value & 0x7F) % (mapper.GetNumberOfInputs() / 2));
        // The configuration changes before the mapper is told, so that the mapper finds the new
        // pairing if it looks there. The lock covers both steps.
        configuration.SetInputPairStereo(pair, stereo);
        if (stereo)
          mapper.InputsStereoed(pair);
        else
          mapper.InputsUnStereoed(pair);
      } else if (selector == 15) {
        const UBYTE pair = UBYTE((value & 0x7F) % (mapper.GetNumberOfZones() / 2));
        configuration.SetZonePairStereo(pair, stereo);
        if (stereo)
          mapper.ZonesStereoed(pair, true);
        else
          mapper.ZonesUnStereoed(pair, true);
      } else {
        // The + 1 lets the full zone count through as well as 0: with 32 zones, 32 stays 32 and 33
        // becomes 0.
        configuration.SetZonesInUse(UBYTE(value % (mapper.GetNumberOfZones() + 1)));
        mapper.NewMixerConfiguration();
      }
    }
    // The lock of the branch above is released by now. It is taken afresh for the check, once the
    // posted message has had its turn.
    gRegistryRouter->SyscallPoll();
    cSyscallLocker lock;
    Check(mapper);
  }
  return 0;
}
