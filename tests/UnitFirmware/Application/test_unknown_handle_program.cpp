// A unit program drops messages to handles it does not have and keeps the connection.
#include <gtest/gtest.h>

#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

class UnknownHandleProgramTest : public cUnitProgramFixture {};

TEST_F(UnknownHandleProgramTest, MessagesToHandlesTheUnitLacksAreDroppedAndTheConnectionStays) {
  ASSERT_NE(Simulator(), INVALID_HANDLE);
  EXPECT_EQ(Find("Limiter, Zone 32"), INVALID_HANDLE);
  for (VX_NET_DATA_SCALE handle : {VX_NET_DATA_SCALE(0x7000), VX_NET_DATA_SCALE(0xFFFE), INVALID_HANDLE}) {
    SCOPED_TRACE(handle);
    Send(handle, M_ALL_GET_CURRENT_STORE);
    Send(handle, 4096, {1, 2});
    EXPECT_EQ(Request(Simulator(), 261).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
    EXPECT_EQ(cNetworkConnection::InstanceIfExists()->GetNumberOfConnections(), 1);
  }
}

}  // namespace
