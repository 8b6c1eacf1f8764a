// The plain mixer-configuration discovery object's two readers, on a unit of up to 64
// inputs and mixes, fed arbitrary zone layouts and input pairs. Whatever arrives, a whole
// layout leaves no ways beyond the zone count, no stereo pair above half of it and no
// mono sub without its stereo pair; and the same payload again reports nothing.
#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "MixerConfigurationDiscovery.h"

namespace {

class cCounting : public cMixerConfigurationDiscovery {
 public:
  using cMixerConfigurationDiscovery::cMixerConfigurationDiscovery;
  int mReports = 0;

 protected:
  void ZoneCountChanged(UBYTE, UBYTE) override { ++mReports; }
  void InputStereoPairChanged(UBYTE) override { ++mReports; }
  void ZoneStereoPairChanged(UBYTE) override { ++mReports; }
  void XOverWaysChanged() override { ++mReports; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cFuzzInput input(data, size);
  const UBYTE inputs = UBYTE(input.Byte() % 65);
  const UBYTE mixes = UBYTE(input.Byte() % 65);
  cCounting discovery("", "Fuzz Mixer Configuration", inputs, mixes);
  for (int round = 0; round < 16 && !input.Empty(); ++round) {
    const bool zones = (input.Byte() & 1) != 0;
    const std::vector<UBYTE> payload = input.Record();
    const UBYTE* bytes = payload.empty() ? nullptr : payload.data();
    const VX_NET_DATA_SCALE length = VX_NET_DATA_SCALE(payload.size());
    for (int pass = 0; pass < 2; ++pass) {
      discovery.mReports = 0;
      if (zones)
        discovery.ZoneUpdate(bytes, length);
      else
        discovery.InputStereoUpdate(bytes, length);
      if (pass == 1 && discovery.mReports != 0) abort();
    }
    if (!zones || payload.size() < size_t(1 + 2 * mixes)) continue;
    const int n = discovery.GetZonesInUse();
    if (n != payload[0]) abort();
    for (int z = n; z < mixes; ++z)
      if (discovery.GetXOverWays(UBYTE(z)) != 0) abort();
    for (int p = 0; p < mixes / 2; ++p) {
      if (p > n / 2 && discovery.IsZonePairStereo(UBYTE(p))) abort();
      if (discovery.IsMonoSub(UBYTE(p)) && !discovery.IsZonePairStereo(UBYTE(p))) abort();
    }
  }
  return 0;
}
