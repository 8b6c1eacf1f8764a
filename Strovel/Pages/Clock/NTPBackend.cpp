/*
 * Keeps the state of a time-zone and NTP editor in step with the unit through four linked
 * parameters, whose messages become queued signals. Zone lists are fetched one level at a time: a
 * unit zone name starts a level 0 request, and a reply selects an entry and may ask for the level
 * below it. A reply does not say which level it answers, so mPendingLevel holds that and allows
 * one request at a time. A user's choice enters the same chain one level further down. Edits stay
 * local until applyNTPChanges sends the servers, then the zone. The clock decision waits for both
 * a clock comparison and a known zone, in either order.
 */
#include "NTPBackend.h"

#include <QDateTime>
#include <QLocale>

#include "Conversions.h"
#include "GridSelectionBackend.h"
#include "MessageReaderWriter.h"
#include "OfflineUnit.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "UnitNaming.h"
#include "UnitObjectMessages.h"

namespace {

const int ZONE_GRID_TYPE = 0;
const int ZONE_LABEL_MIN_PIXELS = 10;
const int SETTINGS_PERMISSION = 1;

// Serves both as the shown entry at index 0 of the first level and as the raw name meaning no
// zone, so comparisons with mRawName depend on this one text.
QString NoneText() { return QStringLiteral("None"); }

// Replaces underscores for display only, "New_York" becoming "New York". The result has the same
// order and size as raw, so one index serves both lists, while requests and the applied zone use
// the raw names.
QStringList Shown(const QStringList& raw) {
  QStringList shown;
  shown.reserve(raw.size());
  for (const QString& name : raw) shown.append(QString(name).replace(QLatin1Char('_'), QLatin1Char(' ')));
  return shown;
}

// NUL-terminated UTF-8 strings packed from offset 0 up to length; a last string without
// its NUL ends at the payload's end.
QStringList PackedStrings(const cVIDurMessage& message, VX_NET_DATA_SCALE length) {
  // Empty strings are kept, so positions keep their meaning: the four bytes "a", NUL, NUL, "b"
  // give "a", "" and "b". A length of 0 gives an empty list.
  QStringList strings;
  const char* data = reinterpret_cast<const char*>(message.GetDataBuffer());
  VX_NET_DATA_SCALE start = 0;
  for (VX_NET_DATA_SCALE k = 0; k < length; ++k) {
    if (data[k] != '\0') continue;
    strings.append(QString::fromUtf8(data + start, int(k - start)));
    start = k + 1;
  }
  if (start < length) strings.append(QString::fromUtf8(data + start, int(length - start)));
  return strings;
}

// Turns an age into a time of day on this PC's clock: 90000 ms at 12:00:00 gives "11:58:30". The C
// locale keeps the text independent of the user's locale.
QString TimeAgo(int milliseconds) {
  return QLocale::c().toString(QDateTime::currentDateTime().addMSecs(-qint64(milliseconds)),
                               QStringLiteral("HH:mm:ss"));
}

// Both letters are lower case and inclusive. Only mLast decides where a tab ends; mFirst is used
// for the title alone.
struct sTabRange {
  char mFirst;
  char mLast;
};

}  // namespace

cNTPBackend::cNTPBackend(cUnitMirror* mirror, cUnitManager* session)
    : cQObjectCppOwned(nullptr),
      cSeekObject(cUnitNaming::LocalNameOf(mirror, QString::fromLatin1(OBJECT_NAME)).constData(), PARAMETERS, false,
                  0),
      mMirror(mirror),
      mSession(session) {
  mZoneRequestTimer.setSingleShot(true);
  mZoneRequestTimer.setInterval(ZONE_REQUEST_TIMEOUT_MS);
  connect(&mZoneRequestTimer, &QTimer::timeout, this, &cNTPBackend::ZoneRequestTimedOut);
  // These slots change members that have no lock, such as mLevels and the server names, so the
  // connections must stay queued. They are made before the seek and the links below, so a value
  // that arrives at once already has its slot.
  connect(this, &cNTPBackend::GotTimeZonesSignal, this, &cNTPBackend::GotTimeZonesSlot, Qt::QueuedConnection);
  connect(this, &cNTPBackend::GotUnitTimeZoneSignal, this, &cNTPBackend::GotUnitTimeZoneSlot, Qt::QueuedConnection);
  connect(this, &cNTPBackend::ServersReceivedSignal, this, &cNTPBackend::ServersReceivedSlot, Qt::QueuedConnection);
  connect(this, &cNTPBackend::NTPEnabledReceivedSignal, this, &cNTPBackend::NTPEnabledReceivedSlot,
          Qt::QueuedConnection);
  connect(this, &cNTPBackend::LastNTPAttemptStatusReceivedSignal, this,
          &cNTPBackend::LastNTPAttemptStatusReceivedSlot, Qt::QueuedConnection);
  const QByteArray manager = cUnitNaming::PathOf(mMirror, QString::fromLatin1(UNIT_OBJECT));
  const QByteArray servers = cUnitNaming::PathOf(mMirror, QString::fromLatin1(SERVERS_OBJECT));
  cSyscallLocker lock;
  SeekObject(manager.constData());
  QueueParameterLink(manager.constData(), UNIT_TIME_ZONE, GetName(), P_TIME_ZONE, true, true);
  QueueParameterLink(manager.constData(), UNIT_NTP_ENABLED, GetName(), P_NTP_ENABLED, true, true);
  // The status is the one parameter here that this object never informs, and the one link whose
  // last argument is false.
  QueueParameterLink(manager.constData(), UNIT_NTP_STATUS, GetName(), P_NTP_STATUS, true, false);
  QueueParameterLink(servers.constData(), UNIT_SERVERS, GetName(), P_SERVERS, true, true);
}

// ---------------------------------------------------------------- receiving

void cNTPBackend::FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  // A failed seek leaves the stored connection and handle as they were.
  if (handle == INVALID_HANDLE) {
    ERR_TRACE("%s: %s not found", GetName(), path ? path : "");
    return;
  }
  // The connection goes in before the handle, because a handle of 0 or more is the test for a
  // found manager. In the other order the syscall thread or a sender could pair a valid handle
  // with a connection of -1.
  mManagerConnectionId = int(connectionId);
  mManagerHandle = int(handle);
}

bool cNTPBackend::FromManager(const cVIDurMessage& message) const {
  // Loaded once, so the test and the comparison use the same value. Until the manager is found the
  // handle is -1 and no message passes.
  const int handle = mManagerHandle.load();
  return handle >= 0 && message.mSource == VX_NET_DATA_SCALE(handle) &&
         int(message.mConnectionId) == mManagerConnectionId.load();
}

void cNTPBackend::EntrypointMessage(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE length = message.GetLength();
  switch (message.mMethod) {
    case M_REPLY_OK:
      // An OK reply carries nothing that ties it to a zone request. It counts as a zone list only
      // when no seek is waiting, a level is pending and the manager sent it; otherwise it goes on
      // to cSeekObject.
      if (IsSeekPending() || mPendingLevel.load() < 0 || !FromManager(message)) break;
      emit GotTimeZonesSignal(PackedStrings(message, length));
      return;
    case P_TIME_ZONE: {
      // An empty payload is ignored, while a single NUL is an empty zone name and means that the
      // unit has no zone.
      if (length == 0) return;
      const QStringList strings = PackedStrings(message, length);
      emit GotUnitTimeZoneSignal(strings.value(0));
      return;
    }
    case P_SERVERS: {
      const QStringList strings = PackedStrings(message, length);
      // value() gives an empty string for a missing position, so a payload with fewer than three
      // names clears the remaining servers.
      emit ServersReceivedSignal(strings.value(0), strings.value(1), strings.value(2));
      return;
    }
    case P_NTP_ENABLED:
      if (length < 1) {
        ERR_TRACE("%s: empty NTP switch dropped", GetName());
        return;
      }
      emit NTPEnabledReceivedSignal(UBYTEToBool(message.GetDataBufferUBYTE(0)));
      return;
    case P_NTP_STATUS: {
      sMessageReader reader(message);
      const SLONG sinceAttempt = reader.ReadSLONG();
      const SLONG sinceSuccess = reader.ReadSLONG();
      const SLONG exitCode = reader.ReadSLONG();
      const QString error = reader.ReadQString();
      // Checked once after all four reads, so a message is either taken whole or dropped whole.
      // The reads must keep the order of the fields in the message.
      if (reader.Overran() || reader.Mismatched()) {
        ERR_TRACE("%s: NTP status of %u bytes dropped", GetName(), unsigned(length));
        return;
      }
      emit LastNTPAttemptStatusReceivedSignal(int(sinceAttempt), int(sinceSuccess), int(exitCode), error);
      return;
    }
    default: break;
  }
  cSeekObject::EntrypointMessage(message);
}

// ---------------------------------------------------------------- sending

void cNTPBackend::InformParameter(VX_NET_DATA_SCALE parameter, const QByteArray& payload) {
  nUnitObjectMessages::InformParameter(*this, parameter, payload);
}

bool cNTPBackend::SendToManager(VX_NET_DATA_SCALE method, const QByteArray& payload, const char* what) {
  return nUnitObjectMessages::SendToFound(*this, UNIT_OBJECT, mManagerConnectionId, mManagerHandle, method, payload,
                                          what);
}

// Sends nothing while another request is pending or before the manager is found, but still
// signals, so bindings read timeZoneChangesPending again after the caller's changes. The raw names
// of the levels above must be set before the call, as they form the payload.
void cNTPBackend::RequestZones(int level) {
  // Level 1 needs a real first-level entry: index 0 is "None" and -1 is no selection.
  const bool allowed = level != 1 || mLevels[0].mIndex > 0;
  if (allowed && mManagerHandle.load() >= 0 && mPendingLevel.load() < 0) {
    QByteArray payload;
    if (level == 1) payload = mLevels[0].mRawName.toUtf8();
    // For "America" and "Argentina" the payload is "America/Argentina" with a closing NUL. Level 0
    // has no parent and sends an empty payload.
    if (level == 2) payload = (mLevels[0].mRawName + QLatin1Char('/') + mLevels[1].mRawName).toUtf8();
    if (level > 0) payload.append('\0');
    // Pending before the send: the reply is taken on the syscall thread.
    mPendingLevel = level;
    // The timer runs only for a request that went out. A failed send sets the level back to -1, so
    // the next request is not blocked.
    if (SendToManager(level == 0 ? M_TOP_LEVEL_ZONES : M_NEXT_LEVEL_ZONES, payload, "time zone request"))
      mZoneRequestTimer.start();
    else
      mPendingLevel = -1;
  }
  emit timeZoneChangesPendingChanged();
}

void cNTPBackend::ZoneRequestTimedOut() {
  // The exchange takes the level and clears it in one step, so a reply handled just before leaves
  // -1 here and the timeout does nothing. After a timeout the lists stay as they are and a new
  // request can go out.
  const int level = mPendingLevel.exchange(-1);
  if (level < 0) return;
  ERR_TRACE("Time zone request %d timed out", level);
  emit timeZoneChangesPendingChanged();
}

// ---------------------------------------------------------------- zone state

void cNTPBackend::SetIndex(int level, int index) {
  // Signals even when the index is unchanged, so setting -1 and then the old index makes bindings
  // read it again after a list was replaced.
  mLevels[level].mIndex = index;
  if (level == 0) emit firstLevelZoneSelectedChanged();
  if (level == 1) emit secondLevelZoneSelectedChanged();
  if (level == 2) emit thirdLevelZoneSelectedChanged();
}

void cNTPBackend::SetVisible(int level, bool visible) {
  // There is no flag for level 0; a level other than 1 means the third.
  if (level == 1) {
    mSecondVisible = visible;
    emit secondLevelZonesVisibleChanged();
  } else {
    mThirdVisible = visible;
    emit thirdLevelZonesVisibleChanged();
  }
}

// Runs for a zone from the unit, for a revert and for an applied zone. It replaces the edited
// names with the parts of Zone, so choices not yet applied are lost: "Europe/Paris" gives
// "Europe", "Paris" and an empty third name. The names are set before the request because the
// level 0 and level 1 replies are matched against them.
void cNTPBackend::GotUnitTimeZoneSlot(QString Zone) {
  mUnitZone = Zone;
  mZoneKnown = true;
  const QStringList parts = Zone.split(QLatin1Char('/'));
  mLevels[0].mRawName = Zone.isEmpty() ? NoneText() : parts.value(0);
  mLevels[1].mRawName = parts.value(1);
  mLevels[2].mRawName = parts.value(2);
  RequestZones(0);
  emit timeZoneChangesPendingChanged();
  RecomputeNtpConfigured();
  emit timeZoneChanged();
  DecideClock();
}

void cNTPBackend::GotTimeZonesSlot(QStringList Zones) {
  // The level is cleared and the timer stopped before the list is applied, because
  // ApplyGotTimeZones may request the next level. RequestZones refuses while a level is pending,
  // and a stop placed later would end the new request's timer.
  const int level = mPendingLevel.exchange(-1);
  mZoneRequestTimer.stop();
  // Happens when the timeout ran while this queued signal was still waiting.
  if (level < 0) {
    ERR_TRACE("%s: time zone list without a request dropped", GetName());
    return;
  }
  ApplyGotTimeZones(level, Zones);
  emit timeZoneChangesPendingChanged();
}

// Fills one level from its reply and, where an entry is selected, goes on to the next level. Names
// remembered from the unit's zone steer the selection at levels 0 and 1.
void cNTPBackend::ApplyGotTimeZones(int level, const QStringList& zones) {
  sLevel& first = mLevels[0];
  sLevel& second = mLevels[1];
  sLevel& third = mLevels[2];
  if (level == 0) {
    for (int l = 0; l < 3; ++l) SetIndex(l, -1);
    // "None" moves the unit's entries up by one: a reply of "Africa" and "America" with "America"
    // remembered selects index 2.
    first.mRaw = QStringList{NoneText()} + zones;
    first.mShown = Shown(first.mRaw);
    int index = first.mRaw.indexOf(first.mRawName);
    // A first-level name that the unit does not list falls back to "None", and the second-level
    // name goes with it, as it belonged to the lost parent.
    if (index < 0) {
      first.mRawName = NoneText();
      second.mRawName.clear();
      second.mShownName.clear();
      third.mShownName.clear();
      index = 0;
    }
    first.mShownName = first.mShown.at(index);
    emit firstLevelZonesChanged();
    SetIndex(0, index);
    second.mRaw.clear();
    third.mRaw.clear();
    emit secondLevelZonesChanged();
    emit thirdLevelZonesChanged();
    emit firstLevelZoneStringChanged();
    emit secondLevelZoneStringChanged();
    emit thirdLevelZoneStringChanged();
    // Index 0 is "None", which has no levels below it, so the chain ends here.
    if (index != 0) RequestZones(1);
    emit timeZoneChangesPendingChanged();
    RecomputeNtpConfigured();
  } else if (level == 1) {
    SetIndex(1, -1);
    SetIndex(2, -1);
    if (!zones.isEmpty()) {
      second.mRaw = zones;
      second.mShown = Shown(zones);
      // Keeps the remembered name if the new list has it, otherwise takes the first entry. After a
      // change from "America/New_York" to "Europe", "New_York" is not found and index 0 is
      // selected.
      int index = second.mRawName.isEmpty() ? -1 : second.mRaw.indexOf(second.mRawName);
      if (index < 0) index = 0;
      second.mRawName = second.mRaw.at(index);
      second.mShownName = second.mShown.at(index);
      emit secondLevelZonesChanged();
      SetIndex(1, index);
      third.mRaw.clear();
      emit thirdLevelZonesChanged();
      SetVisible(1, true);
      emit secondLevelZoneStringChanged();
      emit thirdLevelZoneStringChanged();
      // Must follow the choice above, since the request sends the second-level name just stored.
      RequestZones(2);
    } else {
      third.mRawName.clear();
      third.mShownName.clear();
      SetVisible(1, false);
      SetVisible(2, false);
    }
  } else {
    SetIndex(2, -1);
    if (!zones.isEmpty()) {
      third.mRaw = zones;
      third.mShown = Shown(zones);
      third.mRawName = third.mRaw.at(0);
      third.mShownName = third.mShown.at(0);
      emit thirdLevelZonesChanged();
      SetIndex(2, 0);
      SetVisible(2, true);
      emit thirdLevelZoneStringChanged();
    } else {
      // An empty third name makes timeZoneChangesPending and applyNTPChanges build a name of two
      // parts.
      third.mRawName.clear();
      third.mShownName.clear();
      SetVisible(2, false);
    }
  }
}

void cNTPBackend::setFirstLevelZoneSelected(int Index) {
  sLevel& first = mLevels[0];
  if (Index != 0) {
    // Index and raw name are both set before RequestZones(1), which checks the one and sends the
    // other.
    SetIndex(0, Index);
    first.mRawName = first.mRaw.value(Index);
    first.mShownName = first.mShown.value(Index);
    RequestZones(1);
    emit firstLevelZoneStringChanged();
  } else {
    // "None" needs no request: the lower levels are emptied and hidden here at once.
    first.mRawName = NoneText();
    first.mShownName = NoneText();
    for (int l = 1; l < 3; ++l) {
      mLevels[l].mRawName.clear();
      mLevels[l].mShownName.clear();
    }
    SetIndex(0, 0);
    SetIndex(1, -1);
    SetIndex(2, -1);
    SetVisible(1, false);
    SetVisible(2, false);
    emit firstLevelZoneStringChanged();
    emit secondLevelZoneStringChanged();
    emit thirdLevelZoneStringChanged();
  }
  emit timeZoneChangesPendingChanged();
}

void cNTPBackend::setSecondLevelZoneSelected(int Index) {
  SetIndex(1, Index);
  mLevels[1].mRawName = mLevels[1].mRaw.value(Index);
  mLevels[1].mShownName = mLevels[1].mShown.value(Index);
  // The old third name belonged to the previous second-level entry. It is cleared before the
  // request, so the zone name has two parts until a reply supplies a third.
  mLevels[2].mRawName.clear();
  mLevels[2].mShownName.clear();
  RequestZones(2);
  emit secondLevelZoneStringChanged();
  emit thirdLevelZoneStringChanged();
  emit timeZoneChangesPendingChanged();
}

void cNTPBackend::setThirdLevelZoneSelected(int Index) {
  mLevels[2].mRawName = mLevels[2].mRaw.value(Index);
  mLevels[2].mShownName = mLevels[2].mShown.value(Index);
  emit thirdLevelZoneStringChanged();
  SetIndex(2, Index);
  emit timeZoneChangesPendingChanged();
}

bool cNTPBackend::timeZoneChangesPending() const {
  const QString& first = mLevels[0].mRawName;
  // With no zone in the editor and none on the unit there is nothing to apply. This needs its own
  // test, since the name built below would be "None/" and never equal the empty unit zone.
  if ((first.isEmpty() || first == NoneText()) && mUnitZone.isEmpty()) return false;
  QString candidate = first + QLatin1Char('/') + mLevels[1].mRawName;
  if (!mLevels[2].mRawName.isEmpty()) candidate += QLatin1Char('/') + mLevels[2].mRawName;
  return candidate != mUnitZone;
}

QString cNTPBackend::timeZone() const {
  if (mUnitZone.isEmpty()) return NoneText();
  // Works on a copy, as replace() changes the string in place and mUnitZone must keep the unit's
  // spelling. "America/New_York" is shown as "America - New York".
  return QString(mUnitZone).replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('/'), QStringLiteral(" - "));
}

// Replays the stored zone as if the unit had just sent it, which rebuilds the levels starting from
// a new level 0 request.
void cNTPBackend::revertUIToCurrentSetting() { GotUnitTimeZoneSlot(mUnitZone); }

// ---------------------------------------------------------------- servers and NTP

bool cNTPBackend::isValidServerName(const QString& Name) const {
  return cOfflineUnit::IsValidNTPServerName(Name.toUtf8());
}

void cNTPBackend::ServersReceivedSlot(QString Server1, QString Server2, QString Server3) {
  mServers[0] = Server1;
  mServers[1] = Server2;
  mServers[2] = Server3;
  emit serversChanged();
  RecomputeNtpConfigured();
}

void cNTPBackend::RecomputeNtpConfigured() {
  // Needs the first server and a zone other than "None"; the second and third servers do not
  // count. An index of -1, before a list is there, also means not configured.
  const bool configured = !mServers[0].isEmpty() && mLevels[0].mIndex > 0;
  if (configured == mNtpConfigured) return;
  mNtpConfigured = configured;
  emit ntpConfiguredChanged();
}

void cNTPBackend::SetUnitZone(const QString& zone) {
  GotUnitTimeZoneSlot(zone);
  RecomputeNtpConfigured();
  // The NUL is sent even for an empty zone, so the payload has at least one byte.
  // EntrypointMessage likewise ignores an empty zone payload but takes a lone NUL as no zone.
  InformParameter(P_TIME_ZONE, zone.toUtf8() + QByteArray(1, '\0'));
}

// Checks all three names before it changes or sends anything, so a refused name leaves servers,
// zone and switch untouched.
void cNTPBackend::applyNTPChanges(const QString& Server1, const QString& Server2, const QString& Server3) {
  const QString names[3] = {Server1, Server2, Server3};
  for (const QString& name : names) {
    // The unit refuses the whole list for one such name.
    if (!isValidServerName(name)) {
      // Cut to 64 characters and percent-encoded, so the trace line stays short and plain whatever
      // was typed.
      ERR_TRACE("%s: NTP server name refused: '%s'", GetName(), name.left(64).toUtf8().toPercentEncoding().constData());
      return;
    }
  }
  // The zero fill supplies the NULs between and after the names, so the loop only skips one byte
  // after each. For "a.b", "" and "c" the names start at offsets 0, 4 and 5.
  QByteArray payload(SERVERS_LENGTH, '\0');
  int offset = 0;
  for (int k = 0; k < 3; ++k) {
    mServers[k] = names[k];
    const QByteArray bytes = names[k].toUtf8();
    payload.replace(offset, bytes.size(), bytes);
    offset += bytes.size() + 1;
  }
  emit serversChanged();
  InformParameter(P_SERVERS, payload);
  if (mLevels[0].mIndex <= 0) {
    SetUnitZone(QString());
    setNtpEnabled(false);
  } else {
    // The zone is put together before SetUnitZone, which overwrites the level names it is built
    // from.
    QString zone = mLevels[0].mRawName + QLatin1Char('/') + mLevels[1].mRawName;
    if (!mLevels[2].mRawName.isEmpty()) zone += QLatin1Char('/') + mLevels[2].mRawName;
    SetUnitZone(zone);
  }
  RecomputeNtpConfigured();
  // Acts when a zone is chosen but the first server is empty. Without a zone the switch is already
  // off by now.
  if (mNtpEnabled && !mNtpConfigured) setNtpEnabled(false);
}

void cNTPBackend::setNtpEnabled(bool Enabled) {
  mNtpEnabled = Enabled;
  emit ntpEnabledChanged();
  InformParameter(P_NTP_ENABLED, QByteArray(1, Enabled ? char(1) : char(0)));
}

void cNTPBackend::NTPEnabledReceivedSlot(bool Enabled) {
  // Stores without InformParameter, unlike setNtpEnabled, so a value from the unit is not sent
  // back to it.
  mNtpEnabled = Enabled;
  emit ntpEnabledChanged();
}

void cNTPBackend::forceNTPUpdateAttempt() {
  // Tested before mAttempting is set, so the page shows no running attempt while the manager is
  // still unknown.
  if (mManagerHandle.load() < 0) {
    ERR_TRACE("%s: NTP attempt not sent: %s not found yet", GetName(), UNIT_OBJECT);
    return;
  }
  // Stays set until the next status message arrives in LastNTPAttemptStatusReceivedSlot.
  mAttempting = true;
  emit lastNTPAttemptStatusChanged();
  SendToManager(M_FORCE_NTP_ATTEMPT, QByteArray(), "NTP attempt");
}

void cNTPBackend::LastNTPAttemptStatusReceivedSlot(int TimeSinceLastAttempt, int TimeSinceLastSuccess, int ExitCode,
                                                   QString Error) {
  mAttempting = false;
  // A negative age means there was no attempt. The text then stays empty, which is what
  // hasAttemptedNTPSync tests. Ages become clock times once, on arrival, and do not move on
  // afterwards.
  mLastAttemptTime = TimeSinceLastAttempt < 0 ? QString() : TimeAgo(TimeSinceLastAttempt);
  mLastSuccessTime =
      TimeSinceLastSuccess < 0 ? QStringLiteral("No successes since boot") : TimeAgo(TimeSinceLastSuccess);
  mLastExitCode = ExitCode;
  mLastError = Error;
  emit lastNTPAttemptStatusChanged();
}

// ---------------------------------------------------------------- clock decision

void cNTPBackend::ReportClockComparison(bool LocalDiffers, bool UTCDiffers) {
  mCompared = true;
  mLocalDiffers = LocalDiffers;
  mUTCDiffers = UTCDiffers;
  DecideClock();
}

void cNTPBackend::DecideClock() {
  // Both inputs arrive independently and each calls this method; whichever comes second decides.
  if (!mCompared || !mZoneKnown || mDecided) return;
  // Set before the result is looked at, so a matching clock also counts as decided and later zone
  // changes do not open the question again.
  mDecided = true;
  // Without a zone the local times are compared, with a zone the UTC times.
  const bool differs = mUnitZone.isEmpty() ? mLocalDiffers : mUTCDiffers;
  if (!differs) return;
  mSyncFlagged = true;
  if (mSession) mSession->FlagUnitTimeSyncNeeded();
}

// ---------------------------------------------------------------- zone popup

QList<cNTPBackend::sZoneTab> cNTPBackend::ZoneTabs(const QStringList& names) {
  static const sTabRange ONE[] = {{'a', 'z'}};
  static const sTabRange TWO[] = {{'a', 'm'}, {'n', 'z'}};
  static const sTabRange THREE[] = {{'a', 'h'}, {'i', 'p'}, {'q', 'z'}};
  static const sTabRange FOUR[] = {{'a', 'f'}, {'g', 'l'}, {'m', 'r'}, {'s', 'z'}};
  const int n = names.size();
  const sTabRange* ranges = n < 25 ? ONE : n <= 48 ? TWO : n <= 72 ? THREE : FOUR;
  const int count = n < 25 ? 1 : n <= 48 ? 2 : n <= 72 ? 3 : 4;
  QList<sZoneTab> tabs;
  int entry = 0;
  // No names give no tabs, and tabs after the last entry are left out. An earlier tab without
  // matches is kept with a count of 0: 30 names all starting with "s" give an empty "A-M" and an
  // "N-Z" of 30.
  for (int t = 0; t < count && entry < n; ++t) {
    sZoneTab tab;
    tab.mTitle = QStringLiteral("%1-%2")
                     .arg(QChar::fromLatin1(ranges[t].mFirst).toUpper())
                     .arg(QChar::fromLatin1(ranges[t].mLast).toUpper());
    tab.mFirst = entry;
    const bool last = t == count - 1;
    // The last tab takes what is left, so no entry is lost.
    while (entry < n && (last || names.at(entry).left(1).toLower() <= QChar::fromLatin1(ranges[t].mLast))) ++entry;
    tab.mCount = entry - tab.mFirst;
    tabs.append(tab);
  }
  return tabs;
}

cGridSelectionTabsBackend* cNTPBackend::createSecondLevelZoneGridSelection() {
  return BuildZonePopup(this, mLevels[1].mShown, mLevels[1].mIndex, mMirror);
}

cGridSelectionTabsBackend* cNTPBackend::BuildZonePopup(QObject* resultObject, const QStringList& names, int current,
                                                       cUnitMirror* mirror) {
  const QList<sZoneTab> tabs = ZoneTabs(names);
  QList<cGridSelectionBackend*> grids;
  int initialTab = 0;
  for (int t = 0; t < tabs.size(); ++t) {
    const sZoneTab& tab = tabs.at(t);
    auto* grid = new cGridSelectionBackend(nullptr, tab.mTitle, GRID_COLUMNS, GRID_ITEM_WIDTH, GRID_ITEM_HEIGHT,
                                           QString(), true);
    QList<cGridSelectionBackendItem*> items;
    items.reserve(tab.mCount);
    for (int i = tab.mFirst; i < tab.mFirst + tab.mCount; ++i) {
      // The item gets its index in the whole list, not within its tab, because gridItemChosen uses
      // Param1 as an index into the complete second level.
      items.append(new cGridSelectionBackendItem(nullptr, names.at(i), i == current, true, false, true, i, 0,
                                                 ZONE_LABEL_MIN_PIXELS));
      // Opens the popup on the tab with the current entry. With current at -1 no entry matches and
      // the first tab opens.
      if (i == current) initialTab = t;
    }
    grid->AddItems(items);
    grids.append(grid);
  }
  auto* popup = new cGridSelectionTabsBackend(nullptr, ZONE_GRID_TYPE, 0, QStringLiteral("Select time zone"),
                                              resultObject, initialTab, QString(), false, -1, -1, 0, 0);
  popup->SetGrids(grids);
  if (mirror) popup->SetUnitManagerAndPermission(mirror, SETTINGS_PERMISSION);
  return popup;
}

// A choice in the popup takes the same path as a direct selection, including the request for the
// third level.
void cNTPBackend::gridItemChosen(int, int Param1, int) { setSecondLevelZoneSelected(Param1); }
