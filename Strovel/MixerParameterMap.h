#pragma once
// Message ids of the unit's three mixers ("Mixer", "Mix Mixer", "Expander Return Mixer")
// as the PC reads and writes them. Crosspoint ids step by 64 per row, group ids by 32 per
// row, whatever the unit's counts.
namespace MixerMap {

const int ROW = 64;
const int GROUPS = 32;

// Level faders of the PC: -60 dB .. +10 dB, the bottom meaning off.
const int FADER_MIN = 0x4400;
const int FADER_MAX = 0x8A00;
const int CROSSFADE_MAX = 1000;

// "Mixer": i input, z zone, g control group.
namespace Mixer {
constexpr int RawGain(int i, int z) { return 0x1000 + i * ROW + z; }
constexpr int Level(int i, int z) { return 0x2000 + i * ROW + z; }
constexpr int Crossfade(int i, int z) { return 0x3000 + i * ROW + z; }
constexpr int Mute(int i, int z) { return 0x4000 + i * ROW + z; }
constexpr int Assign(int i, int z) { return 0x5000 + i * ROW + z; }
constexpr int TotalGain(int i, int z) { return 0x6000 + i * ROW + z; }
constexpr int InputLevel(int i) { return 0x7000 + i; }
constexpr int InputCrossfade(int i) { return 0x7040 + i; }
constexpr int InputMute(int i) { return 0x7080 + i; }
constexpr int InputTotalGain(int i) { return 0x70C0 + i; }
constexpr int ZoneLevel(int z) { return 0x7100 + z; }
constexpr int ZonePolarity(int z) { return 0x7140 + z; }
constexpr int ZoneCrossfade(int z) { return 0x7180 + z; }
constexpr int ZoneMute(int z) { return 0x71C0 + z; }
constexpr int ZoneTotalGain(int z) { return 0x7200 + z; }
constexpr int ZoneBalance(int z) { return 0x7240 + z; }
constexpr int GroupLevel(int g) { return 0x7280 + g; }
constexpr int GroupCrossfade(int g) { return 0x72A0 + g; }
constexpr int GroupMute(int g) { return 0x72C0 + g; }
constexpr int InputInGroup(int i, int g) { return 0x72E0 + i * GROUPS + g; }
constexpr int ZoneInGroup(int z, int g) { return 0x7AE0 + z * GROUPS + g; }
// 32 UBYTEs, byte g set when the crosspoint belongs to group g.
constexpr int CrosspointGroups(int i, int z) { return 0x82E0 + i * ROW + z; }
// The whole group matrix in run-length records; sent only at a link with sync.
const int CROSSPOINT_GROUP_MATRIX = 0x92E0;
}  // namespace Mixer

// "Mix Mixer": f source zone, t destination zone.
namespace MixMixer {
constexpr int RawGain(int f, int t) { return 0x1000 + f * ROW + t; }
constexpr int Level(int f, int t) { return 0x2000 + f * ROW + t; }
constexpr int Crossfade(int f, int t) { return 0x3000 + f * ROW + t; }
constexpr int Mute(int f, int t) { return 0x4000 + f * ROW + t; }
constexpr int Assign(int f, int t) { return 0x5000 + f * ROW + t; }
// Two UBYTEs: combined, then the zone whose mix it takes.
constexpr int RoomCombining(int z) { return 0x6000 + z; }
}  // namespace MixMixer

// "Expander Return Mixer": r expander return, z zone.
namespace ExpanderReturnMixer {
constexpr int RawGain(int r, int z) { return 0x1000 + r * ROW + z; }
constexpr int Level(int r, int z) { return 0x1800 + r * ROW + z; }
constexpr int Crossfade(int r, int z) { return 0x2000 + r * ROW + z; }
constexpr int Mute(int r, int z) { return 0x2800 + r * ROW + z; }
constexpr int Assign(int r, int z) { return 0x3000 + r * ROW + z; }
}  // namespace ExpanderReturnMixer

}  // namespace MixerMap
