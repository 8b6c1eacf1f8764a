#pragma once
// The unit's objects of the whole unit that every channel of a page reads: the three mixers
// and the name and colour managers, as clients address them by key. A client keeps one
// side of each for its pages; the channels' rows are its entries (the channel, and for a
// control group's membership the group as the second index).
#include "MixerRows.h"
#include "NameColourRows.h"
#include "ObjectNames.h"
#include "ParameterObject.h"
#include "UnitObjectContract.h"

namespace nUnitHubRows {

constexpr const sParameterRow& MixerOwnRow(int kind) { return nMixerRows::MIXER_OWN_ROWS[kind - nMixer::SEND_KINDS]; }

typedef sMixerRows M;
// A crosspoint's rows (send matrix and totals) take the input as channel and the zone as second.
constexpr sContractRow MIXER_ROWS[] = {
    {"sendLevel", nMixerRows::MIXER_ROWS[nMixer::KIND_LEVEL], true},
    {"sendMute", nMixerRows::MIXER_ROWS[nMixer::KIND_MUTE]},
    {"sendOn", nMixerRows::MIXER_ROWS[nMixer::KIND_ON]},
    {"totalSendGain", MixerOwnRow(M::K_TOTAL_SEND)},
    {"inputGain", MixerOwnRow(M::K_INPUT_GAIN), true},
    {"inputMute", MixerOwnRow(M::K_INPUT_MUTE)},
    {"totalInputGain", MixerOwnRow(M::K_TOTAL_INPUT)},
    {"inputInGroup", MixerOwnRow(M::K_INPUT_IN_GROUP)},
    {"zoneGain", MixerOwnRow(M::K_ZONE_GAIN), true},
    {"zoneMute", MixerOwnRow(M::K_ZONE_MUTE)},
    {"totalZoneGain", MixerOwnRow(M::K_TOTAL_ZONE)},
    {"zoneBalance", MixerOwnRow(M::K_ZONE_BALANCE)},
    {"zoneInGroup", MixerOwnRow(M::K_ZONE_IN_GROUP)},
};
constexpr sObjectContract MIXER = ObjectContract("mixer", nObjectNames::MIXER, M::NUMBER_OF_PARAMETERS, MIXER_ROWS);
static_assert(MixerOwnRow(M::K_ZONE_IN_GROUP).mBase == M::ZONE_IN_GROUP, "the Mixer's own rows in kind order");

// A zone's combining: combined, then the zone whose mix it takes (two bytes). Zone f's send
// to zone t: channel f, second t.
constexpr sContractRow MIX_MIXER_ROWS[] = {
    {"sendLevel", nMixerRows::MIX_MIXER_ROWS[nMixer::KIND_LEVEL], true},
    {"sendMute", nMixerRows::MIX_MIXER_ROWS[nMixer::KIND_MUTE]},
    {"sendOn", nMixerRows::MIX_MIXER_ROWS[nMixer::KIND_ON]},
    {"combining", sParameterRow{sMixMixerRows::COMBINING, sMixMixerRows::MAX_MIXES, sMixMixerRows::K_COMBINING, 0, 0,
                                0, 2, PARAMETER_BYTES, 0},
     false, false, 2},
};
constexpr sObjectContract MIX_MIXER =
    ObjectContract("mixMixer", nObjectNames::MIX_MIXER, sMixMixerRows::NUMBER_OF_PARAMETERS, MIX_MIXER_ROWS);
// A crosspoint of return r to zone z: channel r, second z.
constexpr sContractRow EXPANDER_RETURN_MIXER_ROWS[] = {
    {"level", nMixerRows::EXPANDER_RETURN_MIXER_ROWS[nMixer::KIND_LEVEL], true},
    {"mute", nMixerRows::EXPANDER_RETURN_MIXER_ROWS[nMixer::KIND_MUTE]},
    {"assigned", nMixerRows::EXPANDER_RETURN_MIXER_ROWS[nMixer::KIND_ON]},
};
constexpr sObjectContract EXPANDER_RETURN_MIXER =
    ObjectContract("expanderReturnMixer", nObjectNames::EXPANDER_RETURN_MIXER,
                   sExpanderReturnMixerRows::NUMBER_OF_PARAMETERS, EXPANDER_RETURN_MIXER_ROWS);

// A manager of count channels: names (16 characters, NUL padded), then colour indices.
constexpr sParameterRow NameRow(int count) {
  return sParameterRow{nNameColourRows::NAME_BASE, VX_NET_DATA_SCALE(count), 0, 0, 0, 0, 17, PARAMETER_TEXT,
                       PARAMETER_SETTABLE};
}
constexpr sParameterRow ColourRow(int count) {
  return sParameterRow{nNameColourRows::ColourBase(count), VX_NET_DATA_SCALE(count), 1, 0, 0, 0, 1, PARAMETER_UBYTE,
                       PARAMETER_SETTABLE};
}
constexpr sContractRow INPUT_NAME_ROWS[] = {{"name", NameRow(nNameColourRows::INPUTS)},
                                            {"colour", ColourRow(nNameColourRows::INPUTS)}};
constexpr sContractRow ZONE_NAME_ROWS[] = {{"name", NameRow(nNameColourRows::ZONES)},
                                           {"colour", ColourRow(nNameColourRows::ZONES)}};
constexpr sContractRow GROUP_NAME_ROWS[] = {{"name", NameRow(nNameColourRows::GROUPS)},
                                            {"colour", ColourRow(nNameColourRows::GROUPS)}};
constexpr sObjectContract INPUT_NAMES =
    ObjectContract("inputNames", nObjectNames::INPUT_NAMES, 2 * nNameColourRows::INPUTS, INPUT_NAME_ROWS);
constexpr sObjectContract ZONE_NAMES =
    ObjectContract("zoneNames", nObjectNames::ZONE_NAMES, 2 * nNameColourRows::ZONES, ZONE_NAME_ROWS);
constexpr sObjectContract GROUP_NAMES =
    ObjectContract("groupNames", nObjectNames::GROUP_NAMES, 2 * nNameColourRows::GROUPS, GROUP_NAME_ROWS);

}  // namespace nUnitHubRows
