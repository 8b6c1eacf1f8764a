#pragma once
// "Global Direct Outputs" by key: its rows by name, for clients that ask for handles.
#include "DirectOutputRows.h"
#include "UnitObjectContract.h"

namespace nDirectOutputContract {

constexpr sContractRow GLOBAL_ROWS[] = {
    {"sourcePoint", nDirectOutputRows::GLOBAL_ROWS[0]},
    {"followFader", nDirectOutputRows::GLOBAL_ROWS[1]},
    {"followMute", nDirectOutputRows::GLOBAL_ROWS[2]},
    {"followTotal", nDirectOutputRows::GLOBAL_ROWS[3]},
};
constexpr sObjectContract GLOBAL = ObjectContract("globalDirectOutputs", sGlobalDirectOutputRows::OBJECT_NAME,
                                                  sGlobalDirectOutputRows::NUMBER_OF_PARAMETERS, GLOBAL_ROWS);

}  // namespace nDirectOutputContract
