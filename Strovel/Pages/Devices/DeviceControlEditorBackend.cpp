/*
 * Holds one device's HTTP or TCP control settings in editable form and converts them to and from a
 * JSON document. Scalar settings live in members with a change signal for each property, while the
 * per-variable settings live in a list of editors built once in the constructor and reordered in
 * place afterwards. LoadFromJson starts with Reset, then ReadDeviceConfig and ReadVariable apply
 * the keys they find through the setters, so an absent key keeps its default. ToJsonDocument is
 * the reverse path and writes only what the current mode and variable types use. A key written
 * there must also be known to the readers, because an unknown key ends a load with an error text.
 */
#include "DeviceControlEditorBackend.h"

#include <QJsonArray>
#include <QHash>
#include <QJsonValue>
#include <algorithm>
#include <climits>
#include <cmath>

#include "DeviceControlFormat.h"
#include "GridSelectionBackend.h"
#include "UnitMirror.h"
#include "Trace.h"

using nDeviceControlEdit::StoreAndNotify;
namespace F = nDeviceControlFormat;

// Builds the VARIABLES editors up front, each knowing its position. No code here adds or removes
// one later, which lets loops over 0..VARIABLES-1 use Var() without a null check.
cDeviceControlEditorBackend::cDeviceControlEditorBackend(QObject* parent, cUnitMirror* mirror)
    : cQObjectCppOwned(parent), mMirror(mirror), mTcpPasswordEncoded(F::EncodePassword(QString())) {
  mVarEditors = new QQmlObjectListModel<cDeviceControlEditorVarBackend>(this);
  QList<cDeviceControlEditorVarBackend*> vars;
  for (int i = 0; i < VARIABLES; ++i) vars.append(new cDeviceControlEditorVarBackend(this, i));
  mVarEditors->append(vars);
  // Reset walks mVarEditors, so it can run only after the list has been created and filled.
  Reset();
}

cDeviceControlEditorBackend::~cDeviceControlEditorBackend() = default;

// The index is stored from zero and shown from one: index 0 with the name Lamp gives "1: Lamp".
// The name is substituted last, so a percent sequence inside it is not taken for a placeholder.
QString cDeviceControlEditorBackend::numberedDeviceName() const {
  return QStringLiteral("%1: %2").arg(mDeviceIndex + 1).arg(mDeviceName);
}

// The numbers match those ToJsonDocument tests: 1 is HTTP and 2 is TCP. Whatever else is stored
// counts as not configured in both places.
QString cDeviceControlEditorBackend::deviceModeString() const {
  switch (mDeviceMode) {
    case 1: return QStringLiteral("HTTP/REST");
    case 2: return QStringLiteral("TCP");
    default: return QStringLiteral("Not Configured");
  }
}

void cDeviceControlEditorBackend::setDeviceName(const QString& value) {
  StoreAndNotify(mDeviceName, value, this, &cDeviceControlEditorBackend::deviceNameChanged);
}

void cDeviceControlEditorBackend::setDeviceMode(int value) {
  StoreAndNotify(mDeviceMode, value, this, &cDeviceControlEditorBackend::deviceModeChanged);
}

// The password is held twice, as plain text for editing and encoded for the document, and both
// must change together. That is why this setter does not use StoreAndNotify like the others: the
// encoded copy has to be refreshed before the signal goes out, so that a listener never sees a
// mismatched pair.
void cDeviceControlEditorBackend::setTcpPassword(const QString& value) {
  if (value == mTcpPassword) return;
  mTcpPassword = value;
  mTcpPasswordEncoded = F::EncodePassword(value);
  emit tcpPasswordChanged();
}

// The plain setters all hand the member, the new value and the matching signal to one helper. The
// JSON readers call them too, so a loaded value takes the same route as an edited one. A new
// property needs a setter here, a default and a signal in Reset, and a key in both ToJsonDocument
// and ReadDeviceConfig.
void cDeviceControlEditorBackend::setUrl(const QString& value) { StoreAndNotify(mUrl, value, this, &cDeviceControlEditorBackend::urlChanged); }
void cDeviceControlEditorBackend::setGetVerb(const QString& value) { StoreAndNotify(mGetVerb, value, this, &cDeviceControlEditorBackend::getVerbChanged); }
void cDeviceControlEditorBackend::setSetVerb(const QString& value) { StoreAndNotify(mSetVerb, value, this, &cDeviceControlEditorBackend::setVerbChanged); }
void cDeviceControlEditorBackend::setHeader0Name(const QString& value) { StoreAndNotify(mHeader0Name, value, this, &cDeviceControlEditorBackend::header0NameChanged); }
void cDeviceControlEditorBackend::setHeader0Value(const QString& value) { StoreAndNotify(mHeader0Value, value, this, &cDeviceControlEditorBackend::header0ValueChanged); }
void cDeviceControlEditorBackend::setHeader1Name(const QString& value) { StoreAndNotify(mHeader1Name, value, this, &cDeviceControlEditorBackend::header1NameChanged); }
void cDeviceControlEditorBackend::setHeader1Value(const QString& value) { StoreAndNotify(mHeader1Value, value, this, &cDeviceControlEditorBackend::header1ValueChanged); }
void cDeviceControlEditorBackend::setHeader2Name(const QString& value) { StoreAndNotify(mHeader2Name, value, this, &cDeviceControlEditorBackend::header2NameChanged); }
void cDeviceControlEditorBackend::setHeader2Value(const QString& value) { StoreAndNotify(mHeader2Value, value, this, &cDeviceControlEditorBackend::header2ValueChanged); }
void cDeviceControlEditorBackend::setHeader3Name(const QString& value) { StoreAndNotify(mHeader3Name, value, this, &cDeviceControlEditorBackend::header3NameChanged); }
void cDeviceControlEditorBackend::setHeader3Value(const QString& value) { StoreAndNotify(mHeader3Value, value, this, &cDeviceControlEditorBackend::header3ValueChanged); }
void cDeviceControlEditorBackend::setHeader4Name(const QString& value) { StoreAndNotify(mHeader4Name, value, this, &cDeviceControlEditorBackend::header4NameChanged); }
void cDeviceControlEditorBackend::setHeader4Value(const QString& value) { StoreAndNotify(mHeader4Value, value, this, &cDeviceControlEditorBackend::header4ValueChanged); }
void cDeviceControlEditorBackend::setServerCodePollSuccess(int value) { StoreAndNotify(mServerCodePollSuccess, value, this, &cDeviceControlEditorBackend::serverCodePollSuccessChanged); }
void cDeviceControlEditorBackend::setServerCodeSetSuccess(int value) { StoreAndNotify(mServerCodeSetSuccess, value, this, &cDeviceControlEditorBackend::serverCodeSetSuccessChanged); }
void cDeviceControlEditorBackend::setIgnoreSSLErrors(bool value) { StoreAndNotify(mIgnoreSSLErrors, value, this, &cDeviceControlEditorBackend::ignoreSSLErrorsChanged); }
void cDeviceControlEditorBackend::setTcpAddress(const QString& value) { StoreAndNotify(mTcpAddress, value, this, &cDeviceControlEditorBackend::tcpAddressChanged); }
void cDeviceControlEditorBackend::setTcpPort(int value) { StoreAndNotify(mTcpPort, value, this, &cDeviceControlEditorBackend::tcpPortChanged); }
void cDeviceControlEditorBackend::setTcpKeepConnected(bool value) { StoreAndNotify(mTcpKeepConnected, value, this, &cDeviceControlEditorBackend::tcpKeepConnectedChanged); }
void cDeviceControlEditorBackend::setTcpSessionTimeout(double value) { StoreAndNotify(mTcpSessionTimeout, value, this, &cDeviceControlEditorBackend::tcpSessionTimeoutChanged); }
void cDeviceControlEditorBackend::setTcpHandshakeType(int value) { StoreAndNotify(mTcpHandshakeType, value, this, &cDeviceControlEditorBackend::tcpHandshakeTypeChanged); }
void cDeviceControlEditorBackend::setTcpPJLinkSecurityLevel(int value) { StoreAndNotify(mTcpPJLinkSecurityLevel, value, this, &cDeviceControlEditorBackend::tcpPJLinkSecurityLevelChanged); }
void cDeviceControlEditorBackend::setTcpHandshakeModeHex(bool value) { StoreAndNotify(mTcpHandshakeModeHex, value, this, &cDeviceControlEditorBackend::tcpHandshakeModeHexChanged); }
// Handshake requests are kept as lists of byte values, not as text. Hex text exists only at the
// edges, in hexTextOf, bytesOfHexText and the JSON document. The match side of each stage stays a
// plain string throughout.
void cDeviceControlEditorBackend::setTcpHandshake0Request(const QList<int>& value) { StoreAndNotify(mTcpHandshake0Request, value, this, &cDeviceControlEditorBackend::tcpHandshake0RequestChanged); }
void cDeviceControlEditorBackend::setTcpHandshake0Match(const QString& value) { StoreAndNotify(mTcpHandshake0Match, value, this, &cDeviceControlEditorBackend::tcpHandshake0MatchChanged); }
void cDeviceControlEditorBackend::setTcpHandshake1Request(const QList<int>& value) { StoreAndNotify(mTcpHandshake1Request, value, this, &cDeviceControlEditorBackend::tcpHandshake1RequestChanged); }
void cDeviceControlEditorBackend::setTcpHandshake1Match(const QString& value) { StoreAndNotify(mTcpHandshake1Match, value, this, &cDeviceControlEditorBackend::tcpHandshake1MatchChanged); }
void cDeviceControlEditorBackend::setTcpHandshake2Request(const QList<int>& value) { StoreAndNotify(mTcpHandshake2Request, value, this, &cDeviceControlEditorBackend::tcpHandshake2RequestChanged); }
void cDeviceControlEditorBackend::setTcpHandshake2Match(const QString& value) { StoreAndNotify(mTcpHandshake2Match, value, this, &cDeviceControlEditorBackend::tcpHandshake2MatchChanged); }
void cDeviceControlEditorBackend::setTcpHandshake3Request(const QList<int>& value) { StoreAndNotify(mTcpHandshake3Request, value, this, &cDeviceControlEditorBackend::tcpHandshake3RequestChanged); }
void cDeviceControlEditorBackend::setTcpHandshake3Match(const QString& value) { StoreAndNotify(mTcpHandshake3Match, value, this, &cDeviceControlEditorBackend::tcpHandshake3MatchChanged); }

// Looks an editor up by its current position in the list, which changes when rows are moved. An
// index outside the list gives nullptr, and the two copy methods rely on that to reject bad
// indexes.
cDeviceControlEditorVarBackend* cDeviceControlEditorBackend::Var(int index) const {
  return (index >= 0 && index < mVarEditors->count()) ? mVarEditors->at(index) : nullptr;
}

// Writes the members directly and emits afterwards, so a handler that reads several properties
// finds all of these members already at their defaults. The signals go out whether or not a value
// changed. mDeviceIndex is left alone; LoadFromJson sets it right after calling this.
void cDeviceControlEditorBackend::Reset() {
  mDeviceName.clear();
  mDeviceMode = 0;
  mTcpPassword.clear();
  // The encoded copy has to be replaced along with the plain text, since it is the one
  // ToJsonDocument writes. Otherwise the previous device's password would end up in the next
  // document saved.
  mTcpPasswordEncoded = F::EncodePassword(QString());
  mUrl = QString();
  mGetVerb = QStringLiteral("GET");
  mSetVerb = QStringLiteral("PUT");
  mHeader0Name = QString();
  mHeader0Value = QString();
  mHeader1Name = QString();
  mHeader1Value = QString();
  mHeader2Name = QString();
  mHeader2Value = QString();
  mHeader3Name = QString();
  mHeader3Value = QString();
  mHeader4Name = QString();
  mHeader4Value = QString();
  // 200 is the HTTP status for OK, and it is also what ServerCodeFromText falls back to, so the
  // two should stay the same.
  mServerCodePollSuccess = 200;
  mServerCodeSetSuccess = 200;
  mIgnoreSSLErrors = false;
  mTcpAddress = QString();
  mTcpPort = 0;
  mTcpKeepConnected = true;
  mTcpSessionTimeout = 60.0;
  mTcpHandshakeType = 0;
  mTcpPJLinkSecurityLevel = 1;
  mTcpHandshakeModeHex = false;
  mTcpHandshake0Request = QList<int>();
  mTcpHandshake0Match = QString();
  mTcpHandshake1Request = QList<int>();
  mTcpHandshake1Match = QString();
  mTcpHandshake2Request = QList<int>();
  mTcpHandshake2Match = QString();
  mTcpHandshake3Request = QList<int>();
  mTcpHandshake3Match = QString();
  emit deviceNameChanged();
  emit deviceModeChanged();
  emit urlChanged();
  emit getVerbChanged();
  emit setVerbChanged();
  emit serverCodePollSuccessChanged();
  emit serverCodeSetSuccessChanged();
  emit ignoreSSLErrorsChanged();
  emit header0NameChanged();
  emit header0ValueChanged();
  emit header1NameChanged();
  emit header1ValueChanged();
  emit header2NameChanged();
  emit header2ValueChanged();
  emit header3NameChanged();
  emit header3ValueChanged();
  emit header4NameChanged();
  emit header4ValueChanged();
  emit tcpAddressChanged();
  emit tcpPortChanged();
  emit tcpKeepConnectedChanged();
  emit tcpSessionTimeoutChanged();
  emit tcpHandshakeTypeChanged();
  emit tcpPasswordChanged();
  emit tcpPJLinkSecurityLevelChanged();
  emit tcpHandshakeModeHexChanged();
  emit tcpHandshake0RequestChanged();
  emit tcpHandshake0MatchChanged();
  emit tcpHandshake1RequestChanged();
  emit tcpHandshake1MatchChanged();
  emit tcpHandshake2RequestChanged();
  emit tcpHandshake2MatchChanged();
  emit tcpHandshake3RequestChanged();
  emit tcpHandshake3MatchChanged();
  // The variable editors go back to their defaults only after the device-level signals have been
  // sent, so a handler of those signals may still see old variable settings.
  for (cDeviceControlEditorVarBackend* var : mVarEditors->toList()) var->Reset();
}

// Maps an index from the JSON array to one of the five separate name and value properties. Indexes
// outside 0..4 are ignored.
void cDeviceControlEditorBackend::SetHeader(int index, const QString& name, const QString& value) {
  switch (index) {
    case 0: setHeader0Name(name); setHeader0Value(value); break;
    case 1: setHeader1Name(name); setHeader1Value(value); break;
    case 2: setHeader2Name(name); setHeader2Value(value); break;
    case 3: setHeader3Name(name); setHeader3Value(value); break;
    case 4: setHeader4Name(name); setHeader4Value(value); break;
    default: break;
  }
}

// Parses decimal text and falls back to 200 when it is not a number: "404" gives 404, while "abc"
// or an empty field gives 200. The ok flag is needed because toInt also returns 0 on failure,
// which would look the same as a typed 0.
int cDeviceControlEditorBackend::ServerCodeFromText(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  return ok ? value : 200;
}

void cDeviceControlEditorBackend::setServerCodePollSuccessFromText(const QString& Text) {
  setServerCodePollSuccess(ServerCodeFromText(Text));
}

void cDeviceControlEditorBackend::setServerCodeSetSuccessFromText(const QString& Text) {
  setServerCodeSetSuccess(ServerCodeFromText(Text));
}

// Uses the same conversion as ToJsonDocument, so the text an editor shows for a byte list is the
// text that gets saved.
QString cDeviceControlEditorBackend::hexTextOf(const QList<int>& Bytes) const {
  return F::HexStringFromByteList(Bytes);
}

// The counterpart of hexTextOf, using the conversion that the JSON readers apply to stored byte
// lists.
QList<int> cDeviceControlEditorBackend::bytesOfHexText(const QString& Text) const {
  return F::ByteListFromHexString(Text);
}

// Swaps a row with the one above it. The first row and indexes outside the list are ignored. Since
// ToJsonDocument writes the editors in list order, a move also changes the order of the saved
// variables.
void cDeviceControlEditorBackend::MoveVarUp(int index) {
  if (index <= 0 || index >= mVarEditors->count()) return;
  mVarEditors->move(index, index - 1);
  // Only these two rows changed place, so only they need a new index. Moving row 3 up puts its
  // editor at 2 and the former row 2 at 3, and each must carry its new position because Var()
  // looks up by position.
  mVarEditors->at(index - 1)->SetVarIndex(index - 1);
  mVarEditors->at(index)->SetVarIndex(index);
}

// The mirror image of MoveVarUp. The last row has nothing below it, hence the test on index + 1:
// with 10 rows, index 9 is refused.
void cDeviceControlEditorBackend::MoveVarDown(int index) {
  if (index < 0 || index + 1 >= mVarEditors->count()) return;
  mVarEditors->move(index, index + 1);
  mVarEditors->at(index)->SetVarIndex(index);
  mVarEditors->at(index + 1)->SetVarIndex(index + 1);
}

// ---------------------------------------------------------------- copies

void cDeviceControlEditorBackend::gridItemChosen(int VarIndex, int Source, int) {
  // Here the variable the popup was opened for receives the settings and the chosen item supplies
  // them. gridItemsChosen copies the other way round.
  cDeviceControlEditorVarBackend* target = Var(VarIndex);
  const cDeviceControlEditorVarBackend* source = Var(Source);
  if (!target || !source) {
    ERR_TRACE("Device editor: copy from variable %d to %d ignored, outside 0..%d", Source, VarIndex, VARIABLES - 1);
    return;
  }
  // Choosing the variable itself would copy an editor onto itself, so that case does nothing.
  if (target != source) target->CopySettingsFrom(*source);
}

void cDeviceControlEditorBackend::gridItemsChosen(int VarIndex, QList<int> Targets) {
  // One source, many targets: the variable the popup was opened for supplies the settings. Without
  // a valid source there is nothing to copy, so the whole request is dropped.
  const cDeviceControlEditorVarBackend* source = Var(VarIndex);
  if (!source) {
    ERR_TRACE("Device editor: copy from variable %d ignored, outside 0..%d", VarIndex, VARIABLES - 1);
    return;
  }
  for (int index : Targets) {
    cDeviceControlEditorVarBackend* target = Var(index);
    if (!target) {
      ERR_TRACE("Device editor: copy to variable %d ignored, outside 0..%d", index, VARIABLES - 1);
      // A bad target is traced and skipped, and the remaining targets still get their copy.
      continue;
    }
    if (target != source) target->CopySettingsFrom(*source);
  }
}

// Builds the popup that lets the user pick variables for a copy, split into grids of up to 32
// items. With configuredOnly the list ends at the last configured variable other than VarIndex,
// otherwise it covers all of them. The popup is returned to the caller and no pointer to it is
// kept in this object.
cGridSelectionTabsBackend* cDeviceControlEditorBackend::CreateVarGridSelection(int VarIndex, bool configuredOnly) {
  const int COLUMNS = 4;
  const int ITEM_WIDTH = 130;
  const int ITEM_HEIGHT = 33;
  auto* popup = new cGridSelectionTabsBackend(nullptr, VarIndex, configuredOnly ? 0 : 1,
                                              QStringLiteral("Select Device Control"), this, 0, QString(), false, 0,
                                              0, 200, 100);
  popup->SetUnitManagerAndPermission(mMirror.data(), 1);
  popup->setItemUpdatesActive(true);
  int last = VARIABLES - 1;
  if (configuredOnly) {
    // Finds the highest configured index, leaving out VarIndex because a variable is no useful
    // source for itself. The value -1 survives when there is no other configured variable, and a
    // single grid with only a message is returned. Unconfigured variables below the highest one
    // are still listed, so the items keep their places.
    last = -1;
    for (int i = 0; i < VARIABLES; ++i)
      if (i != VarIndex && Var(i)->isConfigured()) last = i;
    if (last < 0) {
      popup->SetGrids({new cGridSelectionBackend(nullptr, QString(), COLUMNS, ITEM_WIDTH, ITEM_HEIGHT,
                                                 QStringLiteral("No Controls Configured"), true)});
      return popup;
    }
  }
  // Titles are needed only to tell several grids apart, so a short list of configured variables
  // goes without. Indexes run from 0, so a last of 31 still fits one grid of 32, while 32 needs a
  // second.
  const bool titled = !configuredOnly || last > 31;
  QList<cGridSelectionBackend*> grids;
  for (int first = 0; first <= last; first += 32) {
    // Titles count from one and the final range is cut at the last item. With last at 40 the grids
    // are "1-32" and "33-41", the second holding indexes 32 to 40.
    const QString title = titled ? QStringLiteral("%1-%2").arg(first + 1).arg(std::min(first + 32, last + 1)) : QString();
    auto* grid = new cGridSelectionBackend(nullptr, title, COLUMNS, ITEM_WIDTH, ITEM_HEIGHT, QString(), true);
    QList<cGridSelectionBackendItem*> items;
    // Each item carries the variable's list index, not its place within the grid. The flag i !=
    // VarIndex is false only for the variable the popup was opened for.
    for (int i = first; i <= std::min(first + 31, last); ++i)
      items.append(new cGridSelectionBackendItem(nullptr, Var(i)->numberedVarName(), false, i != VarIndex, false,
                                                 true, i, 0, 10));
    grid->AddItems(items);
    grids.append(grid);
  }
  popup->SetGrids(grids);
  return popup;
}

// ---------------------------------------------------------------- the document

namespace {
// Byte lists are stored in the document as hex text, which the readers turn back with
// ByteListFromHexString.
QJsonValue Bytes(const QList<int>& bytes) { return F::HexStringFromByteList(bytes); }

// An int only from a whole number within range, else 0.
int ToInt(const QJsonValue& value) {
  // Numbers written as JSON strings are not converted: a quoted "80" gives 0, while a bare 80
  // gives 80.
  if (!value.isDouble()) return 0;
  const double d = value.toDouble();
  // The range has to be checked before the cast, because converting a double that does not fit
  // into an int is undefined behaviour. A fraction is refused rather than rounded, so 80.5 gives
  // 0.
  if (d != std::floor(d) || d < double(INT_MIN) || d > double(INT_MAX)) return 0;
  return int(d);
}
}  // namespace

// Writes the device in the form LoadFromJson reads. Settings of the other mode, and those
// belonging to another variable type, are left out, so they return as defaults after saving and
// loading.
QJsonDocument cDeviceControlEditorBackend::ToJsonDocument() const {
  QJsonObject top;
  top.insert(QStringLiteral("deviceName"), mDeviceName);
  const bool http = mDeviceMode == 1;
  const bool tcp = mDeviceMode == 2;
  top.insert(QStringLiteral("deviceControlMode"),
             http ? QStringLiteral("http") : tcp ? QStringLiteral("tcp") : QStringLiteral("unconfigured"));
  // An unconfigured device is saved as just its name and mode. LoadFromJson matches this by not
  // asking for a deviceConfig in that mode.
  if (!http && !tcp) return QJsonDocument(top);

  QJsonObject config;
  if (http) {
    config.insert(QStringLiteral("mainUrl"), mUrl);
    config.insert(QStringLiteral("getVerb"), mGetVerb);
    config.insert(QStringLiteral("setVerb"), mSetVerb);
    config.insert(QStringLiteral("ignoreSSLErrors"), mIgnoreSSLErrors);
    config.insert(QStringLiteral("serverCodePollSuccess"), mServerCodePollSuccess);
    config.insert(QStringLiteral("serverCodeSetSuccess"), mServerCodeSetSuccess);
    // The five header pairs are gathered into arrays so they can be written in a loop. All five
    // are written, empty ones included, which keeps each header in its own slot when it is read
    // back.
    const QString names[5] = {mHeader0Name, mHeader1Name, mHeader2Name, mHeader3Name, mHeader4Name};
    const QString values[5] = {mHeader0Value, mHeader1Value, mHeader2Value, mHeader3Value, mHeader4Value};
    QJsonArray headers;
    for (int i = 0; i < 5; ++i)
      headers.append(QJsonObject{{QStringLiteral("name"), names[i]}, {QStringLiteral("value"), values[i]}});
    config.insert(QStringLiteral("httpHeaders"), headers);
  } else {
    config.insert(QStringLiteral("tcpAddress"), mTcpAddress);
    config.insert(QStringLiteral("tcpPort"), mTcpPort);
    config.insert(QStringLiteral("tcpKeepConnected"), mTcpKeepConnected);
    config.insert(QStringLiteral("tcpSessionTimeout"), mTcpSessionTimeout);
    config.insert(QStringLiteral("tcpHandshakeType"), F::HandshakeTypeToString(mTcpHandshakeType));
    // The encoded copy is what goes into the document, not the plain text.
    config.insert(QStringLiteral("tcpPassword"), mTcpPasswordEncoded);
    config.insert(QStringLiteral("tcpHandshakeModeHex"), mTcpHandshakeModeHex);
    // The level is written only for handshake type 2. For other types the key is absent, and a
    // load leaves it at the default of 1 set by Reset.
    if (mTcpHandshakeType == 2) config.insert(QStringLiteral("tcpPJLinkSecurityLevel"), mTcpPJLinkSecurityLevel);
    const QList<int>* requests[4] = {&mTcpHandshake0Request, &mTcpHandshake1Request, &mTcpHandshake2Request,
                                     &mTcpHandshake3Request};
    const QString* matches[4] = {&mTcpHandshake0Match, &mTcpHandshake1Match, &mTcpHandshake2Match,
                                 &mTcpHandshake3Match};
    QJsonArray stages;
    for (int k = 0; k < 4; ++k) {
      // A stage with neither request nor match is left out, and the later ones close up. If only
      // stages 0 and 2 are filled, the array has two entries and they are read back as stages 0
      // and 1.
      if (requests[k]->isEmpty() && matches[k]->isEmpty()) continue;
      stages.append(QJsonObject{{QStringLiteral("request"), Bytes(*requests[k])},
                                {QStringLiteral("responseOK"), *matches[k]}});
    }
    // Without any filled stage the key is omitted altogether, and a load keeps the empty stages
    // left by Reset.
    if (!stages.isEmpty()) config.insert(QStringLiteral("tcpHandshakeStages"), stages);
  }

  // Trailing unconfigured variables are not saved. Gaps before the last configured one are,
  // because position in the array is what identifies a variable: with only 0 and 3 configured,
  // four entries are written. Starting at 0 means at least one entry is written even when none is
  // configured.
  int last = 0;
  for (int i = 0; i < mVarEditors->count(); ++i)
    if (mVarEditors->at(i)->isConfigured()) last = i;
  QJsonArray variables;
  for (int i = 0; i <= last; ++i) {
    const cDeviceControlEditorVarBackend& v = *mVarEditors->at(i);
    QJsonObject var;
    QJsonObject typeAndValue;
    // The initial value is written with a JSON type that fits the variable type. An untyped
    // variable gets "undefined" and no value, for which ReadVariable calls no setter.
    switch (v.varType()) {
      case 1:
        typeAndValue = {{QStringLiteral("type"), QStringLiteral("bool")}, {QStringLiteral("value"), v.initialBoolValue()}};
        break;
      case 2:
        typeAndValue = {{QStringLiteral("type"), QStringLiteral("num")}, {QStringLiteral("value"), v.initialNumValue()}};
        break;
      case 3:
        typeAndValue = {{QStringLiteral("type"), QStringLiteral("string")},
                        {QStringLiteral("value"), v.initialStringValue()}};
        break;
      default:
        typeAndValue = {{QStringLiteral("type"), QStringLiteral("undefined")}};
        break;
    }
    var.insert(QStringLiteral("typeAndValue"), typeAndValue);
    var.insert(QStringLiteral("name"), v.varName());
    var.insert(QStringLiteral("readOnly"), v.readOnly());
    // These keys depend only on the mode and apply to every variable type. The keys that also
    // depend on the type follow in the next switch.
    if (http) {
      var.insert(QStringLiteral("urlAddition"), v.urlAddition());
      var.insert(QStringLiteral("urlAdditionSet"), v.urlAdditionSet());
      var.insert(QStringLiteral("urlAdditionGet"), v.urlAdditionGet());
      var.insert(QStringLiteral("provisionInContent"), v.provisionInContent());
      var.insert(QStringLiteral("jsonExtractionSpec"), v.jsonExtraction());
    } else {
      var.insert(QStringLiteral("tcpGet"), Bytes(v.tcpGet()));
      var.insert(QStringLiteral("tcpMatchModeHex"), v.tcpMatchModeHex());
      var.insert(QStringLiteral("tcpMatchSetOK"), v.tcpMatchSetOK());
    }
    // Only the keys for this type in this mode are written. A boolean variable's number and string
    // settings, for example, do not reach the document. An untyped variable adds nothing here but
    // keeps the common keys around this switch.
    switch (v.varType()) {
      case 1:
        if (http) {
          var.insert(QStringLiteral("matchTrue"), v.matchTrue());
          var.insert(QStringLiteral("matchFalse"), v.matchFalse());
          var.insert(QStringLiteral("setTrue"), v.setTrue());
          var.insert(QStringLiteral("setFalse"), v.setFalse());
        } else {
          var.insert(QStringLiteral("tcpMatchTrue"), v.tcpMatchTrue());
          var.insert(QStringLiteral("tcpMatchFalse"), v.tcpMatchFalse());
          var.insert(QStringLiteral("tcpSetTrue"), Bytes(v.tcpSetTrue()));
          var.insert(QStringLiteral("tcpSetFalse"), Bytes(v.tcpSetFalse()));
        }
        break;
      case 2:
        if (http) {
          var.insert(QStringLiteral("matchNum"), v.matchNum());
          var.insert(QStringLiteral("setPreNum"), v.setPreNum());
          var.insert(QStringLiteral("setPostNum"), v.setPostNum());
          var.insert(QStringLiteral("httpNumDecimalPoints"), v.httpNumDecimalPoints());
        } else {
          var.insert(QStringLiteral("tcpMatchNum"), v.tcpMatchNum());
          var.insert(QStringLiteral("tcpSetNumPre"), Bytes(v.tcpSetNumPre()));
          var.insert(QStringLiteral("tcpSetNumPost"), Bytes(v.tcpSetNumPost()));
          var.insert(QStringLiteral("tcpNumType"), F::TcpNumTypeToString(v.tcpNumType()));
          var.insert(QStringLiteral("tcpNumBigEndian"), v.tcpNumBigEndian());
          var.insert(QStringLiteral("tcpNumDecimalPoints"), v.tcpNumDecimalPoints());
        }
        break;
      case 3:
        if (http) {
          var.insert(QStringLiteral("matchString"), v.matchString());
          var.insert(QStringLiteral("setPreString"), v.setPreString());
          var.insert(QStringLiteral("setPostString"), v.setPostString());
          var.insert(QStringLiteral("httpStringMode"), F::HttpStringModeToString(v.httpStringMode()));
        } else {
          var.insert(QStringLiteral("tcpMatchString"), v.tcpMatchString());
          var.insert(QStringLiteral("tcpSetStringPre"), Bytes(v.tcpSetStringPre()));
          var.insert(QStringLiteral("tcpSetStringPost"), Bytes(v.tcpSetStringPost()));
          var.insert(QStringLiteral("tcpStringMode"), F::TcpStringModeToString(v.tcpStringMode()));
          var.insert(QStringLiteral("tcpStringFixedLength"), v.tcpStringFixedLength());
        }
        break;
      default:
        break;
    }
    var.insert(QStringLiteral("pollSeconds"), v.pollSeconds());
    var.insert(QStringLiteral("timeoutSeconds"), v.timeoutSeconds());
    variables.append(var);
  }
  config.insert(QStringLiteral("variables"), variables);
  top.insert(QStringLiteral("deviceConfig"), config);
  return QJsonDocument(top);
}

// Replaces the whole state with the document's content and returns an empty string on success or a
// message on failure. The changes are made as the document is read and are not rolled back, so
// after a failure the editor holds whatever was applied up to that point.
QString cDeviceControlEditorBackend::LoadFromJson(int deviceIndex, const QJsonDocument& document) {
  Reset();
  mDeviceIndex = deviceIndex;
  emit deviceIndexChanged();
  // A document that is not a JSON object is treated as an empty one, so it ends in the missing
  // deviceConfig message below.
  const QJsonObject top = document.isObject() ? document.object() : QJsonObject();
  setDeviceName(top.value(QStringLiteral("deviceName")).toString());
  const QString mode = top.value(QStringLiteral("deviceControlMode")).toString();
  // This mode is complete without a deviceConfig, so it must return before the check for one.
  if (mode == QLatin1String("unconfigured")) {
    setDeviceMode(0);
    return QString();
  }
  if (mode == QLatin1String("http")) setDeviceMode(1);
  if (mode == QLatin1String("tcp")) setDeviceMode(2);
  if (!top.contains(QStringLiteral("deviceConfig"))) return QStringLiteral("No deviceConfig object found in JSON file");
  return ReadDeviceConfig(top.value(QStringLiteral("deviceConfig")).toObject());
}

// Goes through the keys that are present and leaves the others at what Reset set. No branch relies
// on another having run before it, so the order of the keys does not matter. An unknown key stops
// the read, with the earlier keys already applied.
QString cDeviceControlEditorBackend::ReadDeviceConfig(const QJsonObject& config) {
  for (auto it = config.constBegin(); it != config.constEnd(); ++it) {
    const QString key = it.key();
    const QJsonValue value = it.value();
    if (key == QLatin1String("mainUrl")) setUrl(value.toString());
    else if (key == QLatin1String("getVerb")) setGetVerb(value.toString());
    else if (key == QLatin1String("setVerb")) setSetVerb(value.toString());
    else if (key == QLatin1String("tcpAddress")) setTcpAddress(value.toString());
    else if (key == QLatin1String("ignoreSSLErrors")) setIgnoreSSLErrors(value.toBool());
    else if (key == QLatin1String("tcpKeepConnected")) setTcpKeepConnected(value.toBool());
    else if (key == QLatin1String("tcpHandshakeModeHex")) setTcpHandshakeModeHex(value.toBool());
    else if (key == QLatin1String("serverCodePollSuccess")) setServerCodePollSuccess(ToInt(value));
    else if (key == QLatin1String("serverCodeSetSuccess")) setServerCodeSetSuccess(ToInt(value));
    else if (key == QLatin1String("tcpPort")) setTcpPort(ToInt(value));
    else if (key == QLatin1String("tcpPJLinkSecurityLevel")) setTcpPJLinkSecurityLevel(ToInt(value));
    else if (key == QLatin1String("tcpSessionTimeout")) setTcpSessionTimeout(value.toDouble());
    else if (key == QLatin1String("tcpHandshakeType")) setTcpHandshakeType(F::HandshakeTypeFromString(value.toString()));
    else if (key == QLatin1String("tcpPassword")) {
      // Sets both members directly instead of calling setTcpPassword, which would encode the
      // password again. This way the stored text is written back unchanged when the password is
      // not edited.
      mTcpPasswordEncoded = value.toString();
      mTcpPassword = F::DecodePassword(mTcpPasswordEncoded);
      emit tcpPasswordChanged();
    } else if (key == QLatin1String("httpHeaders")) {
      const QJsonArray headers = value.toArray();
      // Runs over all five slots whatever the array's length. Missing entries become empty names
      // and values, and entries after the fifth are ignored.
      for (int i = 0; i < 5; ++i) {
        const QJsonObject header = i < headers.size() ? headers.at(i).toObject() : QJsonObject();
        SetHeader(i, header.value(QStringLiteral("name")).toString(), header.value(QStringLiteral("value")).toString());
      }
    } else if (key == QLatin1String("tcpHandshakeStages")) {
      const QJsonArray stages = value.toArray();
      // At most four stages are read. Stages the array does not reach keep the empty values from
      // Reset.
      for (int k = 0; k < std::min(4, int(stages.size())); ++k) {
        const QJsonObject stage = stages.at(k).toObject();
        const QList<int> request = F::ByteListFromHexString(stage.value(QStringLiteral("request")).toString());
        const QString match = stage.value(QStringLiteral("responseOK")).toString();
        switch (k) {
          case 0: setTcpHandshake0Request(request); setTcpHandshake0Match(match); break;
          case 1: setTcpHandshake1Request(request); setTcpHandshake1Match(match); break;
          case 2: setTcpHandshake2Request(request); setTcpHandshake2Match(match); break;
          default: setTcpHandshake3Request(request); setTcpHandshake3Match(match); break;
        }
      }
    } else if (key == QLatin1String("variables")) {
      const QJsonArray variables = value.toArray();
      // Takes no more entries than there are editors, so a longer array cannot index past the
      // list. Its surplus entries are ignored.
      const int count = std::min(int(variables.size()), mVarEditors->count());
      for (int i = 0; i < count; ++i) {
        cDeviceControlEditorVarBackend& var = *mVarEditors->at(i);
        // ReadVariable touches only the settings whose keys are present, so the editor must start
        // from its defaults or old values would show through.
        var.Reset();
        const QString error = ReadVariable(var, variables.at(i).toObject());
        if (!error.isEmpty()) return error;
      }
      // ToJsonDocument leaves out trailing unconfigured variables, so editors beyond the array
      // must be put back to their defaults here.
      for (int i = count; i < mVarEditors->count(); ++i) mVarEditors->at(i)->Reset();
    } else {
      return QStringLiteral("Unknown entry %1 found in JSON file").arg(key);
    }
  }
  return QString();
}

// Applies one entry of the variables array to an editor, returning an empty string on success.
// Most keys are found in lookup tables, one for each argument type, so the table that holds a key
// also decides how its JSON value is converted. The few keys that need their own conversion are
// handled by name.
QString cDeviceControlEditorBackend::ReadVariable(cDeviceControlEditorVarBackend& v, const QJsonObject& object) {
  typedef void (cDeviceControlEditorVarBackend::*tStringSetter)(const QString&);
  typedef void (cDeviceControlEditorVarBackend::*tBoolSetter)(bool);
  typedef void (cDeviceControlEditorVarBackend::*tIntSetter)(int);
  typedef void (cDeviceControlEditorVarBackend::*tDoubleSetter)(double);
  typedef void (cDeviceControlEditorVarBackend::*tBytesSetter)(const QList<int>&);
  typedef cDeviceControlEditorVarBackend V;
  // The tables are static, so they are built on the first call and shared by all later ones. To
  // add a plain setting, enter its key in the table for its type and write the same key in
  // ToJsonDocument.
  static const QHash<QString, tStringSetter> STRINGS = {
      {QStringLiteral("name"), &V::setVarName},
      {QStringLiteral("jsonExtractionSpec"), &V::setJsonExtraction},
      {QStringLiteral("urlAddition"), &V::setUrlAddition},
      {QStringLiteral("urlAdditionGet"), &V::setUrlAdditionGet},
      {QStringLiteral("urlAdditionSet"), &V::setUrlAdditionSet},
      {QStringLiteral("setTrue"), &V::setSetTrue},
      {QStringLiteral("setFalse"), &V::setSetFalse},
      {QStringLiteral("setPreNum"), &V::setSetPreNum},
      {QStringLiteral("setPostNum"), &V::setSetPostNum},
      {QStringLiteral("setPreString"), &V::setSetPreString},
      {QStringLiteral("setPostString"), &V::setSetPostString},
      {QStringLiteral("matchTrue"), &V::setMatchTrue},
      {QStringLiteral("matchFalse"), &V::setMatchFalse},
      {QStringLiteral("matchNum"), &V::setMatchNum},
      {QStringLiteral("matchString"), &V::setMatchString},
      {QStringLiteral("tcpMatchString"), &V::setTcpMatchString},
      {QStringLiteral("tcpMatchNum"), &V::setTcpMatchNum},
      {QStringLiteral("tcpMatchSetOK"), &V::setTcpMatchSetOK},
      {QStringLiteral("tcpMatchTrue"), &V::setTcpMatchTrue},
      {QStringLiteral("tcpMatchFalse"), &V::setTcpMatchFalse}};
  static const QHash<QString, tBoolSetter> BOOLS = {
      {QStringLiteral("readOnly"), &V::setReadOnly},
      {QStringLiteral("provisionInContent"), &V::setProvisionInContent},
      {QStringLiteral("tcpMatchModeHex"), &V::setTcpMatchModeHex},
      {QStringLiteral("tcpNumBigEndian"), &V::setTcpNumBigEndian}};
  // These values go through ToInt, so a fraction or quoted number becomes 0. The key
  // httpNumDecimalPoints belongs to setHttpRounding; the key must match what ToJsonDocument
  // writes, not the setter's name.
  static const QHash<QString, tIntSetter> INTS = {
      {QStringLiteral("httpNumDecimalPoints"), &V::setHttpRounding},
      {QStringLiteral("tcpStringFixedLength"), &V::setTcpStringFixedLength},
      {QStringLiteral("tcpNumDecimalPoints"), &V::setTcpNumDecimalPoints}};
  static const QHash<QString, tDoubleSetter> DOUBLES = {
      {QStringLiteral("pollSeconds"), &V::setPollSeconds}, {QStringLiteral("timeoutSeconds"), &V::setTimeoutSeconds}};
  // These keys hold hex text, which is turned into a byte list before the setter is called.
  static const QHash<QString, tBytesSetter> BYTES = {
      {QStringLiteral("tcpGet"), &V::setTcpGet},
      {QStringLiteral("tcpSetTrue"), &V::setTcpSetTrue},
      {QStringLiteral("tcpSetFalse"), &V::setTcpSetFalse},
      {QStringLiteral("tcpSetNumPre"), &V::setTcpSetNumPre},
      {QStringLiteral("tcpSetNumPost"), &V::setTcpSetNumPost},
      {QStringLiteral("tcpSetStringPre"), &V::setTcpSetStringPre},
      {QStringLiteral("tcpSetStringPost"), &V::setTcpSetStringPost}};

  // Each table is asked with contains before value is used, because value would return a null
  // member pointer for a missing key, and calling through that is undefined.
  for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
    const QString key = it.key();
    const QJsonValue value = it.value();
    if (key == QLatin1String("typeAndValue")) {
      const QJsonObject typeAndValue = value.toObject();
      // The type text serves only to choose which initial value setter is called. With "undefined"
      // or any other text none is called, and the editor keeps what its Reset left.
      const QString type = typeAndValue.value(QStringLiteral("type")).toString();
      const QJsonValue initial = typeAndValue.value(QStringLiteral("value"));
      if (type == QLatin1String("bool")) v.setInitialBoolValue(initial.toBool());
      else if (type == QLatin1String("num")) v.setInitialNumValue(initial.toDouble());
      else if (type == QLatin1String("string")) v.setInitialStringValue(initial.toString());
    } else if (STRINGS.contains(key)) {
      (v.*STRINGS.value(key))(value.toString());
    } else if (BOOLS.contains(key)) {
      (v.*BOOLS.value(key))(value.toBool());
    } else if (INTS.contains(key)) {
      (v.*INTS.value(key))(ToInt(value));
    } else if (DOUBLES.contains(key)) {
      (v.*DOUBLES.value(key))(value.toDouble());
    } else if (BYTES.contains(key)) {
      (v.*BYTES.value(key))(F::ByteListFromHexString(value.toString()));
    } else if (key == QLatin1String("httpStringMode")) {
      // Modes are stored as names, not numbers, and converted by the counterpart of the function
      // used for writing. The same goes for the TCP string mode and number type below.
      v.setHttpEncoding(F::HttpStringModeFromString(value.toString()));
    } else if (key == QLatin1String("tcpStringMode")) {
      v.setTcpStringMode(F::TcpStringModeFromString(value.toString()));
    } else if (key == QLatin1String("tcpNumType")) {
      v.setTcpNumType(F::TcpNumTypeFromString(value.toString()));
    } else {
      // The message names only the key, and ReadDeviceConfig passes it on unchanged. It stops at
      // this variable, so the entries after it are not read.
      return QStringLiteral("Unknown entry %1 found in JSON file").arg(key);
    }
  }
  return QString();
}
