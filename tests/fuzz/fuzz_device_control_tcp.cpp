// The "tcp" driver section and the replies of a device: the first record of the input is
// the section's JSON text, each later one a reply read for every variable and checked as
// a handshake and set reply would be. The driver reports one variable per entry of the
// section; a parsed reply keeps the variable's type and name; the byte-list and number
// codecs never read past their input.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <memory>

#include "DeviceControl/DeviceControl.h"
#include "DeviceControl/DeviceControlTCPImpl.h"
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
    cFileLocations::SetDataRoot(FuzzFolder("device_control_tcp"));
    mStorage.reset(new cNonVolatileStorageManager(FuzzFolder("device_control_tcp") + "/nvs.bin", 0x1000, false, true));
    cSyscallLocker lock;
    mControl.reset(new cDeviceControl("Device Control 01", 0, *mStorage));
  }
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cDeviceControl> mControl;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_device_control_tcp";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  static const bool quiet = (SetTraceSink(&Quiet, nullptr), true);
  (void)quiet;
  static sWorld* world = new sWorld;
  if (size > 16384) return 0;

  cFuzzInput input(data, size);
  const std::vector<UBYTE> section = input.Record();
  const QByteArray sectionText(reinterpret_cast<const char*>(section.data()), int(section.size()));
  const QJsonObject object = QJsonDocument::fromJson(sectionText).object();
  QString error;
  // Never enabled: nothing is sent.
  std::unique_ptr<cDeviceControlTCPImpl> driver(new cDeviceControlTCPImpl(world->mControl.get(), object, error, false));
  std::vector<sDeviceControlVar> vars;
  driver->InitVars(vars);
  if (int(vars.size()) != driver->GetNumberOfVars()) abort();
  if (!driver->IsValid() && error.isEmpty()) abort();
  // The byte-list reader on the raw section text: one byte per number at most.
  const QList<int> list = cDeviceControlTCPImpl::ByteListFromHexString(QString::fromLatin1(sectionText));
  if (cDeviceControlTCPImpl::ByteArrayFromHexString(QString::fromLatin1(sectionText)).size() != list.size()) abort();

  for (int k = 0; k < 8 && !input.Empty(); ++k) {
    const std::vector<UBYTE> bytes = input.Record();
    const QByteArray reply(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    for (int size : {1, 2, 4, 3}) {
      cDeviceControlTCPImpl::ReadIntFromByteArray(reply, size, k % 2 == 0);
      cDeviceControlTCPImpl::ReadUIntFromByteArray(reply, size, k % 2 == 1);
    }
    cDeviceControlTCPImpl::ReadFloatFromByteArray(reply, true);
    DeviceControlSafePrintable(reply);
    for (int i = 0; i < driver->GetNumberOfVars() && i < 16; ++i) {
      sDeviceControlVar result;
      result.mName = vars[size_t(i)].mName;
      if (driver->ParseResult(UWORD(i), reply, result)) {
        if (result.mType != vars[size_t(i)].mType || result.mName != vars[size_t(i)].mName) abort();
        if (result.mType == DEVICE_CONTROL_VAR_UNDEFINED) abort();
      }
      QByteArray content;
      driver->GetContentForSettingVar(content, driver->GetVar(i), result);
    }
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
