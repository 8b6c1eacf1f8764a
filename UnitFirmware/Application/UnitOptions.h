#pragma once
// Command-line options of the unit programs. None is set on a real unit.
#include <QHostAddress>
#include <QString>

#include "HardwareFailure.h"
#include "UnitType.h"
#include "VIDurTypes.h"

struct sUnitOptions {
  bool simulatedBoard = false;
  eZMXUnitType simulatedUnitType = ZMX_REAL_HW;
  UBYTE boardId = 0;
  QString dataRoot;
  UWORD vidurPort = 51321;
  bool portGiven = false;
  QHostAddress listenAddress;
  // TCP MIDI port (0: a free one, printed once listening); -1: the port of the security mode.
  int midiPort = -1;
  // NTP command line of the simulated board (empty: the simulated default).
  QString ntpCommand;
  bool ntpCommandGiven = false;
  // Hardware failure the simulated board reports.
  eHardwareFailure simulatedHardwareFailure = HW_FAILURE_NONE;
  // The administrator's password value on a first start and after the administrator
  // reset switch: read from the file --default-admin-password-file names (its first
  // line, the scrambled value in decimal as a profile file holds it). The blank
  // password's value without it.
  bool defaultAdminPasswordGiven = false;
  ULONG defaultAdminPassword = 0;
};

// Parses argv without Qt (it runs before the shell helper is forked). On an error it
// fills `error` and returns false. `brindel` selects which boards the program accepts.
// A build for simulated boards refuses to start without one; a build without them
// refuses --simulated-board.
bool ParseUnitOptions(int argc, char** argv, bool brindel, sUnitOptions& options, QString& error);
