/*
 * Works out the parameter numbers of two socket objects at compile time: each block of sockets
 * starts where the one before it ends, so resizing a block moves those after it.
 */
#pragma once
// "Output Socket Polarity" and "Socket Name Manager" as clients address them: one
// parameter per socket from 4096, local sockets first, then Orvix, then port B.
#include "ObjectNames.h"
#include "VIDurTypes.h"

struct sOutputPolarityRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::OUTPUT_SOCKET_POLARITY;
  static constexpr VX_NET_DATA_SCALE LOCAL_OUTPUTS = 12;
  static constexpr VX_NET_DATA_SCALE ORVIX_OUTPUTS = 128;
  static constexpr VX_NET_DATA_SCALE PORT_B_OUTPUTS = 128;
  static constexpr VX_NET_DATA_SCALE METHOD_LOCAL_OUTPUT = PARAMETER_BASE;
  // With 12 local outputs this is PARAMETER_BASE + 12, and port B's start is PARAMETER_BASE + 140.
  static constexpr VX_NET_DATA_SCALE METHOD_ORVIX_OUTPUT = METHOD_LOCAL_OUTPUT + LOCAL_OUTPUTS;
  static constexpr VX_NET_DATA_SCALE METHOD_PORT_B_OUTPUT = METHOD_ORVIX_OUTPUT + ORVIX_OUTPUTS;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = LOCAL_OUTPUTS + ORVIX_OUTPUTS + PORT_B_OUTPUTS;
};

struct sSocketNameRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::SOCKET_NAME_MANAGER;
  // The order sets the parameter layout; GROUPS is the count and must stay last.
  enum eGroup { LOCAL_INPUTS, LOCAL_OUTPUTS, ORVIX_INPUTS, ORVIX_OUTPUTS, PORT_B_INPUTS, PORT_B_OUTPUTS, GROUPS };
  static constexpr int LOCAL_SOCKETS = 12;
  static constexpr int REMOTE_SOCKETS = 128;
  static constexpr int NAMES = 2 * LOCAL_SOCKETS + 4 * REMOTE_SOCKETS;
  // The comparison needs both local groups to come first in eGroup.
  static constexpr int GroupSize(eGroup group) { return group <= LOCAL_OUTPUTS ? LOCAL_SOCKETS : REMOTE_SOCKETS; }
  // Adds up the groups before this one: ORVIX_OUTPUTS gives 12 + 12 + 128 = 152.
  static constexpr int GroupStart(eGroup group) {
    int start = 0;
    for (int g = 0; g < group; ++g) start += GroupSize(eGroup(g));
    return start;
  }
  // The parameter of a group's first name.
  static constexpr VX_NET_DATA_SCALE Method(eGroup group) { return VX_NET_DATA_SCALE(PARAMETER_BASE + GroupStart(group)); }
};
static_assert(sSocketNameRows::Method(sSocketNameRows::PORT_B_OUTPUTS) == PARAMETER_BASE + 408, "socket name layout");
// Passing GROUPS sums every group, 536, which must match the separately written NAMES.
static_assert(sSocketNameRows::GroupStart(sSocketNameRows::GROUPS) == sSocketNameRows::NAMES, "socket name count");
