#pragma once
// "Output Socket Polarity" and "Socket Name Manager" by key: a row per kind of socket,
// its entries the sockets of that kind from 0.
#include "ParameterObject.h"
#include "SocketRows.h"
#include "UnitObjectContract.h"

namespace nSocketObjectRows {

typedef sOutputPolarityRows P;
constexpr sParameterRow PolarityRow(VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE count) {
  return sParameterRow{method, count, int(method), 0, 0, 0, 1, PARAMETER_BOOL, PARAMETER_SETTABLE};
}
constexpr sContractRow POLARITY_ROWS[] = {
    {"localOutput", PolarityRow(P::METHOD_LOCAL_OUTPUT, P::LOCAL_OUTPUTS)},
    {"orvixOutput", PolarityRow(P::METHOD_ORVIX_OUTPUT, P::ORVIX_OUTPUTS)},
    {"portBOutput", PolarityRow(P::METHOD_PORT_B_OUTPUT, P::PORT_B_OUTPUTS)},
};
constexpr sObjectContract OUTPUT_POLARITY =
    ObjectContract("outputPolarity", P::OBJECT_NAME, P::NUMBER_OF_PARAMETERS, POLARITY_ROWS);

typedef sSocketNameRows N;
// Names of 16 characters, NUL padded.
constexpr sParameterRow NameRow(N::eGroup group) {
  return sParameterRow{N::Method(group), VX_NET_DATA_SCALE(N::GroupSize(group)), int(group), 0, 0, 0, 17,
                       PARAMETER_TEXT, PARAMETER_SETTABLE};
}
constexpr sContractRow NAME_ROWS[] = {
    {"localInput", NameRow(N::LOCAL_INPUTS)},   {"localOutput", NameRow(N::LOCAL_OUTPUTS)},
    {"orvixInput", NameRow(N::ORVIX_INPUTS)},   {"orvixOutput", NameRow(N::ORVIX_OUTPUTS)},
    {"portBInput", NameRow(N::PORT_B_INPUTS)},  {"portBOutput", NameRow(N::PORT_B_OUTPUTS)},
};
constexpr sObjectContract SOCKET_NAMES = ObjectContract("socketNames", N::OBJECT_NAME, N::NAMES, NAME_ROWS);

}  // namespace nSocketObjectRows
