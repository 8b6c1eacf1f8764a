/*
 * Requests from QML or from a scene item are noted in one-place slots or in queues, and a single
 * job state decides which of them goes out next. The unit's answer is decoded into the header copy
 * or into signal arguments, then handed to a slot that updates the plain members behind the QML
 * properties and raises their change signals. A job ends with its answer or with a time-out, and
 * then the next waiting request can start. Four objects of the unit are addressed, each with its
 * own connection and handle, and nothing can be sent to one before it has been looked up.
 */
#pragma once
// The scenes of a connected unit: a copy of its 500 scene headers shown as the scenes
// page's list, the requests that need the unit's answer run one at a time (headers,
// fetches and sets of a scene's custom MIDI, custom IP message and track, names,
// descriptions, stores and deletes), recall, undo and lock, the power-up scene and the
// two scene options, and the scene and track popups.
//
// Threads: EntrypointMessage, FoundObject and ActionTick run on the syscall thread under
// the registry lock and only decode and emit; the queued slots change what QML sees on the
// GUI thread. The job fields are guarded by mJobMutex, always taken after the registry
// lock.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <deque>

#include "ObjectNames.h"
#include "PlaybackRows.h"
#include "QObjectCppOwned.h"
#include "QQmlObjectListModel.h"
#include "Scene.h"
#include "SceneBackend.h"
#include "SceneRows.h"
#include "SeekObject.h"
#include "UnitSceneSafesOrRecallFilter.h"

// Named without a definition to keep the includes small. moc wants a pointer property's type to be
// complete or declared opaque: the safes filters type is declared opaque below, while the recall
// form type gets its definition in moc's own output through Q_MOC_INCLUDE.
class cCombinedSafesFiltersBackend;
class cEmbeddedRecallFormBackend;
class cUnitMirror;
Q_DECLARE_OPAQUE_POINTER(cCombinedSafesFiltersBackend*)

class cSceneManagerBackend : public cQObjectCppOwned, public cSeekObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SceneManagerBackend)
  QML_UNCREATABLE("Made by the program")
  Q_MOC_INCLUDE("EmbeddedRecallForm.h")
  Q_PROPERTY(QQmlObjectListModel<cSceneBackend>* sceneBackends READ sceneBackends CONSTANT)
  Q_PROPERTY(int powerUpSceneNumber READ powerUpSceneNumber WRITE setPowerUpSceneNumber NOTIFY
                 powerUpSceneNumberChanged)
  Q_PROPERTY(cCombinedSafesFiltersBackend* combinedSafesFiltersBackend READ combinedSafesFiltersBackend NOTIFY
                 combinedSafesFiltersBackendChanged)
  Q_PROPERTY(QObject* sceneNameBackend READ sceneNameBackend NOTIFY sceneNamesChanged)
  Q_PROPERTY(QList<int> customMIDIForScene READ customMIDIForScene NOTIFY customMIDIForSceneChanged)
  Q_PROPERTY(int playbackTrackForScene READ playbackTrackForScene NOTIFY playbackInfoForSceneChanged)
  Q_PROPERTY(int playbackChannelForScene READ playbackChannelForScene NOTIFY playbackInfoForSceneChanged)
  Q_PROPERTY(int playbackTrackModeForScene READ playbackTrackModeForScene NOTIFY playbackInfoForSceneChanged)
  Q_PROPERTY(cEmbeddedRecallFormBackend* embeddedRecallBackend READ embeddedRecallBackend CONSTANT)
  Q_PROPERTY(int lastSceneNumberRecalled READ lastSceneNumberRecalled NOTIFY lastRecalledSceneNumberSignal)
  Q_PROPERTY(bool trackEmbeddedRecallsOption READ trackEmbeddedRecallsOption WRITE setTrackEmbeddedRecallsOption
                 NOTIFY trackEmbeddedRecallsOptionChanged)
  Q_PROPERTY(bool useStartupUnmuteDelayOption READ useStartupUnmuteDelayOption WRITE setUseStartupUnmuteDelayOption
                 NOTIFY useStartupUnmuteDelayOptionChanged)
  Q_PROPERTY(QString customIPAddressForScene READ customIPAddressForScene NOTIFY customIPForSceneChanged)
  Q_PROPERTY(QList<int> customIPMessageForScene READ customIPMessageForScene NOTIFY customIPForSceneChanged)
  Q_PROPERTY(int customIPPortForScene READ customIPPortForScene NOTIFY customIPForSceneChanged)
  Q_PROPERTY(bool customIPIsTCPForScene READ customIPIsTCPForScene NOTIFY customIPForSceneChanged)

 public:
  static constexpr const char* OBJECT_NAME = "SV Scene Manager";
  static constexpr const char* UNIT_SCENE_MANAGER = sSceneManagerRows::OBJECT_NAME;
  static constexpr const char* SCENE_CUSTOM_MIDI = nObjectNames::SCENE_CUSTOM_MIDI;
  static constexpr const char* PLAYBACK_MANAGER = nObjectNames::PLAYBACK_MANAGER;
  static constexpr const char* CUSTOM_IP_SEND = nObjectNames::CUSTOM_IP_SEND;
  // Sizes both header arrays, so a scene index is usable from 0 to 499. An index from QML or from
  // a message has to be checked against this before it reaches the arrays.
  static constexpr int SCENES = 500;
  static constexpr int PARAMETERS = 5;
  // The unit's "Scene Custom MIDI" keeps 0 to 49 bytes; a reply may carry 50.
  static constexpr int MIDI_SET_MAXIMUM = 49;
  static constexpr int MIDI_REPLY_MAXIMUM = 50;
  static constexpr int IP_MESSAGE_MAXIMUM = 1000;
  // 30 s of 20 ms ticks.
  static constexpr int JOB_TIMEOUT_TICKS = 1500;
  static constexpr int NAME_COLLATION_MS = 50;
  // Permissions of the popups' users.
  static constexpr int SCENE_EDIT_PERMISSION = 14;

  // This object's own parameters, each linked to one of the unit's scene manager.
  enum eParameter : VX_NET_DATA_SCALE {
    P_HEADER_CHANGED = PARAMETER_BASE,
    P_POWER_UP_SCENE,
    P_LAST_RECALLED,
    P_TRACK_EMBEDDED_RECALLS,
    P_STARTUP_UNMUTE_DELAY,
  };
  // The first value is PARAMETER_BASE and the last is four above it, so 4 + 1 gives the 5 of
  // PARAMETERS. Adding a parameter at the end without raising PARAMETERS stops the build. The test
  // sees just the two ends, so P_HEADER_CHANGED must stay first and the values must run on without
  // gaps.
  static_assert(P_STARTUP_UNMUTE_DELAY - P_HEADER_CHANGED + 1 == PARAMETERS, "one parameter per link");
  // These numbers are meaningful only together with the object they are sent to: M_SET_OBJECT
  // serves two objects, and M_SET_PLAYBACK belongs to a third. Choose the eTarget along with the
  // method. They are taken from the row structures so that both sides share one definition.
  enum eUnitMethod : VX_NET_DATA_SCALE {
    M_ADD_OBJECT = sSceneManagerRows::METHOD_ADD_OBJECT,
    M_REMOVE_OBJECT = sSceneManagerRows::METHOD_REMOVE_OBJECTS,
    M_STORE = sSceneManagerRows::METHOD_CAPTURE,
    M_DELETE = sSceneManagerRows::METHOD_DELETE,
    M_GET_HEADER = sSceneManagerRows::METHOD_GET_HEADER,
    M_GET_OBJECT = sSceneManagerRows::METHOD_GET_OBJECT,
    M_SET_NAME = sSceneManagerRows::METHOD_SET_NAME,
    M_SET_DESCRIPTION = sSceneManagerRows::METHOD_SET_DESCRIPTION,
    M_SET_LOCKED = sSceneManagerRows::METHOD_SET_LOCKED,
    M_GET_RECALL_FILTER = sSceneManagerRows::METHOD_GET_RECALL_FILTERS,
    M_RECALL_UNDO = sSceneManagerRows::METHOD_RECALL_UNDO,
    M_RECALL = sSceneManagerRows::PARAMETER_RECALL,
    M_BULK_HEADERS = sSceneManagerRows::PARAMETER_BULK_HEADERS,
    M_SET_OBJECT = sSceneObjectRows::METHOD_SET,                // "Scene Custom MIDI" and "Custom IP Send"
    M_SET_PLAYBACK = sPlaybackRows::METHOD_SCENE_TRACK,  // "Playback Manager"
  };
  // One value is current at a time. Values 1 to 6 bring data back, 7 to 9 set a scene's external
  // control or track, and 10 to 13 are edits taken from the queues. Recall, undo and lock have no
  // value here, so they are not part of this sequence.
  enum eSceneManagerJob {
    SCENE_JOB_IDLE = 0,
    SCENE_JOB_HEADERS_BULK = 1,
    SCENE_JOB_HEADER = 2,
    SCENE_JOB_RECALL_FILTER = 3,
    SCENE_JOB_CUSTOM_MIDI = 4,
    SCENE_JOB_PLAYBACK_INFO = 5,
    SCENE_JOB_CUSTOM_IP = 6,
    SCENE_JOB_SET_CUSTOM_MIDI = 7,
    SCENE_JOB_SET_PLAYBACK_INFO = 8,
    SCENE_JOB_SET_CUSTOM_IP = 9,
    SCENE_JOB_SET_NAME = 10,
    SCENE_JOB_SET_DESCRIPTION = 11,
    SCENE_JOB_STORE = 12,
    SCENE_JOB_DELETE = 13,
  };

  // mirror may be null (tests): names and paths are then the plain texts, and there is no
  // track list.
  explicit cSceneManagerBackend(cUnitMirror* mirror, QObject* parent = nullptr);
  ~cSceneManagerBackend() override;

  // The property is CONSTANT, so QML does not look for a new pointer: the list object has to stay
  // the same, and changes must be made inside it.
  QQmlObjectListModel<cSceneBackend>* sceneBackends() const { return mScenes; }
  int powerUpSceneNumber() const { return mPowerUpScene; }
  void setPowerUpSceneNumber(int scene);
  cCombinedSafesFiltersBackend* combinedSafesFiltersBackend() const { return mCombinedSafesFilters; }
  QObject* sceneNameBackend() const;
  QList<int> customMIDIForScene() const { return mCustomMIDI; }
  int playbackTrackForScene() const { return mPlaybackTrack; }
  int playbackChannelForScene() const { return mPlaybackChannel; }
  int playbackTrackModeForScene() const { return mPlaybackTrackMode; }
  cEmbeddedRecallFormBackend* embeddedRecallBackend() const { return mEmbeddedRecalls; }
  // While mLastRecalled still holds its starting 0xFFFF this gives 65535, not -1, because the
  // value is widened as unsigned. A test for "no scene yet" has to use that number or check the
  // range.
  int lastSceneNumberRecalled() const { return int(mLastRecalled.load()); }
  bool trackEmbeddedRecallsOption() const { return mTrackEmbeddedRecalls.load(); }
  void setTrackEmbeddedRecallsOption(bool on);
  bool useStartupUnmuteDelayOption() const { return mUseStartupUnmuteDelay.load(); }
  void setUseStartupUnmuteDelayOption(bool on);
  QString customIPAddressForScene() const { return mCustomIPAddress; }
  QList<int> customIPMessageForScene() const { return mCustomIPMessage; }
  int customIPPortForScene() const { return mCustomIPPort; }
  bool customIPIsTCPForScene() const { return mCustomIPIsTCP; }

  Q_INVOKABLE void undoRecall();
  Q_INVOKABLE bool sceneHasData(int Index) const;
  Q_INVOKABLE void applySafesFiltersToScene(int ChosenScene);
  Q_INVOKABLE void setSafesFiltersFromScene(int ChosenScene);
  Q_INVOKABLE void clearSafesFilters();
  // The QML engine takes ownership of a parentless QObject returned from an invokable, and may
  // collect it, unless its ownership was set explicitly. This applies to each of the four create
  // functions, but not to objects read through properties.
  Q_INVOKABLE QObject* createUnitStartupSceneGridSelection();
  Q_INVOKABLE QObject* createTrackGridSelection();
  Q_INVOKABLE QObject* createFilterCopyFromGridSelection();
  Q_INVOKABLE QObject* createFilterCopyToGridSelection();
  Q_INVOKABLE void gridItemChosen(int SelectionId, int Item, int Unused);
  Q_INVOKABLE void gridItemsChosen(int SelectionId, QList<int> Items);
  // One call covers two objects of the unit, so it becomes two separate jobs, one for the MIDI
  // bytes and one for the IP message. One can succeed while the other fails.
  Q_INVOKABLE void setCustomMIDIAndIPForScene(int SceneIndex, QList<int> MIDIString, QString IPAddress, bool IPIsTCP,
                                              int IPPort, QList<int> IPString);
  // The two halves are fetched as separate jobs and arrive in separate signals, whereas QML has
  // the single customMIDIAndIPReady for the pair.
  Q_INVOKABLE void requestCustomMIDIAndIPForScene(int SceneIndex);
  Q_INVOKABLE void requestPlaybackInfoForScene(int SceneIndex);
  Q_INVOKABLE void setPlaybackInfoForScene(int SceneIndex, int Track, int Channel, int TrackMode);

  // Scene edits of the items; each waits for the unit's answer to the one before.
  void QueueStore(int scene);
  void QueueDelete(int scene);
  void QueueSetName(int scene, const QString& name);
  void QueueSetDescription(int scene, const QString& text);
  // Has neither a queue nor a job value, unlike the four edits above, and the same is true of
  // RecallScene. Their order relative to waiting edits is therefore not kept by the job sequence.
  void SetSceneLocked(int scene, bool locked);
  void RecallScene(int scene);
  // Starts the 50 ms collation of name changes into one sceneNamesChanged.
  void CollateNameChange();

  // The unit's "Unit Scene Manager" has been looked for (found or not).
  bool HasFoundSceneManager() const { return mFound[0].load(); }
  // Returns a copy, so a header reply that arrives later cannot change what the caller is reading.
  // mJobMutex is not mutable, so a getter that locks it cannot be const.
  cSceneHeader Header(int scene);
  bool HeaderValid(int scene);
  int HeadersReceived();
  eSceneManagerJob JobState();
  // Hands out a reference, unlike Header, so a later fetch changes what the caller sees. Copy it
  // to keep one scene's filter.
  const cUnitSceneSafesOrRecallFilter& RecallFilter() const { return mRecallFilter; }

  void EntrypointMessage(cVIDurMessage& message) override;
  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;
  void ActionTick() override;

 signals:
  // Carries the decoded values themselves. A queued connection copies them into the event, so the
  // receiving slot can update the list item without reading the header array that the syscall
  // thread may be changing.
  void UpdateSceneInternalSignal(int SceneNumber, QString Name, QString Description, bool Locked, bool HasData,
                                 bool HasEmbeddedRecall, bool HasExternalControl, bool HasTrackPlayback,
                                 bool HasAllFiltersSet);
  void PowerUpSceneNumberInternalSignal(int SceneNumber);
  void powerUpSceneNumberChanged();
  void combinedSafesFiltersBackendChanged();
  // Has no arguments, unlike the other signals that report a reply: the filter itself is kept in
  // mRecallFilter.
  void gotRecallFilterSignal();
  void customMIDIForSceneChanged();
  void customIPForSceneChanged();
  void customMIDIReceivedSignal(QList<int> MIDIString);
  void customMIDIAndIPReady();
  void customIPReceivedSignal(QString DottedAddress, bool IsTCP, int PortNumber, QList<int> IPString);
  void playbackInfoForSceneChanged();
  void playbackInfoReceivedSignal(int Track, int ChannelMode, int TrackMode);
  void playbackInfoReady();
  void trackPopupSelectedItem(int selected);
  void lastRecalledSceneNumberSignal();
  void trackEmbeddedRecallsOptionChanged();
  void useStartupUnmuteDelayOptionChanged();
  void sceneNameChanged(int SceneNumber);
  // Also the notifier of sceneNameBackend, so bindings that go through it are evaluated again. Ten
  // names changed within one collation period cost one such round instead of ten.
  void sceneNamesChanged();

 public slots:
  void UpdateSceneInternalSlot(int SceneNumber, QString Name, QString Description, bool Locked, bool HasData,
                               bool HasEmbeddedRecall, bool HasExternalControl, bool HasTrackPlayback,
                               bool HasAllFiltersSet);
  void PowerUpSceneNumberInternalSlot(int SceneNumber);
  void gotRecallFilterSlot();
  void customMIDIReceivedSlot(QList<int> MIDIString);
  void customIPReceivedSlot(QString DottedAddress, bool IsTCP, int PortNumber, QList<int> IPString);
  void playbackInfoReceivedSlot(int Track, int ChannelMode, int TrackMode);
  void sceneNamesChangedCollationSlot();

 private:
  // Indexes mConnectionIds, mHandles and mFound, which must agree for the same target.
  // T_SCENE_MANAGER has to remain 0 because HasFoundSceneManager reads mFound[0], and TARGETS has
  // to remain last because it is the array size.
  enum eTarget { T_SCENE_MANAGER = 0, T_CUSTOM_MIDI = 1, T_PLAYBACK = 2, T_CUSTOM_IP = 3, TARGETS = 4 };
  // Needs its own flag because scene 0 is a real scene, so mScene cannot say by itself that
  // nothing is waiting. There is one such slot for each kind of fetch, which means one waiting
  // scene per kind.
  struct sFetch {
    bool mPending = false;
    int mScene = 0;
  };
  // mScene has no default, so an entry must be built with its scene. Stores and deletes use the
  // same type although QueueStore and QueueDelete take no text.
  struct sEdit {
    int mScene;
    QString mText;
  };

  // Under mJobMutex (and the registry lock).
  void RunNextJob();
  bool StartPendingJob();
  void EndJob();
  // The job's M_REPLY_FAIL: a time-out and a reply that does not fit take the same road.
  void FailJob();
  // The six Got functions belong to jobs 1 to 6, one each. Jobs 7 to 13 have none, since their
  // answer matters only as success or failure.
  void GotSceneHeaders(const cVIDurMessage& message);
  void GotSceneHeader(const cVIDurMessage& message);
  void GotRecallFilter(const cVIDurMessage& message);
  void GotCustomMIDIString(const cVIDurMessage& message);
  void GotCustomIPInfo(const cVIDurMessage& message);
  void GotPlaybackInfo(const cVIDurMessage& message);
  // Runs with both locks held, so its signal must reach the slot through a queued connection. A
  // direct call would run GUI code under the locks, and QMutex is not recursive: a slot that took
  // mJobMutex again would deadlock.
  void EmitHeader(int scene);
  // This and the next two take no arguments, because the values to send were left in mMIDISet,
  // mIPSet and mPlaybackSet when the request was made.
  void SendSetCustomMIDIForScene();
  void SendSetCustomIPForScene();
  void SendSetPlaybackInfoForScene();
  // Under the registry lock.
  void Send(eTarget target, VX_NET_DATA_SCALE method, const QByteArray& payload);
  void SendSceneObject(VX_NET_DATA_SCALE method, int scene, const char* object);
  void SendFetch(int scene, const char* object);
  void InformParameter(VX_NET_DATA_SCALE parameter, const QByteArray& payload);
  // A new request for a scene already waiting replaces the waiting one.
  bool Enqueue(std::deque<sEdit>& queue, int scene, const QString& text);
  // There are two limits because characters and bytes can differ: in UTF-8, for instance, "é" is
  // one character but two bytes, so a text within the character limit may still exceed the byte
  // limit.
  QByteArray Text8Bit(const QString& text, int characters, int bytes) const;
  QString SceneLabel(int scene) const;

  cUnitMirror* const mMirror;
  QMutex mJobMutex;
  UWORD mConnectionIds[TARGETS];
  VX_NET_DATA_SCALE mHandles[TARGETS];
  // True means the search is over, not that the object exists, so it does not prove that the
  // handle beside it can be used. Being atomic, it can be read without taking a lock.
  std::atomic<bool> mFound[TARGETS];
  cSceneHeader mSceneHeaders[SCENES];
  // Runs parallel to mSceneHeaders: an entry there means something only when the flag at the same
  // index is true.
  bool mHeaderValid[SCENES];
  int mHeadersReceived = 0;
  eSceneManagerJob mJobState = SCENE_JOB_IDLE;
  // Kept apart from the slots and queues, since these can take a new scene while a job is still
  // waiting for its answer.
  int mJobScene = 0;
  // Compared with JOB_TIMEOUT_TICKS, so it has to start from 0 for each job; otherwise a job would
  // inherit the waiting time of the one before it.
  int mJobTicks = 0;
  sFetch mRecallFilterFetch;
  sFetch mCustomMIDIFetch;
  sFetch mPlaybackFetch;
  sFetch mCustomIPFetch;
  // A single place rather than a queue, so only one MIDI set can wait, whatever its scene. mIPSet
  // is separate because it goes to another object as a job of its own.
  struct {
    bool mPending = false;
    int mScene = 0;
    QList<int> mBytes;
  } mMIDISet;
  struct {
    bool mPending = false;
    int mTrack = 0;
    int mChannelMode = 0;
    int mTrackMode = 0;
    int mScene = 0;
  } mPlaybackSet;
  std::atomic<UWORD> mLastRecalled{0xFFFF};
  struct {
    bool mPending = false;
    int mScene = 0;
    QString mAddress;
    bool mIsTCP = false;
    int mPort = 0;
    QList<int> mBytes;
  } mIPSet;
  // Each queue keeps the order of its own kind, but nothing records the order between kinds. If
  // scene 5 is renamed and then deleted, the two requests sit in different queues, and the order
  // in which the queues are looked at decides which goes first.
  std::deque<sEdit> mNameQueue;
  std::deque<sEdit> mDescriptionQueue;
  std::deque<sEdit> mStoreQueue;
  std::deque<sEdit> mDeleteQueue;
  QQmlObjectListModel<cSceneBackend>* mScenes;
  // -1 lies outside 0 to 499, so the starting value cannot be mistaken for a scene.
  int mPowerUpScene = -1;
  // Null at first, and the property has a change signal for that reason: QML bindings must cope
  // with null until it is set.
  cCombinedSafesFiltersBackend* mCombinedSafesFilters = nullptr;
  cUnitSceneSafesOrRecallFilter mRecallFilter;
  // From here to mPlaybackTrackMode the members are what the property getters read without a lock.
  // They may be written only on the GUI thread, which is why replies come through slots.
  QList<int> mCustomMIDI;
  QString mCustomIPAddress;
  QList<int> mCustomIPMessage;
  bool mCustomIPIsTCP = false;
  int mCustomIPPort = 0;
  int mPlaybackTrack = 0;
  int mPlaybackChannel = 2;
  int mPlaybackTrackMode = 0;
  cEmbeddedRecallFormBackend* mEmbeddedRecalls;
  // Atomic, as are the next option and mLastRecalled, so the getters need no lock whichever thread
  // stores the value.
  std::atomic<bool> mTrackEmbeddedRecalls{false};
  std::atomic<bool> mUseStartupUnmuteDelay{false};
  cSceneNameBackend* mSceneNames;
  // A QTimer can be started and stopped only from the thread it lives in, so CollateNameChange
  // must not be called from the syscall thread.
  QTimer mNameCollation;
};
