// The option parser as a firmware package builds it (no simulated boards): a board
// option is refused, and without one the program goes on to its real devices.
#include <gtest/gtest.h>

#include <vector>

#include "UnitOptions.h"

#ifdef ZMX_SIMULATED_BOARDS
#error "this test is built without simulated boards"
#endif

namespace {

bool Parse(std::vector<const char*> arguments, bool brindel, QString& error) {
  arguments.insert(arguments.begin(), "unit");
  sUnitOptions options;
  return ParseUnitOptions(int(arguments.size()), const_cast<char**>(arguments.data()), brindel, options, error);
}

TEST(UnitOptionsWithoutBoards, SimulatedBoardIsRefused) {
  const struct {
    std::vector<const char*> mArguments;
    bool mBrindel;
  } cases[] = {
      {{"--simulated-board", "ZMX_64"}, false},
      {{"--simulated-board", "ZMX_32"}, true},
      {{"--data-root", "/tmp", "--simulated-board", "16"}, true},
  };
  for (const auto& c : cases) {
    QString error;
    EXPECT_FALSE(Parse(c.mArguments, c.mBrindel, error));
    EXPECT_EQ(QStringLiteral("This build has no simulated boards"), error);
  }
}

TEST(UnitOptionsWithoutBoards, WithoutABoardTheProgramRuns) {
  QString error;
  EXPECT_TRUE(Parse({"--vidur-port", "0"}, false, error)) << error.toStdString();
  EXPECT_TRUE(Parse({"--midi-port", "0"}, false, error)) << error.toStdString();
  EXPECT_FALSE(Parse({"--midi-port", "65536"}, false, error));
  EXPECT_FALSE(Parse({"--midi-port"}, false, error));
  EXPECT_TRUE(Parse({}, true, error)) << error.toStdString();
  // The options that need a simulated board keep their errors.
  EXPECT_FALSE(Parse({"--ntp-command", "true"}, true, error));
  EXPECT_EQ(QStringLiteral("--ntp-command needs --simulated-board"), error);
}

}  // namespace
