// "Device Control 01" fed arbitrary messages and stored configuration files: each record
// of the input is one message (status set or get, any parameter, a variable value or a
// configuration) or, for one kind, the text of "1.cfg" before the slot is made again. The
// slot carries two variables of a scripted driver. After each step the all-variables
// record reads back whole with one record per variable, the status reads back as version
// 1 and three flags, and the folder holds nothing but "1.cfg".
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <cstdlib>
#include <memory>

#include "DeviceControl/DeviceControl.h"
#include "DeviceControl/DeviceControlImpl.h"
#include "FileLocations.h"
#include "FuzzInput.h"
#include "MessageReaderWriter.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

// Takes a device control slot through up to 32 messages and stored files, and asks it for its full
// state after each step. Pump lets the router and Qt work through what a step set off; Check then
// fetches the records through Ask and parses them field by field. The sink holds just the last
// message received, so Ask clears it before each question. Storage and sink live on between
// inputs, while the slot and its configuration file start afresh.
class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 0) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    mLast = std::vector<UBYTE>(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
    mMethod = message.mMethod;
  }
  std::vector<UBYTE> mLast;
  VX_NET_DATA_SCALE mMethod = 0;
};

// A driver without a device: it accepts every value and offers one writable number and one
// read-only string, so both kinds of variable appear in the record.
class cTwoVarDriver : public cDeviceControlImpl {
public:
  explicit cTwoVarDriver(cDeviceControl* control) : cDeviceControlImpl(control, false) {}
  bool SetVar(UWORD, const sDeviceControlVar&) override { return true; }
  bool IsVarReadOnly(UWORD index) const override { return index == 1; }
  void InitVars(std::vector<sDeviceControlVar>& vars) override {
    vars.assign(2, sDeviceControlVar());
    vars[0].mType = DEVICE_CONTROL_VAR_NUM;
    vars[1].mType = DEVICE_CONTROL_VAR_STRING;
  }
};

void Quiet(const char*, void*) {}

const VX_NET_DATA_SCALE METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE, 4096, 4097, 4098, 4099,
                                     4100, 4101, 4102, 4103, 4104, 4105, 4231, 4232};
// The index just past the table stands for the stored-file step: with 14 methods it is 14.
const size_t STORED_FILE = sizeof(METHODS) / sizeof(METHODS[0]);

// Handling a router message can post Qt events and the reverse, so both queues are run twice, and
// the last poll delivers what the final Qt events posted.
void Pump() {
  for (int k = 0; k < 2; ++k) {
    gRegistryRouter->SyscallPoll();
    QCoreApplication::sendPostedEvents();
    // Deferred deletions need to be asked for by type, as Qt leaves them waiting when no event
    // loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  gRegistryRouter->SyscallPoll();
}

// Returns the bytes of the last message the sink got in answer to one question, or an empty vector
// if none came.
std::vector<UBYTE> Ask(cDeviceControl& control, cSink& sink, VX_NET_DATA_SCALE method) {
  sink.mLast.clear();
  cVIDurMessage message;
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = control.GetHandle();
  message.mSource = sink.GetHandle();
  message.mMethod = method;
  {
    // Held for the direct call alone and released before the poll that delivers the answer.
    cSyscallLocker lock;
    // Store methods go in as a message. A parameter is requested as for a newly linked object,
    // with a range of that one method, so the slot sends its current value to the sink.
    if (method < PARAMETER_BASE)
      control.EntrypointMessage(message);
    else
      control.UpdateNewObject(LOCAL_CONNECTION_ID, sink.GetHandle(), method, method);
  }
  gRegistryRouter->SyscallPoll();
  return sink.mLast;
}

// Reads both records strictly in the order of their fields; a field added to either one needs a
// matching read here, or the leftover bytes cause an abort.
void Check(cDeviceControl& control, cSink& sink) {
  const std::vector<UBYTE> all = Ask(control, sink, 4097);
  cVIDurMessage allMessage(VX_NET_DATA_SCALE(all.size()));
  SetPayload(allMessage, all);
  sMessageReader reader(allMessage);
  // The value is not compared, but it has to be read to move on to the count.
  reader.ReadQString();
  const UWORD count = reader.ReadUWORD();
  // The expected count comes from the slot itself, as a slot made again from a stored file need
  // not have the scripted driver's two variables.
  if (int(count) != control.GetNumberOfVars()) abort();
  for (UWORD i = 0; i < count; ++i) {
    reader.ReadQString();
    const UBYTE type = reader.ReadUBYTE();
    // The type byte decides how the next two values are read; a type outside these three is taken
    // to have no values before its health byte.
    if (type == DEVICE_CONTROL_VAR_NUM) {
      reader.ReadFloat();
      reader.ReadFloat();
    } else if (type == DEVICE_CONTROL_VAR_STRING) {
      reader.ReadQString();
      reader.ReadQString();
    } else if (type == DEVICE_CONTROL_VAR_BOOL) {
      reader.ReadBool();
      reader.ReadBool();
    }
    if (reader.ReadUBYTE() > DEVICE_CONTROL_NEVER_HEALTHY) abort();
  }
  // One test after the loop covers all the reads: a record too short, a field of the wrong kind,
  // or bytes left over.
  if (reader.Overran() || reader.Mismatched() || reader.MoreToRead()) abort();

  const std::vector<UBYTE> status = Ask(control, sink, M_ALL_GET_CURRENT_STORE);
  cVIDurMessage statusMessage(VX_NET_DATA_SCALE(status.size()));
  SetPayload(statusMessage, status);
  sMessageReader statusReader(statusMessage);
  if (statusReader.ReadUBYTE() != 1) abort();
  // The reads run left to right, so the flags must come as logging, active, active offline.
  if (statusReader.ReadBool() != control.IsLoggingActive() || statusReader.ReadBool() != control.IsActive() ||
      statusReader.ReadBool() != control.IsActiveOffline())
    abort();
  if (statusReader.Overran() || statusReader.MoreToRead()) abort();

  // Hidden files are listed too, so a temporary file left under a dotted name is found.
  const QStringList files = QDir(cFileLocations::DeviceControlDirectory()).entryList(QDir::Files | QDir::Hidden);
  // No file at all is fine, since a slot may not have stored a configuration yet.
  if (files.size() > 1 || (files.size() == 1 && files[0] != "1.cfg")) abort();
}

struct sWorld {
  sWorld() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    cFileLocations::SetDataRoot(FuzzFolder("device_control"));
    mStorage.reset(new cNonVolatileStorageManager(FuzzFolder("device_control") + "/nvs.bin", 0x1000, false, true));
    mSink.reset(new cSink);
  }
  void Make() {
    // The old slot goes first, so that two objects with the same name and storage never exist
    // together.
    mControl.reset();
    // Rewinding the free address gives each new slot the same place in storage; otherwise repeated
    // calls would move on through its 0x1000 bytes.
    mStorage->SetNextFreeAddress(mStorage->GetStartAddress());
    cSyscallLocker lock;
    mControl.reset(new cDeviceControl("Device Control 01", 0, *mStorage));
  }
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cSink> mSink;
  tOwned<cDeviceControl> mControl;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // QCoreApplication keeps referring to argc and argv, so they are static like the application
  // itself.
  static int argc = 1;
  static char name[] = "fuzz_device_control";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  // The comma expression installs the quiet trace sink once, on the first call.
  static const bool quiet = (SetTraceSink(&Quiet, nullptr), true);
  (void)quiet;
  static sWorld* world = new sWorld;
  if (size > 16384) return 0;

  // Removed before the slot is made, so that a configuration from the previous input cannot reach
  // it.
  QFile::remove(cDeviceControl::ConfigPath(0));
  world->Make();
  world->mControl->InstallDriver(tDeviceControlDriver(new cTwoVarDriver(world->mControl.get())));
  Pump();
  cFuzzInput input(data, size);
  for (int i = 0; i < 32 && !input.Empty(); ++i) {
    // The remainder covers the 14 methods and the file step: a byte of 16 gives 1, a get, and 29
    // gives 14, a stored file.
    const size_t kind = input.Byte() % (STORED_FILE + 1);
    const std::vector<UBYTE> payload = input.Record();
    if (kind == STORED_FILE) {
      QDir().mkpath(cFileLocations::DeviceControlDirectory());
      QFile file(cDeviceControl::ConfigPath(0));
      if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(payload.data()), qint64(payload.size()));
      // Closed before the slot is made again, so that all the bytes are in the file when it is
      // read.
      file.close();
      world->Make();
    } else {
      cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
      SetPayload(message, payload);
      message.mConnectionId = LOCAL_CONNECTION_ID;
      message.mDestination = world->mControl->GetHandle();
      message.mSource = world->mSink->GetHandle();
      message.mMethod = METHODS[kind];
      gRegistryRouter->PostLocalMessage(message);
    }
    // Replies and deletions from this step must be finished first, or they could land in the sink
    // during the questions that follow.
    Pump();
    Check(*world->mControl, *world->mSink);
  }
  return 0;
}
