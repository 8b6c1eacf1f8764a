// The PC's Qt drivers fed arbitrary messages on their net objects: a table-driven
// controller, a list of choices stepped by deltas and a continuous controller. Each
// record of the input is one message (a target byte, a method byte, then the payload).
// Whatever arrives, the table controller's value and index stay inside its table and
// limits, and the list's position stays within its entries.
#include <QCoreApplication>
#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "NonLinearContCntr.h"
#include "QtContinuousControllerDriver.h"
#include "QtSwitchDrivers.h"
#include "Syscall.h"

namespace {

const UWORD TABLE[] = {100, 200, 400, 800, 1600, 3200};

struct sDrivers {
  sDrivers() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mTable = new cNonLinearContCntrDriver("Fuzz Table", cNonLinearLookup(TABLE, 5));
    mList = new cQtSignalSlotListBoxDriver(nullptr, "Fuzz List", QByteArray("\x05\x07\x09\x0B", 4));
    mController = new cQtSignalSlotContinuousControllerDriver("Fuzz Controller", 100, 900);
  }
  cNonLinearContCntrDriver* mTable;
  cQtSignalSlotListBoxDriver* mList;
  cQtSignalSlotContinuousControllerDriver* mController;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_qt_drivers";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  static sDrivers drivers;
  cFuzzInput input(data, size);
  for (int i = 0; i < 32 && !input.Empty(); ++i) {
    const UBYTE target = input.Byte();
    const UBYTE method = input.Byte();
    const std::vector<UBYTE> payload = input.Record();
    cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
    SetPayload(message, payload);
    message.mMethod = PARAMETER_BASE + VX_NET_DATA_SCALE(method % 8);
    cSyscallLocker lock;
    cNetObject* object = target % 3 == 0   ? static_cast<cNetObject*>(drivers.mTable->GetNetObject())
                         : target % 3 == 1 ? static_cast<cNetObject*>(drivers.mList->GetSwitchObject())
                                           : static_cast<cNetObject*>(drivers.mController->GetControllerObject());
    object->EntrypointMessage(message);
    object->ActionTick();
  }
  QCoreApplication::processEvents();
  const cNonLinearContCntrDriver& table = *drivers.mTable;
  if (table.GetValue() < TABLE[0] || table.GetValue() > TABLE[5]) abort();
  if (table.GetIndex() < table.GetMinimumIndex() || table.GetIndex() > table.GetMaximumIndex()) abort();
  const int index = drivers.mList->currentIndex();
  if (index >= 4 || (index >= 0 && drivers.mList->Position() > 3 * 256)) abort();
  return 0;
}
