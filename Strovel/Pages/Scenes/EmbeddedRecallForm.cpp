/*
 * Backs a form that lists, adds and deletes the embedded recalls stored in a unit's scenes. Its
 * network half, mInterface, finds two objects on the unit, fetches the requested scene and fetches
 * it again after an add or a delete, so the list is refilled from what the unit holds. Scenes and
 * names come back to the form through signals. A second network object, mSceneNames, supplies
 * scene names for the selected unit and is dropped or made anew as the selection changes. Both
 * objects are created, used and released under the registry lock, and initialise has to run before
 * scenes can be requested.
 */
#include "EmbeddedRecallForm.h"

#include <QThread>
#include <algorithm>
#include <cstring>
#include <vector>

#include "DiscoveryObject.h"
#include "Strovel.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "TestDottedIPAddress.h"
#include "Trace.h"
#include "UnitIdentity.h"
#include "UnitManager.h"
#include "UnitMirror.h"

namespace {
const char* const INTERFACE_NAME = "Embedded Recall Naming Intermediate";
const char* const SCENE_NAMES_NAME = "Embedded Recall Scene Name Getter";
const char* const FORM_NAME = "cEmbeddedPatchRecallForm";
// Bytes 2 to 23 of the add message hold the object's name.
const int ADD_NAME_FIELD = 22;
// Two bytes of scene number, the 22-byte name field and two closing bytes that stay zero.
const int ADD_MESSAGE_LENGTH = 26;
}  // namespace

// A unit is offered as a target when its findString equals one of these in full. The bound of 6 is
// part of the declaration, so a longer list needs it changed in the class too.
const char* const cEmbeddedRecallFormBackend::RECALL_FIND_STRINGS[6] = {
    "Vosker Find", "Ostvik Stagebox Find", "Ostvik88 Find", "HMT Find", "QMR Find", "Durude Find"};

// --- cEmbeddedPatchRecallInt -------------------------------------------------------------

cEmbeddedPatchRecallInt::cEmbeddedPatchRecallInt(cEmbeddedRecallFormBackend* form, const char* name,
                                                 const std::string& prefix)
    : cSeekObject(name, 1, true, 0), mForm(form), mPrefix(prefix) {
  SeekObject((mPrefix + nEmbeddedRecallScene::EMBEDDED_SCENE_RECALL).c_str());
}

// Answers are told apart by their order, not by their path: the first is taken as the recall
// object and starts the seek for the scene manager, the second is taken as the manager and sets
// mReady. That is why the second seek starts here and not in the constructor. Later answers change
// nothing.
void cEmbeddedPatchRecallInt::FoundObject(const char*, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  if (!mFirstAnswer) {
    mRecallConnectionId = connectionId;
    mRecallHandle = handle;
    mFirstAnswer = true;
    SeekObject((mPrefix + nEmbeddedRecallScene::UNIT_SCENE_MANAGER).c_str());
    return;
  }
  if (mReady) return;
  mManagerConnectionId = connectionId;
  mManagerHandle = handle;
  mReady = true;
}

// Nothing is sent here; ActionTick sends the request once the object is free. Two calls before
// that tick leave one fetch, for the later scene.
void cEmbeddedPatchRecallInt::SetRequestedScene(UWORD scene) {
  mRequestedScene = scene;
  mRequestPending = true;
}

void cEmbeddedPatchRecallInt::ActionTick() {
  // An outstanding add asks for the scene again when it is answered: its answer must not
  // meet a scene request.
  if (!mReady || mWaitingForScene || mWaitingForAddObjectToPatch || !mRequestPending ||
      mRequestedScene >= cEmbeddedRecallFormBackend::SCENES)
    return;
  // Cleared before the request goes out, so a scene asked for while this fetch runs sets the flag
  // again and is fetched after it.
  mRequestPending = false;
  mFetch.Begin();
  const UBYTE bytes[2] = {UBYTE(mRequestedScene >> 8), UBYTE(mRequestedScene)};
  SendBytes(mManagerConnectionId, mManagerHandle, nEmbeddedRecallScene::M_DOWNLOAD, bytes, 2);
  mWaitingForScene = true;
}

void cEmbeddedPatchRecallInt::CompleteScene() {
  mWaitingForScene = false;
  // The signal carries a copy of its own, so mFetch can begin another scene before the slot has
  // run. GotNewPatchSlot takes ownership and deletes it; a second slot on this signal must not
  // keep or delete the pointer.
  emit mForm->GotNewPatchSignal(new cScene(mFetch.Scene()));
}

// M_REPLY_OK and M_REPLY_FAIL answer both a scene request and an add, so the waiting flags decide
// what a reply from the manager means. Messages that match neither wait go to the base class,
// which the seeks depend on.
void cEmbeddedPatchRecallInt::EntrypointMessage(cVIDurMessage& message) {
  const bool fromManager = mManagerHandle != INVALID_HANDLE && message.mConnectionId == mManagerConnectionId &&
                           message.mSource == mManagerHandle;
  if (fromManager && mWaitingForScene && (message.mMethod == M_REPLY_OK || message.mMethod == M_REPLY_FAIL)) {
    if (message.mMethod == M_REPLY_FAIL) {
      // A failed fetch still completes, with its data reset, so that the form clears its list and
      // does not go on showing the recalls of the previous scene.
      mFetch.Scene().mData.Reset();
      CompleteScene();
      return;
    }
    switch (mFetch.Reply(message)) {
      case nEmbeddedRecallScene::cSceneFetch::MORE:
        return;
      case nEmbeddedRecallScene::cSceneFetch::REFUSED:
        mFetch.Scene().mData.Reset();
        CompleteScene();
        return;
      case nEmbeddedRecallScene::cSceneFetch::COMPLETE:
        CompleteScene();
        return;
    }
  }
  if (fromManager && mWaitingForAddObjectToPatch) {
    if (message.mMethod == M_REPLY_OK) {
      mWaitingForAddObjectToPatch = false;
      // The next free tick fetches the scene last given to SetRequestedScene, which brings the new
      // recall into the list. After a failed add nothing is fetched and the list stays as it was.
      mRequestPending = true;
    } else if (message.mMethod == M_REPLY_FAIL) {
      ERR_TRACE("Failed to add object to scene");
      mWaitingForAddObjectToPatch = false;
    } else {
      ERR_TRACE("Unexpected reply in mWaitingForAddObjectToPatch: %d", int(message.mMethod));
    }
    return;
  }
  cSeekObject::EntrypointMessage(message);
}

// Works in two messages whose order matters: the settings go to the recall object first, then the
// scene manager is told to add that object to the host scene. The add carries the object's name
// and none of the settings, so they have to be in place before it. Does nothing until both
// connections are known.
void cEmbeddedPatchRecallInt::AddEmbeddedRecall(UWORD hostScene, const QString& unitName, UWORD targetScene,
                                                UWORD delay) {
  if (mRecallConnectionId == INVALID_CONNECTION_ID || mManagerConnectionId == INVALID_CONNECTION_ID) return;
  // The label for this unit is a display text, so the local marker is sent in its place;
  // cLoopSearcher resolves that marker to the unit whose scene holds the recall.
  QByteArray unit = unitName == QLatin1String(cEmbeddedRecallFormBackend::THIS_ZMX)
                        ? QByteArray(nEmbeddedRecallScene::LOCAL_UNIT)
                        : unitName.toLocal8Bit();
  // The unit keeps 16 characters of the text.
  unit.truncate(nEmbeddedRecallScene::UNIT_TEXT_LENGTH);
  // Four bytes of numbers, the text and a closing NUL left by the zero fill: a four-letter unit
  // name makes 9 bytes, and the full 16 characters make 21.
  std::vector<UBYTE> settings(size_t(unit.size()) + 5, 0);
  settings[0] = UBYTE(targetScene >> 8);
  settings[1] = UBYTE(targetScene);
  settings[2] = UBYTE(delay >> 8);
  settings[3] = UBYTE(delay);
  std::memcpy(settings.data() + 4, unit.constData(), size_t(unit.size()));
  SendBytes(mRecallConnectionId, mRecallHandle, nEmbeddedRecallScene::M_SET_SETTINGS, settings.data(),
            VX_NET_DATA_SCALE(settings.size()));
  UBYTE add[ADD_MESSAGE_LENGTH] = {};
  add[0] = UBYTE(hostScene >> 8);
  add[1] = UBYTE(hostScene);
  // The name, NUL-ended by the zeroed field.
  std::memcpy(add + 2, nEmbeddedRecallScene::EMBEDDED_SCENE_RECALL,
              std::min(std::strlen(nEmbeddedRecallScene::EMBEDDED_SCENE_RECALL), size_t(ADD_NAME_FIELD - 1)));
  SendBytes(mManagerConnectionId, mManagerHandle, nEmbeddedRecallScene::M_ADD_OBJECT, add, ADD_MESSAGE_LENGTH);
  mWaitingForAddObjectToPatch = true;
}

void cEmbeddedPatchRecallInt::DeleteEmbeddedRecall(UWORD hostScene, UWORD index) {
  const UBYTE bytes[4] = {UBYTE(hostScene >> 8), UBYTE(hostScene), UBYTE(index >> 8), UBYTE(index)};
  SendBytes(mManagerConnectionId, mManagerHandle, nEmbeddedRecallScene::M_REMOVE_EMBEDDED_RECALL, bytes, 4);
  // Makes the next free tick read the requested scene again. The removal has already been sent by
  // then, so the fetch follows it.
  mRequestPending = true;
}

// --- cEmbeddedPatchRecallSceneHeaderGetter ----------------------------------------------

cEmbeddedPatchRecallSceneHeaderGetter::cEmbeddedPatchRecallSceneHeaderGetter(cEmbeddedRecallFormBackend* form,
                                                                             const char* name, const char* prefix)
    : cVeltroSceneHeaderGetter(name, prefix, false, true), mForm(form) {}

// Headers of other scenes arrive here too and are dropped, since the form shows the name of the
// target scene alone. The name travels by signal, so the form's property is set in its slot and
// not from this callback.
void cEmbeddedPatchRecallSceneHeaderGetter::SceneHeaderRxed(UWORD scene) {
  if (scene != mForm->TargetScene()) return;
  if (const cSceneHeader* header = GetSceneHeader(scene))
    emit mForm->SetAddPatchNameSignal(QString::fromLocal8Bit(header->name));
}

// --- cEmbeddedRecallFormBackend ---------------------------------------------------------

cEmbeddedRecallFormBackend::cEmbeddedRecallFormBackend(cUnitMirror* mirror, QObject* parent)
    : cQObjectCppOwned(parent),
      mMirror(mirror),
      mUnits(this),
      mEmbeddedRecalls(this),
      mDelay(new cContinuousHandle(this, this, FIELD_DELAY, sHandleRow::Continuous(PARAMETER_BASE, 0, DELAY_MAXIMUM,
                                                                                   false))),
      mSceneNumber(new cContinuousHandle(this, this, FIELD_SCENE_NUMBER,
                                         sHandleRow::Continuous(PARAMETER_BASE + 1, 1, SCENES, false))) {
  setObjectName(QLatin1String(FORM_NAME));
  // Queued signals need their argument types known to Qt's meta-object system, and these two types
  // travel in signals.
  qRegisterMetaType<cScene*>("cScene*");
  qRegisterMetaType<sUnit>("sUnit");
  connect(this, &cEmbeddedRecallFormBackend::GotNewPatchSignal, this, &cEmbeddedRecallFormBackend::GotNewPatchSlot);
  connect(this, &cEmbeddedRecallFormBackend::SetAddPatchNameSignal, this,
          &cEmbeddedRecallFormBackend::SetAddPatchNameSlot);
  // The field counts from 1, as setTargetScene expects; the stored target scene counts from 0.
  connect(mSceneNumber, &cParamHandle::valueChanged, this, [this] { setTargetScene(mSceneNumber->word()); });
  if (gMultiUnitFinder) {
    connect(gMultiUnitFinder, &cMultiUnitFinder::UnitFound, this, &cEmbeddedRecallFormBackend::UnitFound);
    connect(gMultiUnitFinder, &cMultiUnitFinder::UnitLost, this, &cEmbeddedRecallFormBackend::UnitLost);
  }
}

cEmbeddedRecallFormBackend::~cEmbeddedRecallFormBackend() { ReleaseInterface(); }

std::string cEmbeddedRecallFormBackend::OwnPrefix() const {
  if (!mMirror) return std::string();
  return mMirror->Naming().UnitPath("").toLocal8Bit().toStdString();
}

// An empty result means that the unit is not identified. IsThisUnit and unitNameConflict then
// answer false, so no found unit is taken for this one.
QString cEmbeddedRecallFormBackend::IdentifiedName() const {
  cUnitManager* session = mMirror ? mMirror->Session() : nullptr;
  const cDiscoveryObject* record = session ? session->identity()->Record() : nullptr;
  return record ? QString::fromLocal8Bit(record->mUnitName) : QString();
}

QStringList cEmbeddedRecallFormBackend::unitNames() const {
  QStringList names;
  for (const cUnitInfo* row : mUnits.toList()) names << row->name();
  return names;
}

void cEmbeddedRecallFormBackend::setCustomIpAddress(const QString& address) {
  mCustomIpAddress = address.trimmed();
  emit customIpAddressChanged();
}

// Can run twice, as the destructor calls it again after an early release. Afterwards mInterface is
// null, which makes the methods that store, delete or request a scene return early.
void cEmbeddedRecallFormBackend::ReleaseInterface() {
  // Released with its row: the mirror may go before the event loop deletes this form, so
  // it follows no more found units and reads the mirror no more.
  if (gMultiUnitFinder) disconnect(gMultiUnitFinder, nullptr, this, nullptr);
  mMirror = nullptr;
  cSyscallLocker lock;
  mInterface.reset();
  mSceneNames.reset();
}

QString cEmbeddedRecallFormBackend::SceneName(UWORD scene) {
  {
    cSyscallLocker lock;
    // The header belongs to mSceneNames, so its name is copied into a QString while the lock is
    // held. A getter without the header yet gives an empty name, which SceneHeaderRxed fills in
    // later; with no getter at all, scene 4 becomes "Preset 5".
    if (mSceneNames) {
      const cSceneHeader* header = mSceneNames->GetSceneHeader(scene);
      return header ? QString::fromLocal8Bit(header->name) : QString();
    }
  }
  return QStringLiteral("Preset %1").arg(int(scene) + 1);
}

void cEmbeddedRecallFormBackend::SetSceneNumberRange(int minimum, int maximum) {
  mSceneNumber->SetRange(minimum, maximum, false);
}

// Sends nothing to the unit: the two fields are local inputs, read when a recall is stored or
// checked. The confirmation is posted to the event loop, with the serial captured now and not when
// the lambda runs.
void cEmbeddedRecallFormBackend::HandleSet(int index) {
  cContinuousHandle* field = index == FIELD_DELAY ? mDelay : mSceneNumber;
  QMetaObject::invokeMethod(
      this, [field, serial = field->Serial()] { field->Confirm(serial, false); }, Qt::QueuedConnection);
}

bool cEmbeddedRecallFormBackend::IsRecallCapable(const QString& findString) {
  for (const char* text : RECALL_FIND_STRINGS)
    if (findString == QLatin1String(text)) return true;
  return false;
}

void cEmbeddedRecallFormBackend::initialise() {
  if (!mInterface && !mSceneNames) {
    const std::string prefix = OwnPrefix();
    const QByteArray interfaceName = cUnitNaming::LocalNameOf(mMirror, QLatin1String(INTERFACE_NAME));
    const QByteArray namesName = cUnitNaming::LocalNameOf(mMirror, QLatin1String(SCENE_NAMES_NAME));
    cSyscallLocker lock;
    mInterface.reset(new cEmbeddedPatchRecallInt(this, interfaceName.constData(), prefix));
    mSceneNames.reset(new cEmbeddedPatchRecallSceneHeaderGetter(this, namesName.constData(), prefix.c_str()));
  }
  PopulateUnitsCombo();
  // This returns early when the index is already 0, so UnitChanged is called on its own to set the
  // range and the scene names.
  setCurrentIndex(0);
  UnitChanged(0);
}

// Rows 0 and 1 are fixed as this unit and the custom address, and found units follow from row 2.
// UnitChanged and UnitLost rely on these positions, so a new fixed row means changing them too.
void cEmbeddedRecallFormBackend::PopulateUnitsCombo() {
  const QList<sUnit> found = gMultiUnitFinder ? gMultiUnitFinder->GetFoundUnits() : QList<sUnit>();
  mUnits.clear();
  sUnit thisUnit;
  thisUnit.unitName = QLatin1String(THIS_ZMX);
  thisUnit.findString = QLatin1String(nEmbeddedRecall::ZMX_FIND);
  mUnits.append(new cUnitInfo(thisUnit));
  sUnit custom;
  custom.unitName = QLatin1String(CUSTOM);
  mUnits.append(new cUnitInfo(custom));
  for (const sUnit& unit : found)
    if (!IsThisUnit(unit) && IsRecallCapable(unit.findString)) mUnits.append(new cUnitInfo(unit));
  emit unitNamesChanged();
}

void cEmbeddedRecallFormBackend::UnitFound(sUnit FoundUnit) {
  // The finder may report a unit that PopulateUnitsCombo has already listed. Address, name and
  // find string must all match for it to count as the same row.
  for (const cUnitInfo* row : mUnits.toList())
    if (row->Unit().address == FoundUnit.address && row->Unit().unitName == FoundUnit.unitName &&
        row->Unit().findString == FoundUnit.findString)
      return;
  if (IsThisUnit(FoundUnit) || !IsRecallCapable(FoundUnit.findString)) return;
  mUnits.append(new cUnitInfo(FoundUnit));
  emit unitNamesChanged();
}

void cEmbeddedRecallFormBackend::UnitLost(sUnit LostUnit) {
  int lost = -1;
  const QList<cUnitInfo*>& rows = mUnits.toList();
  // Starts at 2 because the two fixed rows cannot be lost.
  for (int row = 2; row < rows.size(); ++row) {
    const sUnit& unit = rows.at(row)->Unit();
    if (unit.address == LostUnit.address && unit.unitName == LostUnit.unitName &&
        unit.findString == LostUnit.findString) {
      lost = row;
      break;
    }
  }
  if (lost < 0) return;
  if (lost == mCurrentIndex) {
    // The selection moves to this unit before the row goes, so mCurrentIndex does not point at a
    // removed row.
    setCurrentIndex(0);
    UnitChanged(0);
    mUnits.remove(lost);
  } else {
    mUnits.remove(lost);
    // Removing a row above the selection shifts the selected unit up by one: with row 4 selected
    // and row 3 lost, index 3 keeps the same unit selected.
    if (lost < mCurrentIndex) {
      const int previous = mCurrentIndex == 2 ? 0 : mCurrentIndex - 1;
      setCurrentIndex(previous);
      UnitChanged(previous);
    }
  }
  emit unitNamesChanged();
}

bool cEmbeddedRecallFormBackend::IsThisUnit(sUnit Unit) {
  const QString name = IdentifiedName();
  return !name.isEmpty() && Unit.unitName == name;
}

bool cEmbeddedRecallFormBackend::unitNameConflict(QString UnitName) {
  const QString name = IdentifiedName();
  return !name.isEmpty() && UnitName == name;
}

void cEmbeddedRecallFormBackend::ReplaceSceneNames(const std::string& prefix) {
  const QByteArray name = cUnitNaming::LocalNameOf(mMirror, QLatin1String(SCENE_NAMES_NAME));
  cSyscallLocker lock;
  // reset constructs the new getter before it deletes the old one. UnitChanged empties mSceneNames
  // first, so two getters with the same object name do not exist side by side.
  mSceneNames.reset(new cEmbeddedPatchRecallSceneHeaderGetter(this, name.constData(), prefix.c_str()));
}

void cEmbeddedRecallFormBackend::UnitChanged(int index) {
  // The range comes from the row at mCurrentIndex and the names from the row at index, so callers
  // set the current index first.
  const cUnitInfo* selected = mUnits.at(mCurrentIndex);
  if (selected) {
    const QString find = selected->Unit().findString;
    if (selected->name() == QLatin1String(THIS_ZMX) || selected->name() == QLatin1String(CUSTOM))
      SetSceneNumberRange(1, SCENES);
    else if (find == QLatin1String("Ostvik Stagebox Find") || find == QLatin1String("Ostvik88 Find"))
      SetSceneNumberRange(1, OSTVIK_SCENES);
    else
      SetSceneNumberRange(1, SCENES);
  }
  const cUnitInfo* row = mUnits.at(index);
  if (!row) return;
  // The network side finishes the links it is making first (about one second at most).
  for (int k = 0; k < BUILDER_WAITS && gSystemBuilder && gSystemBuilder->IsBusy(); ++k) QThread::msleep(1);
  {
    cSyscallLocker lock;
    mSceneNames.reset();
  }
  // This unit is reached by its own prefix, as its row holds a label and not a network name. A
  // custom address gets no getter, so SceneName falls back to numbered presets. A unit of another
  // kind gets a numbered name at once, and a ZMX unit is reached by its name and a slash.
  if (index == 0) {
    ReplaceSceneNames(OwnPrefix());
  } else if (index == 1) {
    return;
  } else if (row->Unit().findString != QLatin1String(nEmbeddedRecall::ZMX_FIND)) {
    setSelectedSceneName(QStringLiteral("Preset %1").arg(int(TargetScene()) + 1));
  } else {
    ReplaceSceneNames(row->name().toLocal8Bit().toStdString() + "/");
  }
}

void cEmbeddedRecallFormBackend::deleteEmbeddedRecall(int HostSceneNumberAsInt, int Index) {
  if (Index < 0 || !mInterface) return;
  cSyscallLocker lock;
  mInterface->DeleteEmbeddedRecall(UWORD(HostSceneNumberAsInt), UWORD(Index));
}

void cEmbeddedRecallFormBackend::SetAddPatchNameSlot(QString PatchName) { setSelectedSceneName(PatchName.trimmed()); }

// Host scenes count from 0 and are passed on unchanged, unlike the number given to setTargetScene.
void cEmbeddedRecallFormBackend::setHostScene(int SceneNumberAsInt) {
  if (!mInterface) return;
  cSyscallLocker lock;
  mInterface->SetRequestedScene(UWORD(SceneNumberAsInt));
}

void cEmbeddedRecallFormBackend::setTargetScene(int SceneNumberAsInt) {
  mTargetScene = UWORD(SceneNumberAsInt - 1);
  // SceneName may be empty here while the header is still on its way; SceneHeaderRxed then sends
  // the name through the same signal.
  emit SetAddPatchNameSignal(SceneName(TargetScene()));
}

void cEmbeddedRecallFormBackend::storeEmbeddedRecall(int HostSceneNumberAsInt, QString UnitName) {
  // The custom row's label is swapped for the typed address. The label for this unit passes
  // through, as AddEmbeddedRecall converts it.
  if (UnitName == QLatin1String(CUSTOM)) UnitName = mCustomIpAddress;
  if (!mInterface) return;
  cSyscallLocker lock;
  mInterface->AddEmbeddedRecall(UWORD(HostSceneNumberAsInt), UnitName, UWORD(mSceneNumber->word() - 1),
                                UWORD(mDelay->word()));
}

// An unchanged index emits nothing, and one out of range is traced and leaves the selection as it
// was. The scene names are not touched here, which is why newUnitSelected calls UnitChanged
// straight after.
void cEmbeddedRecallFormBackend::setCurrentIndex(int currentIndex) {
  if (currentIndex == mCurrentIndex) return;
  if (currentIndex >= 0 && currentIndex < mUnits.count()) {
    mCurrentIndex = currentIndex;
    emit currentIndexChanged(mCurrentIndex);
    return;
  }
  ERR_TRACE("index out of bounds: %d (%d)", currentIndex, mUnits.count());
}

void cEmbeddedRecallFormBackend::GotNewPatchSlot(cScene* Patch) {
  // Owns the scene from here on, so it is deleted on every way out. The list is cleared before the
  // null check, which leaves it empty when no scene came.
  std::unique_ptr<cScene> scene(Patch);
  mEmbeddedRecalls.clear();
  if (!scene) return;
  nEmbeddedRecallScene::ForEachRecall(scene->mData, [this](const nEmbeddedRecallScene::sRecall& recall) {
    if (recall.mVersion != nEmbeddedRecallScene::RECORD_VERSION) {
      ERR_TRACE("Unknown Embedded Patch Recall Version");
      // A record of unknown version is skipped and the walk goes on, whereas the loop searcher
      // ends its search with an error at such a record.
      return true;
    }
    cEmbeddedRecallInfo* info = new cEmbeddedRecallInfo();
    info->mUnitName = QString::fromLocal8Bit(recall.mUnit);
    info->mSceneName = QStringLiteral("Preset %1").arg(int(recall.mScene) + 1);
    info->mDelayTime = recall.mDelay;
    mEmbeddedRecalls.append(info);
    return true;
  });
}

void cEmbeddedRecallFormBackend::newUnitSelected(int Index) {
  setCurrentIndex(Index);
  UnitChanged(Index);
}

void cEmbeddedRecallFormBackend::setSelectedSceneName(QString selectedSceneName) {
  if (selectedSceneName == mSelectedSceneName) return;
  mSelectedSceneName = selectedSceneName;
  emit selectedSceneNameChanged(mSelectedSceneName);
}

bool cEmbeddedRecallFormBackend::customAddressIsThisUnit() {
  cUnitManager* session = mMirror ? mMirror->Session() : nullptr;
  if (!session || !session->connectedToUnit()) return false;
  return mCustomIpAddress == session->identity()->connectedUnitIPAddressActual();
}

void cEmbeddedRecallFormBackend::testCustomIpAddress() {
  cTestDottedIPAddress test(nullptr, mCustomIpAddress.toStdString(), UNIT_PORT);
  test.Start();
  // Blocks the calling thread until the test has ended; the state read below is its final result.
  test.WaitUntilFinished();
  const QString text = test.GetState() == cTestDottedIPAddress::SUCCEEDED ? QStringLiteral("Unit found")
                                                                          : QStringLiteral("Unable to contact unit");
  cUnitManager* session = mMirror ? mMirror->Session() : nullptr;
  if (session && session->Owner()) session->Owner()->showMainDialog(text, false);
}

// Has to be called without the registry lock, since Run takes it and waits for replies. With this
// unit as target, host scene 0 and scene number 1, both ends are scene 0 of the same prefix, so
// the result is LS_LOOP_DETECTED without a fetch. A custom address or a unit of another kind gives
// a warning before a search starts.
nEmbeddedRecall::eLoopSearcherStatus cEmbeddedRecallFormBackend::checkForLoops(int HostSceneNumberAsInt,
                                                                               QString UnitName) {
  std::string target;
  if (UnitName == QLatin1String(THIS_ZMX)) {
    target = OwnPrefix();
  } else if (UnitName == QLatin1String(CUSTOM)) {
    mLoopSearchMessage = QStringLiteral("Custom IP address used.");
    return nEmbeddedRecall::LS_WARNING;
  } else {
    const cUnitInfo* row = mUnits.at(mCurrentIndex);
    if (!row || row->Unit().findString != QLatin1String(nEmbeddedRecall::ZMX_FIND)) {
      mLoopSearchMessage = QLatin1String(nEmbeddedRecall::NON_ZMX_TEXT);
      return nEmbeddedRecall::LS_WARNING;
    }
    target = UnitName.toLocal8Bit().toStdString() + "/";
  }
  // Can live on the stack although the searchers keep a pointer to it: Run returns after the
  // nested searchers have been destroyed.
  nEmbeddedRecall::sSearch search;
  cUnitMirror* mirror = mMirror;
  search.mObjectName = [mirror](const QString& text) { return cUnitNaming::LocalNameOf(mirror, text); };
  search.mFoundUnits = [] { return gMultiUnitFinder ? gMultiUnitFinder->GetFoundUnits() : QList<sUnit>(); };
  nEmbeddedRecall::cLoopSearcher::Run(OwnPrefix(), UWORD(HostSceneNumberAsInt), target,
                                      UWORD(mSceneNumber->word() - 1), &search);
  mLoopSearchMessage = search.mMessage;
  return search.mStatus;
}
