/*
 * Turns the command line of the unit program into a sUnitOptions. ParseUnitOptions goes through
 * the arguments once, takes the value of each option it knows from the argument after it, and
 * stops at the first bad one with false and a text in error. Options that depend on one another
 * are compared after the loop, so their order on the command line does not matter. On false the
 * options may be partly filled and should not be used.
 */
#include "UnitOptions.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "UserProfile.h"

namespace {
// Accepts a board by name or by decimal id and sets both the id and the unit type: "ZMX_32" and
// "16" give the same result.
bool ParseBoard(const std::string& text, sUnitOptions& options) {
  struct {
    const char* name;
    eZMXUnitType type;
    UBYTE boardId;
  } const boards[] = {{"ZMX_64", ZMX_64_VOSKER, 1}, {"ZMX_32", ZMX_32_BRINDEL, 16}, {"ZMX_16", ZMX_16_QUENDLE, 24}};
  for (const auto& board : boards) {
    if (text == board.name) {
      options.simulatedUnitType = board.type;
      options.boardId = board.boardId;
      return true;
    }
  }
  char* end = nullptr;
  long id = strtol(text.c_str(), &end, 10);
  // The number must take up the whole text, so "16x" is refused. The range 0 to 255 is checked
  // before the cast to UBYTE, which would otherwise turn 272 into 16.
  if (text.empty() || *end != '\0' || id < 0 || id > 255) return false;
  options.boardId = UBYTE(id);
  // Ids 1 and 2 are both ZMX_64. An id without a type of its own, such as 7, is accepted as
  // ZMX_REAL_HW, and the check of board against program then lets it pass.
  options.simulatedUnitType = id == 1 || id == 2 ? ZMX_64_VOSKER : id == 16 ? ZMX_32_BRINDEL
                              : id == 24                           ? ZMX_16_QUENDLE
                                                                   : ZMX_REAL_HW;
  return true;
}

// The first line of path as a scrambled password value; false when there is none.
bool ReadPasswordValue(const std::string& path, ULONG& value) {
  // A file that is missing or empty gives false, just like a first line that does not parse. Later
  // lines are ignored.
  std::ifstream file(path);
  std::string line;
  return file && std::getline(file, line) && ParseScrambledPasswordLine(line, value);
}
}  // namespace

bool ParseUnitOptions(int argc, char** argv, bool brindel, sUnitOptions& options, QString& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Moves i on to the value, so the loop does not read the value as an option. Whatever follows
    // is taken, even if it starts with dashes.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = QString("Missing value for %1").arg(QString::fromStdString(option));
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string text;
    // A port number 0-65535 (0: any free port).
    auto portValue = [&](long& port) {
      // Leaves the text in the shared variable, which the error message uses. A number too large
      // for long comes back from strtol as the largest long and so fails the range check too.
      if (!value(text)) return false;
      char* end = nullptr;
      port = strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || port < 0 || port > 65535) {
        error = QString("Invalid port '%1'").arg(QString::fromStdString(text));
        return false;
      }
      return true;
    };
    if (option == "--simulated-board") {
      if (!value(text)) return false;
#ifndef ZMX_SIMULATED_BOARDS
      error = QStringLiteral("This build has no simulated boards");
      return false;
#endif
      if (!ParseBoard(text, options)) {
        error = QString("Unknown board '%1'").arg(QString::fromStdString(text));
        return false;
      }
      // The program built for ZMX_32 and ZMX_16 sets brindel and refuses a ZMX_64 board; the other
      // program refuses those two.
      const bool brindelBoard = options.simulatedUnitType == ZMX_32_BRINDEL ||
                                options.simulatedUnitType == ZMX_16_QUENDLE;
      const bool voskerBoard = options.simulatedUnitType == ZMX_64_VOSKER;
      if ((brindel && voskerBoard) || (!brindel && brindelBoard)) {
        error = QString("Board '%1' does not belong to this program").arg(QString::fromStdString(text));
        return false;
      }
      options.simulatedBoard = true;
    } else if (option == "--data-root") {
      if (!value(text)) return false;
      options.dataRoot = QString::fromLocal8Bit(text.c_str());
    } else if (option == "--vidur-port") {
      long port = 0;
      if (!portValue(port)) return false;
      options.vidurPort = UWORD(port);
      options.portGiven = true;
    } else if (option == "--midi-port") {
      long port = 0;
      if (!portValue(port)) return false;
      options.midiPort = int(port);
    } else if (option == "--vidur-address") {
      if (!value(text)) return false;
      QHostAddress address;
      if (!address.setAddress(QString::fromStdString(text))) {
        error = QString("Invalid address '%1'").arg(QString::fromStdString(text));
        return false;
      }
      options.listenAddress = address;
    } else if (option == "--simulate-hw-failure") {
      if (!value(text)) return false;
      char* end = nullptr;
      long failure = strtol(text.c_str(), &end, 10);
      // Checked before the cast, so only 1 to 4 reach the enum. "0" is an error and not a way to
      // ask for no failure.
      if (text.empty() || *end != '\0' || failure < 1 || failure > 4) {
        error = QString("Invalid hardware failure '%1'").arg(QString::fromStdString(text));
        return false;
      }
      options.simulatedHardwareFailure = eHardwareFailure(failure);
    } else if (option == "--default-admin-password-file") {
      if (!value(text)) return false;
      if (!ReadPasswordValue(text, options.defaultAdminPassword)) {
        error = QString("No password value in '%1'").arg(QString::fromLocal8Bit(text.c_str()));
        return false;
      }
      // A flag of its own marks the value as given, so no password value has to be reserved to
      // mean none; cApplication sets the default only when the flag is true.
      options.defaultAdminPasswordGiven = true;
    } else if (option == "--ntp-command") {
      if (!value(text)) return false;
      options.ntpCommand = QString::fromLocal8Bit(text.c_str());
      options.ntpCommandGiven = true;
    } else {
      // Qt's own options (-platform and the like) pass through.
      continue;
    }
  }
  // Checked here and not in the loop, so --simulate-hw-failure may stand before --simulated-board.
  if (options.simulatedHardwareFailure != HW_FAILURE_NONE && !options.simulatedBoard) {
    error = QStringLiteral("--simulate-hw-failure needs --simulated-board");
    return false;
  }
  if (options.ntpCommandGiven && !options.simulatedBoard) {
    error = QStringLiteral("--ntp-command needs --simulated-board");
    return false;
  }
#ifdef ZMX_SIMULATED_BOARDS
  // A build with simulated boards does not start without one, and the message names the boards
  // that fit this program.
  if (!options.simulatedBoard) {
    error = brindel ? QStringLiteral("This build runs on a simulated board only: start it with --simulated-board ZMX_32|ZMX_16")
                    : QStringLiteral("This build runs on a simulated board only: start it with --simulated-board ZMX_64");
    return false;
  }
#endif
  return true;
}
