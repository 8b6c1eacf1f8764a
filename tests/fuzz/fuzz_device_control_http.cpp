// The "http" driver section and the replies of a device: the first record of the input is
// the section's JSON text, each later one a reply body read for every variable. The
// driver reports one variable per entry of the section; a parsed reply keeps the
// variable's type and name; a JSON path never ends on an object or array.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <memory>

#include "DeviceControl/DeviceControl.h"
#include "DeviceControl/DeviceControlHTTPImpl.h"
#include "FileLocations.h"
#include "FuzzInput.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

void Quiet(const char*, void*) {}

struct sWorld {
  sWorld() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    cFileLocations::SetDataRoot(FuzzFolder("device_control_http"));
    mStorage.reset(new cNonVolatileStorageManager(FuzzFolder("device_control_http") + "/nvs.bin", 0x1000, false, true));
    cSyscallLocker lock;
    mControl.reset(new cDeviceControl("Device Control 01", 0, *mStorage));
  }
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cDeviceControl> mControl;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_device_control_http";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  static const bool quiet = (SetTraceSink(&Quiet, nullptr), true);
  (void)quiet;
  static sWorld* world = new sWorld;
  if (size > 16384) return 0;

  cFuzzInput input(data, size);
  const std::vector<UBYTE> section = input.Record();
  const QJsonObject object =
      QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(section.data()), int(section.size()))).object();
  QString error;
  // Never enabled: nothing is sent.
  std::unique_ptr<cDeviceControlHTTPImpl> driver(
      new cDeviceControlHTTPImpl(world->mControl.get(), object, error, false));
  std::vector<sDeviceControlVar> vars;
  driver->InitVars(vars);
  if (int(vars.size()) != driver->GetNumberOfVars()) abort();
  if (!driver->IsValid() && error.isEmpty()) abort();

  for (int k = 0; k < 8 && !input.Empty(); ++k) {
    const std::vector<UBYTE> bytes = input.Record();
    const QByteArray body(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    for (int i = 0; i < driver->GetNumberOfVars() && i < 16; ++i) {
      sDeviceControlVar result;
      if (driver->ParseResult(UWORD(i), body, result)) {
        if (result.mType != vars[size_t(i)].mType || result.mName != vars[size_t(i)].mName) abort();
        if (result.mType == DEVICE_CONTROL_VAR_UNDEFINED) abort();
      }
      QJsonValue found;
      if (cDeviceControlHTTPImpl::ApplyExtraction(driver->GetVar(i).mJsonExtraction, body, found) &&
          (found.isObject() || found.isArray()))
        abort();
    }
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
