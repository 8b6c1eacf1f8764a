#pragma once
// Names of the unit's network objects that other units and the PC address. A name with
// "%02d" takes the channel, zone or socket number counted from 01.
namespace nObjectNames {

// One per unit.
constexpr const char* MIXER = "Mixer";
constexpr const char* MIX_MIXER = "Mix Mixer";
constexpr const char* EXPANDER_RETURN_MIXER = "Expander Return Mixer";
constexpr const char* CHANNEL_MAPPER = "Channel Mapper";
constexpr const char* GLOBAL_DIRECT_OUTPUTS = "Global Direct Outputs";
constexpr const char* MULTI_PRIORITY_DUCKER = "Multi Priority Ducker";
constexpr const char* PLAYBACK_MANAGER = "Playback Manager";
constexpr const char* USER_PROFILE_MANAGER = "User Profile Manager";
constexpr const char* METERING_REPEATER = "Metering Repeater";
constexpr const char* METERING_SOURCES = "Metering Sources";
constexpr const char* PORT_B_SOCKET_TYPE = "Port B Socket Type";
constexpr const char* INPUT_NAMES = "Input Channel Name Colour Manager";
constexpr const char* ZONE_NAMES = "Zone Channel Name Colour Manager";
constexpr const char* GROUP_NAMES = "Group Channel Name Colour Manager";
constexpr const char* AUDIO_CLOCK_SOURCE = "Audio Clock Source";
constexpr const char* PLL_LOCKED = "PLL Locked";
constexpr const char* OUTPUT_SOCKET_POLARITY = "Output Socket Polarity";
constexpr const char* SOCKET_NAME_MANAGER = "Socket Name Manager";
constexpr const char* MIXER_CONFIGURATION = "Mixer Configuration";
constexpr const char* DATE_TIME_MANAGER = "Date Time Manager";
constexpr const char* EVENT_LOG_SERVER = "Event Log Server";
constexpr const char* PSU_STATUS_MONITOR = "Unit PSU Status Monitor";
constexpr const char* DELAY_SETTINGS = "Delay Settings";
constexpr const char* AEC_CONTROLLER = "AEC Controller";
constexpr const char* PORT_B_MADI = "Port B MADI Mk2";
constexpr const char* EXPANSION_PORT = "QW Net Object";
constexpr const char* NTP_SERVERS = "NTP Servers";
constexpr const char* UPDATE_UPLOADER = "Update Uploader";
constexpr const char* UNIT_SCENE_MANAGER = "Unit Scene Manager";
constexpr const char* SCENE_CUSTOM_MIDI = "Scene Custom MIDI";
constexpr const char* CUSTOM_IP_SEND = "Custom IP Send";
constexpr const char* EMBEDDED_SCENE_RECALL = "Embedded Scene Recall";
constexpr const char* GPIO_MANAGER = "GPIO Manager";
constexpr const char* LEVEL_SENSING_SOFT_SWITCHES = "level Sensing Soft Switch Manager";
constexpr const char* UNIT_FRONT_PANEL = "Unit Front Panel";
constexpr const char* UNIT_FRONT_PANEL_BRIGHTNESS = "Unit Front Panel Brightness";
constexpr const char* IP_CONTROLLER_HOLDER = "IP Controller Holder";
constexpr const char* CHROMATIC_METER = "Chromatic Meter";
constexpr const char* MONITOR_MANAGER = "Monitor Manager";
constexpr const char* SIGNAL_GENERATOR = "Signal Generator %02d";

// IP controllers' managers, by slot.
constexpr const char* KP6_MANAGER = "KP6 Manager %02d";
constexpr const char* KP8_MANAGER = "KP8 Manager %02d";
constexpr const char* KP1_MANAGER = "KP1 Manager %02d";
constexpr const char* KP4_MANAGER = "KP4 Manager %02d";
constexpr const char* KPGPIO_MANAGER = "KPGPIO Manager %02d";
// A wall controller's label on the unit's objects: the prefix, a space, the slot from 1 ("KP6 - 1").
constexpr const char* KP6_LABEL = "KP6 -";
constexpr const char* KP8_LABEL = "KP8 -";
constexpr const char* KP1_LABEL = "KP1 -";
constexpr const char* KP4_LABEL = "KP4 -";
// A wall controller's screen on the unit: the controller's label, the screen.
constexpr const char* IP_CONTROLLER_LCD_SCREEN_MANAGER = "%s LCD Screen Manager %02d";

// The objects of an IP controller itself (or of a PC simulating one), counted from 01.
constexpr const char* IP_CONTROLLER_SOFT_SWITCH = "IP Controller Soft Switch %02d";
constexpr const char* IP_CONTROLLER_SOFT_LED = "IP Controller Soft LED %02d";
constexpr const char* IP_CONTROLLER_LCD_SCREEN = "IP Controller LCD Screen %02d";
constexpr const char* IP_CONTROLLER_CONTINUOUS = "IP Controller Continuous Ctlr %02d";
constexpr const char* IP_CONTROLLER_LATCHING_SWITCH = "IP Controller Latching Switch Control %02d";

// Device-control slots, counted from 01.
constexpr const char* DEVICE_CONTROL = "Device Control %02d";

// Input channels.
constexpr const char* INPUT_DIRECT_OUTPUT = "Direct Output, Input Channel %02d";
constexpr const char* INPUT_DIGITAL_ATTENUATOR = "Digital Attenuator Input Channel %02d";
constexpr const char* INPUT_PEQ = "Parametric EQ, Input Channel %02d";
constexpr const char* INPUT_PEQ_INTERMEDIATE = "Parametric EQ, Input Channel %02d - Intermediate";
constexpr const char* INPUT_STEREO_IMAGE_INTERMEDIATE = "Stereo Image Input Channel %02d - Intermediate";
constexpr const char* INPUT_DELAY_INTERMEDIATE = "Delay, Input Channel %02d - Intermediate";
constexpr const char* INPUT_INSERT_1_INTERMEDIATE = "Insert 1, Input Channel %02d - Intermediate";
constexpr const char* INPUT_INSERT_2_INTERMEDIATE = "Insert 2, Input Channel %02d - Intermediate";
constexpr const char* INPUT_GATE_INTERMEDIATE = "Gate Input Channel %02d - Intermediate";
constexpr const char* INPUT_GATE_SIDE_CHAIN_FILTER_INTERMEDIATE = "SCF Gate, Input Channel %02d - Intermediate";
constexpr const char* INPUT_GATE_SIDE_CHAIN_SELECT_INTERMEDIATE = "SC Select Gate, Input Channel %02d - Intermediate";
constexpr const char* INPUT_COMPRESSOR_INTERMEDIATE = "Compressor Input Channel %02d - Intermediate";
constexpr const char* INPUT_COMPRESSOR_SIDE_CHAIN_SELECT_INTERMEDIATE =
    "SC Select Compressor, Input Channel %02d - Intermediate";

// Zone channels.
constexpr const char* ZONE = "Zone %02d";
constexpr const char* ZONE_PEQ_INTERMEDIATE = "Parametric EQ, Zone Channel %02d - Intermediate";
constexpr const char* ZONE_SECOND_PEQ_INTERMEDIATE = "Second Parametric EQ, Zone Channel %02d - Intermediate";
constexpr const char* ZONE_DELAY_INTERMEDIATE = "Delay, ZoneChannel %02d - Intermediate";
constexpr const char* ZONE_LIMITER_INTERMEDIATE = "Limiter, ZoneChannel %02d - Intermediate";
constexpr const char* ZONE_COMPRESSOR_INTERMEDIATE = "Compressor, Zone Channel %02d - Intermediate";
constexpr const char* ZONE_COMPRESSOR_SIDE_CHAIN_SELECT_INTERMEDIATE =
    "SC Select Compressor, Zone Channel %02d - Intermediate";
constexpr const char* ZONE_XOVER_LEVELS = "XOver Levels %02d";
constexpr const char* SOURCE_SELECT_CONTROLLER = "Source Select Controller %02d";

// A channel's processing objects (libraries, EQ and dynamics pages). A name with "%s" takes
// the zone (ZONE) or a crossover way of it (XOVER_WAY: zone, way, ways).
constexpr const char* INPUT_DELAY = "Delay, Input Channel %02d";
constexpr const char* INPUT_GATE = "Gate Input Channel %02d";
constexpr const char* INPUT_GATE_SIDE_CHAIN_FILTER = "SCF Gate, Input Channel %02d";
constexpr const char* INPUT_COMPRESSOR = "Compressor Input Channel %02d";
constexpr const char* ZONE_COMPRESSOR = "Compressor, Zone %02d";
constexpr const char* XOVER_WAY = "XOver Zone %02d Way %02d - %02d";
constexpr const char* MIX_DELAY_OF = "Mix Delay, %s";
constexpr const char* GEQ_OF = "GEQ, %s";
constexpr const char* PEQ_OF = "Parametric EQ, %s";
constexpr const char* GEQ_PEQ_OF = "GEQ-PEQ, %s";
constexpr const char* LIMITER_OF = "Limiter, %s";
constexpr const char* ALLPASS_EQ_OF = "Allpass EQ, %s";
constexpr const char* AMBIENT_NOISE_COMPENSATOR = "Ambient Noise Compensator %02d";
// A crossover way's second EQ as clients edit it: zone, way.
constexpr const char* XOVER_WAY_SECOND_PEQ_INTERMEDIATE = "Second Parametric EQ,, XOver %02d Way %02d - Intermediate";
// A crossover way's limiter as clients edit it: zone, way.
constexpr const char* XOVER_WAY_LIMITER_INTERMEDIATE = "Limiter, XOver %02d Way %02d - Intermediate";

// Preamplifiers, by socket.
constexpr const char* UNIT_ANALOGUE_INPUT = "Unit Analogue Input, Number %02d";
constexpr const char* ORVIX_ANALOGUE_INPUT = "Unit Orvix Analogue Input, Number %02d";
constexpr const char* ORVIX_DIGITAL_INPUT = "Unit Orvix Digital Input, Number %02d";
constexpr const char* PORT_B_ANALOGUE_INPUT = "Port B Analogue Input, Number %02d";
constexpr const char* PORT_B_DIGITAL_INPUT = "Port B Digital Input, Number %02d";

// The port-B option card's objects.
constexpr const char* OPTION_CARD_DISCOVERY = "Option Card Discovery";
constexpr const char* PORT_B_DANTE = "Port B Dante";
constexpr const char* PORT_B_WAVES = "Port B Waves3";

// The front panel's keys and LEDs (LEDs by key, counted from 01).
constexpr const char* UNIT_FRONT_PANEL_UP_SWITCH = "Unit Front Panel Up Switch";
constexpr const char* UNIT_FRONT_PANEL_DOWN_SWITCH = "Unit Front Panel Down Switch";
constexpr const char* UNIT_FRONT_PANEL_SELECT_SWITCH = "Unit Front Panel Select Switch";
constexpr const char* UNIT_FRONT_PANEL_LED = "Unit Front Panel LED %02d";

// The unit's identity, asked before a login.
constexpr const char* BOX_IDENTIFICATION = "Box Identification";

}  // namespace nObjectNames
