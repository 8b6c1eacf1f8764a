// The devices page's backends: the device editor and its variables, the configuration
// document, the device backends against "Device Control" objects of this process, and
// the whole round against a real 32-channel unit program with a fake HTTP device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "DeviceControlBackends.h"
#include "DeviceControlEditorBackend.h"
#include "GridSelectionBackend.h"
#include "MessageReaderWriter.h"
#include "StrovelTestSupport.h"
#include "Support/ConnectedPC.h"
#include "Support/FakeHttpDevice.h"
#include "Support/FakeTcpDevice.h"
#include "Support/RecordingObject.h"
#include "Support/TestAddresses.h"
#include "ThemeColours.h"
#include "TraceCapture.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "RegisterTypes.h"
#include "Support/QmlModule.h"
#include "Support/QmlPageHarness.h"

namespace {

// Registering in a namespace-scope initialiser puts the network environment in place before the
// test run starts. Googletest owns the object from here on and deletes it itself, so the pointer
// must not be deleted; the constant exists only to make the call happen.
const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::WaitFor;

// Counts every signal an object emits, by name, in order.
class cSignalLog : public QObject {
 public:
  // The loop starts behind QObject's own methods, so destroyed and objectNameChanged are left out,
  // while signals of every class between QObject and the watched one are taken in. Signals that
  // carry parameters are skipped, so the totals in the tests stand for parameterless signals
  // alone.
  explicit cSignalLog(QObject* watched) {
    const QMetaObject* meta = watched->metaObject();
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      if (method.methodType() != QMetaMethod::Signal || method.parameterCount() != 0) continue;
      // QSignalSpy's string constructor expects what the SIGNAL() macro yields, which is the
      // signature with a "2" in front. Without that digit the spy would not connect and would
      // count nothing.
      const QByteArray signal = "2" + method.methodSignature();
      mSpies.emplace_back(method.name(), new QSignalSpy(watched, signal.constData()));
    }
  }
  // The vector holds bare pointers, so the spies are freed here. A log is normally put in a block
  // of its own, so that it counts only the calls made inside that block.
  ~cSignalLog() override {
    for (auto& s : mSpies) delete s.second;
  }
  // A signal emitted twice counts twice here but once in Distinct(). When both give the same
  // number, each signal that came at all came exactly once.
  int Total() const {
    int total = 0;
    for (const auto& s : mSpies) total += s.second->count();
    return total;
  }
  // A name without a spy gives -1 and not 0. A check such as Count("varIndexChanged") == 0
  // therefore fails on a misspelt or renamed signal instead of passing unnoticed.
  int Count(const char* name) const {
    for (const auto& s : mSpies)
      if (s.first == name) return s.second->count();
    return -1;
  }
  // Names of the signals emitted at least once.
  int Distinct() const {
    int distinct = 0;
    for (const auto& s : mSpies) distinct += s.second->count() > 0 ? 1 : 0;
    return distinct;
  }

 private:
  std::vector<std::pair<QByteArray, QSignalSpy*>> mSpies;
};

// Qt's JSON accessors give empty values for missing keys and for an index past the end, so a wrong
// path ends in an empty object and not in a crash. Callers that care check the array's size first.
QJsonObject Variables(const QJsonDocument& document, int index) {
  return document.object()["deviceConfig"].toObject()["variables"].toArray().at(index).toObject();
}

// Sorted, so that the result can be compared with a literal list; the expected list has to be
// written in the same order.
QStringList Keys(const QJsonObject& object) {
  QStringList keys = object.keys();
  keys.sort();
  return keys;
}

}  // namespace

// ---------------------------------------------------------------- variables

TEST(DeviceEditorVariables, FreshValuesInitialValuesResetAndCopy) {
  cDeviceControlEditorBackend editor(nullptr);
  cDeviceControlEditorVarBackend* var = editor.Var(7);
  EXPECT_FALSE(var->isConfigured());
  EXPECT_EQ(var->varTypeString(), QString());
  EXPECT_EQ(var->initialValueAsString(), QStringLiteral("Not Configured"));
  EXPECT_EQ(var->pollSeconds(), 5.0);
  EXPECT_EQ(var->timeoutSeconds(), 10.0);
  EXPECT_TRUE(var->provisionInContent());
  EXPECT_EQ(var->httpNumDecimalPoints(), -1);
  EXPECT_EQ(var->tcpNumDecimalPoints(), 0);
  EXPECT_TRUE(var->tcpNumBigEndian());
  // Indexes count from 0 and displayed numbers from 1: index 7 shows as "8: ", with nothing behind
  // the colon as long as the name is empty.
  EXPECT_EQ(var->numberedVarName(), QStringLiteral("8: "));

  {  // false on a fresh variable still makes it Boolean
    QSignalSpy type(var, &cDeviceControlEditorVarBackend::varTypeChanged);
    QSignalSpy value(var, &cDeviceControlEditorVarBackend::initialValueChanged);
    var->setInitialBoolValue(false);
    EXPECT_EQ(var->varType(), 1);
    EXPECT_EQ(type.count(), 1);
    EXPECT_EQ(value.count(), 1);
    EXPECT_EQ(var->initialValueAsString(), QStringLiteral("false"));
    // The same value again: the type is already Boolean and the value already false, so the count
    // stays at 1.
    var->setInitialBoolValue(false);
    EXPECT_EQ(value.count(), 1);
  }
  // The number is held in single precision. 0.1 becomes 0.1f, which widened back to double is
  // about 0.10000000149; it equals double(0.1f) and differs from the literal 0.1, while the
  // displayed text is still "0.1".
  var->setInitialNumValue(0.1);
  EXPECT_EQ(var->varType(), 2);
  EXPECT_EQ(var->initialNumValue(), double(0.1f));
  EXPECT_NE(var->initialNumValue(), 0.1);
  EXPECT_EQ(var->initialValueAsString(), QStringLiteral("0.1"));
  var->setInitialStringValue(QStringLiteral("abc"));
  EXPECT_EQ(var->varType(), 3);
  // Text values are displayed inside quotes, which tells the string "false" from the Boolean false
  // shown further up without them.
  EXPECT_EQ(var->initialValueAsString(), QStringLiteral("\"abc\""));
  var->setVarType(0);
  EXPECT_EQ(var->initialStringValue(), QStringLiteral("abc"));  // a type write keeps the values

  var->setVarName(QStringLiteral("Power"));
  var->setInitialBoolValue(true);
  {
    // The log is made after the setup writes, so only deleteVar() is counted: 41 signals, none of
    // them for the index. The variable is emptied but keeps its place in the list. A signal added
    // to the backend's reset changes this number.
    cSignalLog log(var);
    var->deleteVar();
    EXPECT_EQ(log.Total(), 41);
    EXPECT_EQ(log.Count("varIndexChanged"), 0);
  }
  EXPECT_EQ(var->varName(), QString());
  EXPECT_FALSE(var->isConfigured());
  EXPECT_EQ(var->varIndex(), 7);

  // Name, number and a byte list are set on the source so that the copy is checked for more than
  // one kind of setting.
  cDeviceControlEditorVarBackend* source = editor.Var(2);
  source->setVarName(QStringLiteral("Input"));
  source->setInitialNumValue(3.5);
  source->setTcpGet({1, 2});
  {
    cSignalLog log(var);
    var->CopySettingsFrom(*source);
    // Total and distinct are both 42, so each of the signals comes exactly once for a copy,
    // whether or not its value differs. Compare the self-copy at the end of
    // DeviceEditor.CopyPopupsAndCopies, which emits none.
    EXPECT_EQ(log.Total(), 42);
    EXPECT_EQ(log.Distinct(), 42);
  }
  // A copy takes the settings and not the position: index 7 stays, and the numbered name joins the
  // old number with the new name.
  EXPECT_EQ(var->varIndex(), 7);
  EXPECT_EQ(var->numberedVarName(), QStringLiteral("8: Input"));
  EXPECT_EQ(var->tcpGet(), (QList<int>{1, 2}));
  EXPECT_EQ(var->initialNumValue(), 3.5);
}

TEST(DeviceEditorVariables, SettersCompareDoublesWithNaN) {
  cDeviceControlEditorBackend editor(nullptr);
  cDeviceControlEditorVarBackend* var = editor.Var(0);
  QSignalSpy poll(var, &cDeviceControlEditorVarBackend::pollSecondsChanged);
  // 5.0 is the fresh value, so writing it changes nothing and emits nothing.
  var->setPollSeconds(5.0);
  EXPECT_EQ(poll.count(), 0);
  // NaN compares unequal to everything, itself included, so a setter that compares with the stored
  // value sees a change on both writes and emits twice. A setter that treated two NaNs as equal
  // would give 1.
  var->setPollSeconds(std::nan(""));
  var->setPollSeconds(std::nan(""));
  EXPECT_EQ(poll.count(), 2);
}

// ---------------------------------------------------------------- editor

TEST(DeviceEditor, FreshValuesCodesResetAndMoves) {
  cDeviceControlEditorBackend editor(nullptr);
  EXPECT_EQ(editor.deviceModeString(), QStringLiteral("Not Configured"));
  EXPECT_FALSE(editor.isConfigured());
  EXPECT_EQ(editor.getVerb(), QStringLiteral("GET"));
  EXPECT_EQ(editor.setVerb(), QStringLiteral("PUT"));
  EXPECT_EQ(editor.serverCodePollSuccess(), 200);
  EXPECT_EQ(editor.serverCodeSetSuccess(), 200);
  EXPECT_EQ(editor.tcpSessionTimeout(), 60.0);
  EXPECT_TRUE(editor.tcpKeepConnected());
  EXPECT_EQ(editor.tcpPJLinkSecurityLevel(), 1);
  ASSERT_EQ(editor.editorVarBackends()->count(), 128);
  for (int i = 0; i < 128; ++i) EXPECT_FALSE(editor.Var(i)->isConfigured());

  // Text that is no number, or that overflows a 32-bit int as 99999999999 does (the limit is
  // 2147483647), gives 200. That row follows "404", so 200 there shows a return to the default and
  // not the previous code being kept.
  const struct {
    const char* text;
    int code;
  } CODES[] = {{"", 200}, {"abc", 200}, {"404", 404}, {"99999999999", 200}, {"201", 201}};
  for (const auto& c : CODES) {
    editor.setServerCodePollSuccessFromText(QString::fromLatin1(c.text));
    editor.setServerCodeSetSuccessFromText(QString::fromLatin1(c.text));
    EXPECT_EQ(editor.serverCodePollSuccess(), c.code) << c.text;
    EXPECT_EQ(editor.serverCodeSetSuccess(), c.code) << c.text;
  }

  editor.LoadFromJson(9, QJsonDocument(QJsonObject{{"deviceControlMode", "unconfigured"}}));
  {
    // The load has already set index 9 before the log begins. Reset() then emits 34 signals
    // without one for the index, because resetting empties the device and leaves open which device
    // is being edited.
    cSignalLog log(&editor);
    editor.Reset();
    EXPECT_EQ(log.Total(), 34);
    EXPECT_EQ(log.Count("deviceIndexChanged"), 0);
  }
  EXPECT_EQ(editor.deviceIndex(), 9);

  editor.Var(5)->setVarName(QStringLiteral("Five"));
  editor.Var(4)->setVarName(QStringLiteral("Four"));
  // The pointers are taken before the move, because Var(i) answers by position: afterwards Var(5)
  // is a different object.
  cDeviceControlEditorVarBackend* five = editor.Var(5);
  cDeviceControlEditorVarBackend* four = editor.Var(4);
  QSignalSpy fiveIndex(five, &cDeviceControlEditorVarBackend::varIndexChanged);
  QSignalSpy fourName(four, &cDeviceControlEditorVarBackend::varNameChanged);
  // Moving swaps the two objects in the list and does not copy settings between them. "Five" goes
  // from index 5 to 4 and shows as "5: Five"; its neighbour takes index 5 and shows as "6: Four".
  five->moveUp();
  EXPECT_EQ(editor.Var(4), five);
  EXPECT_EQ(editor.Var(5), four);
  EXPECT_EQ(five->numberedVarName(), QStringLiteral("5: Five"));
  EXPECT_EQ(four->numberedVarName(), QStringLiteral("6: Four"));
  EXPECT_EQ(fiveIndex.count(), 1);
  // The neighbour's plain name has not changed, yet it signals its name once, as its numbered name
  // went from "5: Four" to "6: Four".
  EXPECT_EQ(fourName.count(), 1);

  cDeviceControlEditorVarBackend* first = editor.Var(0);
  cDeviceControlEditorVarBackend* last = editor.Var(127);
  // Both ends, through the variable and through the editor: there is no neighbour to swap with, so
  // all four calls leave the order and the indexes as they were.
  first->moveUp();
  last->moveDown();
  editor.MoveVarUp(0);
  editor.MoveVarDown(127);
  EXPECT_EQ(editor.Var(0), first);
  EXPECT_EQ(editor.Var(127), last);
  EXPECT_EQ(first->varIndex(), 0);
  EXPECT_EQ(last->varIndex(), 127);
}

TEST(DeviceEditor, CopyPopupsAndCopies) {
  cDeviceControlEditorBackend editor(nullptr);
  // Collects the tab titles of a popup in tab order.
  auto titles = [](cGridSelectionTabsBackend* popup) {
    QStringList out;
    for (cGridSelectionBackend* grid : popup->grids()->toList()) out << grid->title();
    return out;
  };

  // The only configured variable is the one to be copied to, and it does not count as a source.
  // The popup still has one grid, untitled and empty, which carries the text to show instead of
  // items.
  editor.Var(3)->setInitialBoolValue(true);
  std::unique_ptr<cGridSelectionTabsBackend> only(editor.createCopyFromVarGridSelection(3));
  ASSERT_EQ(only->grids()->count(), 1);
  EXPECT_EQ(only->grids()->at(0)->title(), QString());
  EXPECT_EQ(only->grids()->at(0)->emptyInfoString(), QStringLiteral("No Controls Configured"));
  EXPECT_EQ(only->grids()->at(0)->items()->count(), 0);
  EXPECT_EQ(only->title(), QStringLiteral("Select Device Control"));
  EXPECT_EQ(only->gridType(), 3);
  EXPECT_TRUE(only->isSingleSelectionMode());
  EXPECT_EQ(only->permission(), 1);

  // With index 40 configured the list runs from 0 to 40, which is 41 entries: 32 on the first tab
  // and 9 on the second, titled "33-41". The popup is returned to the caller, who owns it.
  editor.Var(40)->setInitialBoolValue(true);
  std::unique_ptr<cGridSelectionTabsBackend> from(editor.createCopyFromVarGridSelection(3));
  EXPECT_EQ(titles(from.get()), (QStringList{"1-32", "33-41"}));
  const cGridSelectionBackend* grid = from->grids()->at(0);
  ASSERT_EQ(grid->items()->count(), 32);
  // The target itself is listed but cannot be chosen. Index 0 can, although it is not configured:
  // gaps below the last configured variable are offered like the others.
  EXPECT_FALSE(grid->items()->at(3)->selectable());
  EXPECT_TRUE(grid->items()->at(0)->selectable());
  // param1 carries the variable's index counted from 0, while the tab titles count from 1.
  EXPECT_EQ(grid->items()->at(2)->param1(), 2);
  EXPECT_EQ(grid->items()->at(2)->minimumPixelSize(), 10);
  EXPECT_EQ(grid->columns(), 4);
  EXPECT_EQ(grid->itemWidth(), 130);
  EXPECT_EQ(grid->itemHeight(), 33);
  EXPECT_EQ(from->grids()->at(1)->items()->count(), 9);

  // Copying to other variables offers all 128 whatever their state, so there are 128 / 32 = 4 full
  // tabs, and several targets may be chosen at once.
  std::unique_ptr<cGridSelectionTabsBackend> to(editor.createCopyToVarGridSelection(2));
  EXPECT_EQ(titles(to.get()), (QStringList{"1-32", "33-64", "65-96", "97-128"}));
  EXPECT_FALSE(to->isSingleSelectionMode());
  EXPECT_TRUE(to->isSingleParamMode());

  editor.Var(2)->setVarName(QStringLiteral("Two"));
  editor.Var(2)->setInitialStringValue(QStringLiteral("x"));
  // Here the first argument is the source and the list holds the targets: variable 2 goes to 5 and
  // 6. The call for a single item works the other way round.
  editor.gridItemsChosen(2, {5, 6});
  EXPECT_EQ(editor.Var(2)->varIndex(), 2);
  for (int i : {5, 6}) {
    EXPECT_EQ(editor.Var(i)->varName(), QStringLiteral("Two"));
    EXPECT_EQ(editor.Var(i)->initialStringValue(), QStringLiteral("x"));
    EXPECT_EQ(editor.Var(i)->varIndex(), i);
  }
  // For a single item the first argument is the target and the second the source: variable 7 takes
  // the Boolean type from variable 40. Mixing up the two calls' directions would overwrite the
  // wrong variable.
  editor.gridItemChosen(7, 40, 0);
  EXPECT_EQ(editor.Var(7)->varType(), 1);

  // Indexes outside the list are ignored with a trace; a copy onto itself does nothing.
  cTraceCapture trace;
  // One bad index in each position: a source past the end, a negative target, a source of 200, and
  // a target list in which only 6 lies inside the range.
  editor.gridItemChosen(7, 128, 0);
  editor.gridItemChosen(-1, 2, 0);
  editor.gridItemsChosen(200, {5});
  editor.gridItemsChosen(2, {-3, 128, 6});
  EXPECT_EQ(editor.Var(7)->varType(), 1);
  EXPECT_EQ(editor.Var(6)->varName(), QStringLiteral("Two"));
  EXPECT_TRUE(trace.Contains("outside 0..127"));
  // The log starts after the rejected calls. An actual copy emits 42 signals, so a total of 0
  // shows that a copy onto itself is left out altogether.
  cSignalLog log(editor.Var(2));
  editor.gridItemsChosen(2, {2});
  editor.gridItemChosen(2, 2, 0);
  EXPECT_EQ(log.Total(), 0);
}

// ---------------------------------------------------------------- the document

namespace {
// The parse error is thrown away and broken text gives a null document, so the literals passed in
// here have to be valid JSON.
QJsonDocument Json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)); }
}  // namespace

TEST(DeviceDocument, WriterOutput) {
  cDeviceControlEditorBackend editor(nullptr);
  editor.setDeviceName(QStringLiteral("Projector"));
  EXPECT_EQ(editor.ToJsonDocument(), Json(R"({"deviceName":"Projector","deviceControlMode":"unconfigured"})"));

  // Mode 1 is written as "http". Five header entries are written though none is filled in, and the
  // variable list has one entry of type "undefined" though no variable is configured.
  editor.setDeviceMode(1);
  QJsonDocument doc = editor.ToJsonDocument();
  const QJsonObject config = doc.object()["deviceConfig"].toObject();
  EXPECT_EQ(config["httpHeaders"].toArray().size(), 5);
  ASSERT_EQ(config["variables"].toArray().size(), 1);
  EXPECT_EQ(Variables(doc, 0)["typeAndValue"].toObject(), (QJsonObject{{"type", "undefined"}}));

  // The list runs up to the last configured variable: with 0 and 5 set it has 6 entries, and 1 to
  // 4 are placeholders that keep variable 5 at its index when the array is read back.
  editor.Var(0)->setInitialBoolValue(true);
  editor.Var(5)->setInitialNumValue(0.1);
  doc = editor.ToJsonDocument();
  ASSERT_EQ(doc.object()["deviceConfig"].toObject()["variables"].toArray().size(), 6);
  // Placeholders carry just the keys common to all types. Keys that depend on the type, such as
  // matchTrue for a Boolean and httpNumDecimalPoints for a number, are looked for below on the
  // configured variables.
  for (int i = 1; i <= 4; ++i)
    EXPECT_EQ(Keys(Variables(doc, i)),
              (QStringList{"jsonExtractionSpec", "name", "pollSeconds", "provisionInContent", "readOnly",
                           "timeoutSeconds", "typeAndValue", "urlAddition", "urlAdditionGet", "urlAdditionSet"}));
  // The document holds the single-precision value widened to double, so comparing with 0.1 would
  // fail here.
  EXPECT_EQ(Variables(doc, 5)["typeAndValue"].toObject()["value"].toDouble(), double(0.1f));
  EXPECT_TRUE(Variables(doc, 0).contains("matchTrue"));
  EXPECT_TRUE(Variables(doc, 5).contains("httpNumDecimalPoints"));

  // TCP: stages close up, the PJLink level only for PJLink, byte lists as text.
  editor.setDeviceMode(2);
  // Stage 1 is filled while stage 0 stays empty. The writer leaves out the empty stage, so the
  // array has one entry, and 13, 10 is written as "0D,0A": two upper-case hex digits per byte,
  // joined by commas.
  editor.setTcpHandshake1Request({13, 10});
  editor.setTcpHandshake1Match(QStringLiteral("OK"));
  editor.setTcpHandshakeType(1);
  editor.Var(5)->setTcpSetNumPre({1, 2});
  editor.Var(5)->setTcpSetNumPost({3});
  doc = editor.ToJsonDocument();
  QJsonObject tcp = doc.object()["deviceConfig"].toObject();
  EXPECT_EQ(tcp["tcpHandshakeStages"].toArray(), (QJsonArray{QJsonObject{{"request", "0D,0A"}, {"responseOK", "OK"}}}));
  EXPECT_FALSE(tcp.contains("tcpPJLinkSecurityLevel"));
  EXPECT_EQ(tcp["tcpHandshakeType"].toString(), QStringLiteral("SimpleSequence"));
  EXPECT_EQ(Variables(doc, 5)["tcpSetNumPre"].toString(), QStringLiteral("01,02"));
  EXPECT_EQ(Variables(doc, 5)["tcpNumType"].toString(), QStringLiteral("text"));
  // Handshake type 1 is written as "SimpleSequence" and type 2 as "PJLink"; the security level
  // appears only with the second.
  editor.setTcpHandshakeType(2);
  editor.setTcpPassword(QStringLiteral("secret"));
  tcp = editor.ToJsonDocument().object()["deviceConfig"].toObject();
  EXPECT_EQ(tcp["tcpPJLinkSecurityLevel"].toInt(), 1);
  EXPECT_EQ(tcp["tcpHandshakeType"].toString(), QStringLiteral("PJLink"));
  // The password key is filled, but the plain text occurs nowhere in the document. That the stored
  // form can be turned back is checked further down, where the second editor reads it.
  EXPECT_FALSE(tcp["tcpPassword"].toString().isEmpty());
  EXPECT_FALSE(editor.ToJsonDocument().toJson().contains("secret"));

  // Read back: the stage lands in stage 0, the password decodes, the bytes return.
  cDeviceControlEditorBackend other(nullptr);
  // An empty result string means success. The index comes from the argument, not from the
  // document, which is why the second editor ends up as device 3.
  EXPECT_EQ(other.LoadFromJson(3, editor.ToJsonDocument()), QString());
  EXPECT_EQ(other.tcpHandshake0Request(), (QList<int>{13, 10}));
  EXPECT_EQ(other.tcpHandshake0Match(), QStringLiteral("OK"));
  // The stage was typed as stage 1 and is read as stage 0, so a round trip keeps the order of the
  // stages but not their numbers. The second writing is equal all the same, because gaps never
  // reach the document.
  EXPECT_TRUE(other.tcpHandshake1Request().isEmpty());
  EXPECT_EQ(other.tcpPassword(), QStringLiteral("secret"));
  EXPECT_EQ(other.Var(5)->tcpSetNumPre(), (QList<int>{1, 2}));
  EXPECT_EQ(other.Var(5)->tcpSetNumPost(), (QList<int>{3}));
  EXPECT_EQ(other.deviceIndex(), 3);
  // write, load, write: equal
  EXPECT_EQ(other.ToJsonDocument(), editor.ToJsonDocument());
}

TEST(DeviceDocument, ReaderResults) {
  // Each row gives the message, the mode and the number of configured variables after loading. A
  // failing load leaves behind what it had read: "colour" still has mode 1 and its first variable.
  // "unconfigured" does not look into deviceConfig, so the unknown key x raises no error, and a
  // document that is an array reads like an empty object.
  const struct {
    const char* name;
    const char* document;
    const char* result;
    int mode;
    int configuredVariables;
  } CASES[] = {
      {"empty", "{}", "No deviceConfig object found in JSON file", 0, 0},
      {"unconfigured", R"({"deviceName":"A","deviceControlMode":"unconfigured","deviceConfig":{"x":1}})", "", 0, 0},
      {"serial", R"({"deviceControlMode":"serial","deviceConfig":{"mainUrl":"u","variables":[
          {"typeAndValue":{"type":"bool","value":true}}]}})", "", 0, 1},
      {"colour", R"({"deviceControlMode":"http","deviceConfig":{"variables":[
          {"typeAndValue":{"type":"bool","value":true}},{"colour":"red","typeAndValue":{"type":"bool"}}]}})",
       "Unknown entry colour found in JSON file", 1, 1},
      {"unknown device key", R"({"deviceControlMode":"tcp","deviceConfig":{"baud":9600}})",
       "Unknown entry baud found in JSON file", 2, 0},
      {"no config", R"({"deviceName":"A","deviceControlMode":"http"})", "No deviceConfig object found in JSON file",
       1, 0},
      {"not an object", "[1,2]", "No deviceConfig object found in JSON file", 0, 0},
  };
  for (const auto& c : CASES) {
    cDeviceControlEditorBackend editor(nullptr);
    // The parse is checked apart from the load, so a typing slip in the table is reported as such
    // and not as a wrong answer of the reader.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(c.document), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << c.name;
    EXPECT_EQ(editor.LoadFromJson(4, doc), QString::fromLatin1(c.result)) << c.name;
    // The index is taken over on every row, including those whose load returns an error.
    EXPECT_EQ(editor.deviceIndex(), 4) << c.name;
    EXPECT_EQ(editor.deviceMode(), c.mode) << c.name;
    // Counting over all 128 variables also catches a variable that was filled by mistake, which a
    // look at the expected ones would miss.
    int configured = 0;
    for (int i = 0; i < 128; ++i) configured += editor.Var(i)->isConfigured() ? 1 : 0;
    EXPECT_EQ(configured, c.configuredVariables) << c.name;
  }

  // "serial" reads the configuration, and writes back as unconfigured.
  cDeviceControlEditorBackend serial(nullptr);
  serial.LoadFromJson(0, Json(R"({"deviceControlMode":"serial","deviceConfig":{"mainUrl":"u"}})"));
  EXPECT_EQ(serial.url(), QStringLiteral("u"));
  EXPECT_FALSE(serial.ToJsonDocument().object().contains("deviceConfig"));

  // 130 variables: the first 128; byte lists with blanks; wrong types fall back.
  QJsonArray many;
  // Each number equals its position, so the value 127 in the last variable shows that entries 128
  // and 129 were left out and did not shift or overwrite anything.
  for (int i = 0; i < 130; ++i)
    many.append(QJsonObject{{"typeAndValue", QJsonObject{{"type", "num"}, {"value", i}}}, {"tcpGet", "0d 0a"}});
  // Entry 1 has the wrong JSON type in three places: text for a Boolean, 2.5 for an integer and
  // text for a number.
  many[1] = QJsonObject{{"typeAndValue", QJsonObject{{"type", "bool"}, {"value", "yes"}}},
                        {"tcpNumDecimalPoints", 2.5},
                        {"pollSeconds", "fast"}};
  cDeviceControlEditorBackend editor(nullptr);
  EXPECT_EQ(editor.LoadFromJson(0, QJsonDocument(QJsonObject{{"deviceControlMode", "tcp"},
                                                             {"deviceConfig", QJsonObject{{"variables", many}}}})),
            QString());
  EXPECT_EQ(editor.Var(127)->initialNumValue(), 127.0);
  // "0d 0a", in lower case with a blank in between, reads like "0D,0A".
  EXPECT_EQ(editor.Var(0)->tcpGet(), (QList<int>{13, 10}));
  EXPECT_FALSE(editor.Var(1)->initialBoolValue());
  EXPECT_EQ(editor.Var(1)->varType(), 1);
  EXPECT_EQ(editor.Var(1)->tcpNumDecimalPoints(), 0);
  // A key that is present with the wrong type gives 0.0 and not the 5.0 of a fresh variable.
  EXPECT_EQ(editor.Var(1)->pollSeconds(), 0.0);

  // Missing headers come back empty; a shorter array leaves the later variables reset.
  editor.LoadFromJson(1, Json(R"({"deviceControlMode":"http","deviceConfig":{"httpHeaders":[{"name":"A","value":"1"}],
      "variables":[{"typeAndValue":{"type":"string","value":"s"}}]}})"));
  EXPECT_EQ(editor.header0Name(), QStringLiteral("A"));
  EXPECT_EQ(editor.header1Name(), QString());
  // The same editor held 128 variables from the load before, so an empty variable 1 shows that a
  // load clears old settings and does not lay the new document over them.
  EXPECT_FALSE(editor.Var(1)->isConfigured());
  EXPECT_EQ(editor.Var(0)->initialStringValue(), QStringLiteral("s"));
}

// ---------------------------------------------------------------- devices in this process

// The manager against 64 "Device Control" objects of this process.
class DeviceBackendsLocal : public ::testing::Test {
 protected:
  // The 64 named objects are made first and then the manager that is tested against them. Links
  // are awaited and queued events run before the records are cleared, so WaitForCount() in a test
  // counts only what that test causes.
  void SetUp() override {
    {
      // The lock covers the making of all objects and ends with the block, before the wait for the
      // links begins.
      cSyscallLocker lock;
      for (int n = 1; n <= 64; ++n)
        mUnitObjects.emplace_back(new cRecordingObject(QString::asprintf("Device Control %02d", n).toLatin1().constData(),
                                                      cDeviceControlBackend::PARAMETERS));
      mManager.reset(new cDeviceControlManagerBackend(nullptr));
    }
    ASSERT_TRUE(nConnectedPC::LinksDone());
    QCoreApplication::sendPostedEvents();
    for (auto& object : mUnitObjects) object->Clear();
  }
  // The manager goes first, while the objects it is linked to still exist. Objects handed to
  // deleteLater() are removed by sending DeferredDelete explicitly, since no event loop runs here
  // to do it.
  void TearDown() override {
    mManager.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mUnitObjects.clear();
  }
  cDeviceControlBackend* Device(int index) { return mManager->Device(index); }
  // Puts a message straight into the backend's entry point, made up to look as if it came from the
  // matching unit object. The queued events are run before returning, so a test can check the
  // result on the next line without waiting.
  void Deliver(int device, VX_NET_DATA_SCALE method, cVIDurMessage message) {
    message.mMethod = method;
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mSource = mUnitObjects[size_t(device)]->GetHandle();
    {
      cSyscallLocker lock;
      message.mDestination = Device(device)->GetHandle();
      Device(device)->EntrypointMessage(message);
    }
    QCoreApplication::sendPostedEvents();
  }
  // One variable as the unit reports it. Type 1 is Boolean, 2 a number and 3 text; with another
  // type no values are written. The status is a plain byte, so tests can also send one the page
  // has no text for.
  struct sVar {
    QString mName;
    int mType;
    QVariant mCurrent;
    QVariant mTarget;
    int mStatus;
  };
  // The order is name, type, current value, target value, status. The type decides how the two
  // values are written, so it has to come before them.
  static void WriteVar(sMessageWriter& writer, const sVar& v) {
    writer.WriteQString(v.mName);
    writer.WriteUBYTE(UBYTE(v.mType));
    if (v.mType == 1) {
      writer.WriteBool(v.mCurrent.toBool());
      writer.WriteBool(v.mTarget.toBool());
    } else if (v.mType == 2) {
      writer.WriteFloat(v.mCurrent.toFloat());
      writer.WriteFloat(v.mTarget.toFloat());
    } else if (v.mType == 3) {
      writer.WriteQString(v.mCurrent.toString());
      writer.WriteQString(v.mTarget.toString());
    }
    writer.WriteUBYTE(UBYTE(v.mStatus));
  }
  // The payload is the name, the number of variables and then the records. Passing announced makes
  // the number disagree with the records that follow, for example 3 announced and 2 written; left
  // at -1, the true number is used.
  void FullState(int device, const QString& name, const std::vector<sVar>& vars, int announced = -1) {
    cVIDurMessage message;
    sMessageWriter writer(message);
    writer.WriteQString(name);
    writer.WriteUWORD(UWORD(announced < 0 ? int(vars.size()) : announced));
    for (const sVar& v : vars) WriteVar(writer, v);
    Deliver(device, cDeviceControlBackend::P_ALL_VARS, message);
  }
  // A single record does not carry its index: the index lies in the method number, P_VAR_BASE plus
  // the position.
  void VarRecord(int device, int index, const sVar& v) {
    cVIDurMessage message;
    sMessageWriter writer(message);
    WriteVar(writer, v);
    Deliver(device, VX_NET_DATA_SCALE(cDeviceControlBackend::P_VAR_BASE + index), message);
  }
  static sVar Bool(bool current, bool target) { return {QStringLiteral("Power"), 1, current, target, 1}; }
  // Turns a recorded payload back into a message, so that sMessageReader can read it value by
  // value from the start.
  static cVIDurMessage AsMessage(const sRecordedMessage& m) {
    cVIDurMessage message(VX_NET_DATA_SCALE(m.mPayload.size()));
    for (size_t i = 0; i < m.mPayload.size(); ++i) message.SetDataBufferUBYTE(m.mPayload[i], VX_NET_DATA_SCALE(i));
    return message;
  }

  std::vector<tOwned<cRecordingObject>> mUnitObjects;
  std::unique_ptr<cDeviceControlManagerBackend> mManager;
};

TEST_F(DeviceBackendsLocal, FullStatesVariableLinksAndBadMessages) {
  ASSERT_EQ(mManager->deviceControlBackends()->count(), 64);
  EXPECT_EQ(QString::fromLatin1(Device(63)->GetName()), QStringLiteral("SV DeviceControl Backend 64"));
  cDeviceControlBackend* device = Device(0);
  // A backend has no variables before its first full state. After it there are 128, however few
  // the message held, as the empty state below shows.
  EXPECT_EQ(device->deviceControlVarBackends()->count(), 0);

  FullState(0, QString(), {});
  EXPECT_FALSE(device->isConfigured());
  ASSERT_EQ(device->deviceControlVarBackends()->count(), 128);
  for (cDeviceControlVarBackend* var : device->deviceControlVarBackends()->toList()) {
    EXPECT_EQ(var->varStatusString(), QStringLiteral("Never Healthy"));
    EXPECT_EQ(var->varValueString(), QString());
  }

  // Three full states in a row with 3, 5 and 2 variables. The links grow to 3 and 5 and stay at 5
  // when the state shrinks to 2, so a smaller configuration takes no links away.
  const std::vector<int> COUNTS = {3, 5, 2};
  const std::vector<int> LINKED = {3, 5, 5};
  for (size_t i = 0; i < COUNTS.size(); ++i) {
    FullState(0, QStringLiteral("Projector"), std::vector<sVar>(size_t(COUNTS[i]), Bool(false, false)));
    EXPECT_EQ(device->LinkedVariables(), LINKED[i]);
  }
  ASSERT_TRUE(nConnectedPC::LinksDone());
  EXPECT_EQ(device->numberedDeviceName(), QStringLiteral("1: Projector"));
  EXPECT_EQ(mManager->deviceAndVarNames()->getVarName(0, 1), QStringLiteral("Power"));
  // The last state held two variables, so index 2 has no name any more. An index past the list and
  // a device that never sent a state get the same text instead of an error.
  EXPECT_EQ(mManager->deviceAndVarNames()->getVarName(0, 2), QStringLiteral("Not Available"));
  EXPECT_EQ(mManager->deviceAndVarNames()->getVarName(3, 200), QStringLiteral("Not Available"));
  EXPECT_EQ(mManager->deviceAndVarNames()->getNumberedDeviceName(1), QStringLiteral("2: Not Available"));

  // Variable 4 is linked both ways: a set reaches the unit object.
  cDeviceControlVarBackend* var4 = device->deviceControlVarBackends()->at(4);
  EXPECT_TRUE(var4->setBoolValue(false));  // already false: nothing sent
  EXPECT_TRUE(var4->setBoolValue(true));
  ASSERT_TRUE(mUnitObjects[0]->WaitForCount(1));
  const std::vector<sRecordedMessage> sets = mUnitObjects[0]->Received(cDeviceControlBackend::P_VAR_BASE + 4);
  // Exactly one message, although the value was set twice: the first set was equal to the value
  // held. The payload is the type byte 1 followed by the Boolean.
  ASSERT_EQ(sets.size(), 1u);
  cVIDurMessage set = AsMessage(sets[0]);
  sMessageReader reader(set);
  EXPECT_EQ(reader.ReadUBYTE(), 1);
  EXPECT_TRUE(reader.ReadBool());
  EXPECT_FALSE(var4->boolCurrent());  // until the unit reports it

  // Dropped whole: more than 128 announced, records that do not fit, a short record.
  cTraceCapture trace;
  FullState(0, QStringLiteral("Too many"), std::vector<sVar>(129, Bool(true, true)));
  // Three variables are announced and two follow, so the third record runs past the end of the
  // payload.
  FullState(0, QStringLiteral("Short"), std::vector<sVar>(2, Bool(true, true)), 3);
  // A message without payload is sent to a variable, to the active switch and to the error text,
  // none of which can be read from it.
  cVIDurMessage empty;
  Deliver(0, cDeviceControlBackend::P_VAR_BASE + 1, empty);
  Deliver(0, cDeviceControlBackend::P_ACTIVE, empty);
  Deliver(0, cDeviceControlBackend::P_CONFIG_ERROR, empty);
  // Name, links and values are those from before the bad messages. The rejected records all
  // carried true, so a false at index 1 shows that not even the readable part of a message was
  // taken over.
  EXPECT_EQ(device->deviceName(), QStringLiteral("Projector"));
  EXPECT_EQ(device->LinkedVariables(), 5);
  EXPECT_FALSE(device->deviceControlVarBackends()->at(1)->boolCurrent());
  EXPECT_TRUE(trace.Contains("announcing 129 variables dropped"));
  EXPECT_TRUE(trace.Contains("does not fit"));

  // A record beyond the list before any full state is ignored.
  VarRecord(1, 0, Bool(true, true));
  EXPECT_EQ(Device(1)->deviceControlVarBackends()->count(), 0);
}

TEST_F(DeviceBackendsLocal, ValuesChangingMarkAndSwitches) {
  cDeviceControlBackend* device = Device(2);
  FullState(2, QStringLiteral("Amp"),
            {{QStringLiteral("Third"), 2, 1.0f / 3.0f, 1.0f / 3.0f, 1}, {QStringLiteral("Big"), 2, 1e6f, 1e6f, 0},
             {QStringLiteral("Text"), 3, QStringLiteral("on"), QStringLiteral("off"), 5}});
  const QQmlObjectListModel<cDeviceControlVarBackend>* vars = device->deviceControlVarBackends();
  // Numbers are shown with six significant digits: one third becomes 0.333333, and a million needs
  // seven digits and so turns into 1e+06.
  EXPECT_EQ(vars->at(0)->varValueString(), QStringLiteral("0.333333"));
  EXPECT_EQ(vars->at(1)->varValueString(), QStringLiteral("1e+06"));
  EXPECT_EQ(vars->at(1)->varStatusString(), QStringLiteral("Not Healthy"));
  // Status 5 has no text and is shown as empty.
  EXPECT_EQ(vars->at(2)->varStatusString(), QString());
  EXPECT_EQ(vars->at(2)->varTargetValueString(), QStringLiteral("off"));
  EXPECT_EQ(vars->at(0)->varTypeString(), QStringLiteral("Number"));
  // Current value "on" and target "off" differ, and that is what marks a variable as changing.
  EXPECT_TRUE(vars->at(2)->isChanging());

  // Reached within the delay: cleared at once with a signal.
  cDeviceControlVarBackend* var = vars->at(0);
  QSignalSpy changing(var, &cDeviceControlVarBackend::isChangingChanged);
  // Current 1.5 against target 2.0 sets the mark at once but holds the signal back. A value that
  // arrives quickly therefore does not make the page flicker between two states.
  VarRecord(2, 0, {QStringLiteral("Third"), 2, 1.5f, 2.0f, 1});
  EXPECT_TRUE(var->isChanging());
  EXPECT_EQ(changing.count(), 0);
  EXPECT_EQ(var->varValueString(), QStringLiteral("1.5"));
  VarRecord(2, 0, {QStringLiteral("Third"), 2, 2.0f, 2.0f, 1});
  EXPECT_FALSE(var->isChanging());
  EXPECT_EQ(changing.count(), 1);
  // Not reached: the delay's end tells.
  VarRecord(2, 0, {QStringLiteral("Third"), 2, 1.0f, 2.0f, 1});
  // The third record differs again, and the count is still 1 because the delay is running. wait()
  // then needs a further emission, which comes at the end of the delay with the mark still set.
  EXPECT_EQ(changing.count(), 1);
  ASSERT_TRUE(changing.wait(5000));
  EXPECT_TRUE(var->isChanging());

  // A full state replaces the variables; the old ones go with the event loop.
  QPointer<cDeviceControlVarBackend> old(var);
  FullState(2, QStringLiteral("Amp"), {});
  // The old variables are deleted through the event loop, so the deletion has to be sent here by
  // hand. The QPointer turns null at that moment; a plain pointer would be left dangling, which is
  // why variables must be fetched again after a full state.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old.isNull());

  // Switches: a change is sent, an equal value is not; the unit's value is taken as it comes.
  device->setIsActive(true);
  device->setIsActive(true);
  device->setLoggingActive(true);
  // Two messages are awaited for three calls, one for each switch. The sizes below show that the
  // repeated setIsActive(true) sent nothing.
  ASSERT_TRUE(mUnitObjects[2]->WaitForCount(2));
  EXPECT_EQ(mUnitObjects[2]->Received(cDeviceControlBackend::P_ACTIVE).size(), 1u);
  EXPECT_EQ(mUnitObjects[2]->Received(cDeviceControlBackend::P_LOGGING_ACTIVE).size(), 1u);
  QSignalSpy offline(device, &cDeviceControlBackend::isActiveOfflineChanged);
  cVIDurMessage message;
  sMessageWriter writer(message);
  writer.WriteBool(false);
  Deliver(2, cDeviceControlBackend::P_ACTIVE_OFFLINE, message);
  EXPECT_EQ(offline.count(), 1);
}

TEST_F(DeviceBackendsLocal, ImportExportDeleteAndArchives) {
  QTemporaryDir dir;
  cDeviceControlBackend* device = Device(0);
  const QByteArray config = R"({"deviceName":"Lamp","deviceControlMode":"http","deviceConfig":{"mainUrl":"x"}})";
  cVIDurMessage message;
  sMessageWriter writer(message);
  // From the unit the configuration arrives as a byte array alone. In the other direction a
  // Boolean flag stands before the bytes, as the check of the sent messages below reads it.
  writer.WriteUBYTEQByteArray(config);
  Deliver(0, cDeviceControlBackend::P_CONFIG, message);
  FullState(0, QStringLiteral("Lamp"), {});

  // Export to a folder that cannot be written.
  const QString blocked = dir.path() + QStringLiteral("/file");
  ASSERT_TRUE(nConnectedPC::WriteFile(blocked, "x"));
  // The path goes through an ordinary file as if it were a folder, so opening it fails whatever
  // rights the user running the test has.
  const QString bad = blocked + QStringLiteral("/out.cfg");
  EXPECT_EQ(device->exportConfig(QUrl::fromLocalFile(bad)), QStringLiteral("Unable to open file '%1' for write").arg(bad));
  EXPECT_FALSE(mManager->WriteConfig(blocked));

  const QString good = dir.path() + QStringLiteral("/lamp.cfg");
  EXPECT_EQ(device->exportConfig(QUrl::fromLocalFile(good)), QString());
  QFile exported(good);
  ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
  // Compared as parsed documents, because the layout of the text may differ from what the unit
  // sent.
  EXPECT_EQ(QJsonDocument::fromJson(exported.readAll()), QJsonDocument::fromJson(config));

  // Import: checked first, sent as the file's bytes with the flag set.
  const QString noConfig = dir.path() + QStringLiteral("/bare.cfg");
  // Three files that must not be sent: one without deviceConfig, one that is not JSON and one that
  // does not exist. Each gives its own message.
  ASSERT_TRUE(nConnectedPC::WriteFile(noConfig, R"({"deviceName":"B","deviceControlMode":"http"})"));
  EXPECT_EQ(device->importConfig(QUrl::fromLocalFile(noConfig)),
            QStringLiteral("No deviceConfig object found in JSON file"));
  const QString junk = dir.path() + QStringLiteral("/junk.cfg");
  ASSERT_TRUE(nConnectedPC::WriteFile(junk, "{not json"));
  EXPECT_EQ(device->importConfig(QUrl::fromLocalFile(junk)), QStringLiteral("Unable to parse Json file '%1'").arg(junk));
  const QString missing = dir.path() + QStringLiteral("/none.cfg");
  EXPECT_EQ(device->importConfig(QUrl::fromLocalFile(missing)),
            QStringLiteral("Unable to open file '%1' for read").arg(missing));
  EXPECT_EQ(device->importConfig(QUrl::fromLocalFile(good)), QString());
  device->deleteConfig();
  // Two messages are expected: the good import and the delete. Had one of the three failed imports
  // been sent as well, the exact size below would not hold.
  ASSERT_TRUE(mUnitObjects[0]->WaitForCount(2));
  const std::vector<sRecordedMessage> sent = mUnitObjects[0]->Received(cDeviceControlBackend::P_CONFIG);
  ASSERT_EQ(sent.size(), 2u);
  // The import goes out with the flag set and the file's bytes unchanged, so the comparison is
  // byte by byte. The delete is an empty configuration with the flag clear.
  const bool FLAGS[] = {true, false};
  for (size_t i = 0; i < 2; ++i) {
    cVIDurMessage m = AsMessage(sent[i]);
    sMessageReader reader(m);
    EXPECT_EQ(reader.ReadBool(), FLAGS[i]);
    QByteArray bytes;
    reader.ReadUBYTEQByteArray(bytes);
    if (i == 0) {
      QFile file(good);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_EQ(bytes, file.readAll());
    } else {
      EXPECT_TRUE(bytes.isEmpty());
    }
  }

  // Archive: the configured device only; a restore without "Devices" clears all 64.
  const QString archive = dir.path() + QStringLiteral("/archive");
  EXPECT_TRUE(mManager->WriteConfig(archive));
  // Files are named after the slot number counted from 1, so device index 0 becomes "1.cfg". The
  // 63 devices without configuration leave no file.
  EXPECT_EQ(QDir(archive + QStringLiteral("/Devices")).entryList(QDir::Files), QStringList{"1.cfg"});
  // Cleared so that WaitForCount(1) below waits for the restore and is not met by the import and
  // delete sent before.
  for (auto& object : mUnitObjects) object->Clear();
  mManager->RestoreConfig(dir.path() + QStringLiteral("/empty"));
  // Every slot receives an empty configuration, and here the flag is set, unlike with
  // deleteConfig(). A restore makes the unit equal to the archive, so slots the archive does not
  // have are emptied.
  for (size_t n = 0; n < 64; ++n) {
    ASSERT_TRUE(mUnitObjects[n]->WaitForCount(1)) << n;
    cVIDurMessage m = AsMessage(mUnitObjects[n]->Received(cDeviceControlBackend::P_CONFIG).at(0));
    sMessageReader reader(m);
    EXPECT_TRUE(reader.ReadBool());
    QByteArray bytes;
    reader.ReadUBYTEQByteArray(bytes);
    EXPECT_TRUE(bytes.isEmpty());
  }
}

// ---------------------------------------------------------------- against a unit program

class DevicesOnAUnit : public ::testing::Test {
 protected:
  // The unit program is started once for all tests of this fixture, so what a test leaves in the
  // unit is there for the next one. Tests delete the slots they rely on at their start, at their
  // end, or both.
  static void SetUpTestSuite() {
    sUnit = new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_32, nTestAddresses::UniqueName(QStringLiteral("D")), 97);
    sStarted = sUnit->WaitBooted();
  }
  static void TearDownTestSuite() {
    delete sUnit;
    sUnit = nullptr;
  }
  void SetUp() override {
    // The result of the start is checked here and not where the unit is made, so that each test
    // fails with the program's output as the reason.
    ASSERT_TRUE(sStarted) << sUnit->Output().constData();
    mPC.reset(new nConnectedPC::cPCSession());
    ASSERT_TRUE(mPC->WaitListed(sUnit->Name()));
  }
  void TearDown() override { mPC.reset(); }
  // The unit's device manager once every device has had its first full state.
  static cDeviceControlManagerBackend* Ready(cUnitManager* unit, const QString& address = QString()) {
    // A null unit is allowed and gives null back, so the result of a failed Connect() can be
    // passed in directly and the caller needs just one check.
    cDeviceControlManagerBackend* manager = unit ? unit->mirror()->deviceControlManager() : nullptr;
    // Links first, then a round trip to the unit, then the wait for the contents. The address
    // defaults to the shared unit; for another unit it must be given, or the round trip would go
    // to the wrong one.
    if (!manager || !nConnectedPC::LinksDone() ||
        !nConnectedPC::RoundTrip(address.isEmpty() ? sUnit->Address() : address))
      return nullptr;
    // The list of variables is empty before the first full state and has 128 entries after it, so
    // its length tells whether a device has been filled.
    const bool filled = WaitFor([&] {
      for (cDeviceControlBackend* device : manager->deviceControlBackends()->toList())
        if (device->deviceControlVarBackends()->count() != 128) return false;
      return true;
    });
    return filled ? manager : nullptr;
  }

  static nConnectedPC::cSimulatedUnit* sUnit;
  static bool sStarted;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
};
nConnectedPC::cSimulatedUnit* DevicesOnAUnit::sUnit = nullptr;
bool DevicesOnAUnit::sStarted = false;

TEST_F(DevicesOnAUnit, DescribeSwitchExportImportArchiveAndRestore) {
  // The fake device answers from fixed scripts. A PUT does not alter what GET returns, so the test
  // has to change the GET answer itself whenever the lamp is meant to have switched.
  cFakeHttpDevice lamp;
  lamp.Script("GET", "/power", {200, "off", 0, {}});
  lamp.Script("PUT", "/power", {200, "", 0, {}});

  cDeviceControlManagerBackend* manager = Ready(mPC->Connect(sUnit->Name()));
  ASSERT_NE(manager, nullptr);
  // A second connection to the same unit stands for another PC. What it shows has travelled
  // through the unit, so checks on it cannot be met by values the first one merely kept locally.
  cDeviceControlManagerBackend* other = Ready(mPC->ConnectAnother(sUnit->Name()));
  ASSERT_NE(other, nullptr);
  cDeviceControlBackend* device = manager->Device(0);
  cDeviceControlBackend* seen = other->Device(0);

  // Described as the dialogs do: mode, name, address, one Boolean variable and variable 5
  // (variables 1 to 4 go as "undefined", which the unit takes without an error).
  cDeviceControlEditorBackend* editor = manager->editor();
  // The manager has one editor for all its devices. prepForEdit() fills it from this device, and
  // from then on hasEdits() tells whether the editor still agrees with the device.
  device->prepForEdit();
  EXPECT_FALSE(device->hasEdits());
  editor->setDeviceMode(1);
  editor->setDeviceName(QStringLiteral("Lamp"));
  editor->setUrl(lamp.Url());
  cDeviceControlEditorVarBackend* power = editor->Var(0);
  power->setVarType(1);
  power->setVarName(QStringLiteral("Power"));
  power->setUrlAddition(QStringLiteral("/power"));
  // The match texts are compared with the answer to GET, the set texts are sent as the body of the
  // PUT; the request check further down looks for the body "on".
  power->setMatchTrue(QStringLiteral("on"));
  power->setMatchFalse(QStringLiteral("off"));
  power->setSetTrue(QStringLiteral("on"));
  power->setSetFalse(QStringLiteral("off"));
  editor->Var(5)->setVarType(1);
  editor->Var(5)->setVarName(QStringLiteral("Spare"));
  EXPECT_TRUE(device->hasEdits());
  // Taken before applying, as the reference for everything that later comes back: through the
  // unit, through a file and through an archive.
  const QJsonDocument sent = editor->ToJsonDocument();
  device->applyEdits();
  EXPECT_FALSE(device->hasEdits());
  ASSERT_TRUE(WaitFor([&] { return device->deviceName() == QStringLiteral("Lamp") && device->CurrentConfig() == sent; }));
  ASSERT_TRUE(WaitFor([&] { return seen->deviceName() == QStringLiteral("Lamp") && seen->CurrentConfig() == sent; }));
  EXPECT_EQ(device->deviceControlVarBackends()->at(0)->numberedVarName(), QStringLiteral("1: Power"));
  EXPECT_EQ(manager->deviceAndVarNames()->getVarName(0, 5), QStringLiteral("Spare"));

  // Enabled: the unit polls the device and reports the variable's health and value.
  device->setIsActive(true);
  ASSERT_TRUE(WaitFor([&] { return seen->isActive(); }));
  cDeviceControlVarBackend* var = device->deviceControlVarBackends()->at(0);
  // The status becomes healthy only after the unit has polled the lamp, and a fresh variable polls
  // every 5 seconds, so the limit here is a long one.
  ASSERT_TRUE(WaitFor([&] { return var->varStatusString() == QStringLiteral("Healthy"); }, 60000))
      << var->varStatusString().toStdString();
  EXPECT_EQ(var->varValueString(), QStringLiteral("false"));
  EXPECT_TRUE(var->isBool());

  // Switched: the device receives the set; the other PC follows the device's new value.
  lamp.Script("GET", "/power", {200, "on", 0, {}});
  // The GET answer was changed to "on" before this set. Otherwise the next poll would go on
  // reading "off", and the other PC would never see the new value.
  EXPECT_TRUE(var->setBoolValue(true));
  ASSERT_TRUE(WaitFor([&] { return lamp.CountOf("PUT", "/power") >= 1; }, 60000));
  bool body = false;
  for (const sFakeHttpRequest& request : lamp.Requests())
    if (request.mVerb == "PUT" && request.mBody == "on") body = true;
  EXPECT_TRUE(body);
  ASSERT_TRUE(WaitFor([&] {
    // The list is fetched and its length checked on every pass, because a new full state replaces
    // the variables.
    const auto* vars = seen->deviceControlVarBackends();
    return vars->count() == 128 && vars->at(0)->boolCurrent();
  }, 60000));
  EXPECT_TRUE(mPC->Dialogs().isEmpty()) << mPC->Dialogs().join('|').toStdString();

  // Export, delete, import: the same device again.
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/lamp.cfg");
  ASSERT_EQ(device->exportConfig(QUrl::fromLocalFile(file)), QString());
  device->deleteConfig();
  ASSERT_TRUE(WaitFor([&] { return !device->isConfigured() && !seen->isConfigured(); }));
  ASSERT_EQ(device->importConfig(QUrl::fromLocalFile(file)), QString());
  ASSERT_TRUE(WaitFor([&] { return seen->deviceName() == QStringLiteral("Lamp") && seen->CurrentConfig() == sent; }));
  EXPECT_FALSE(seen->isActive());  // an import switches the device off

  // Archive and restore, once this PC holds the imported configuration too.
  ASSERT_TRUE(WaitFor([&] { return device->CurrentConfig() == sent; }));
  const QString archive = dir.path() + QStringLiteral("/archive");
  ASSERT_TRUE(manager->WriteConfig(archive));
  EXPECT_EQ(QDir(archive + QStringLiteral("/Devices")).entryList(QDir::Files), QStringList{"1.cfg"});
  device->deleteConfig();
  ASSERT_TRUE(WaitFor([&] { return !seen->isConfigured(); }));
  manager->RestoreConfig(archive);
  ASSERT_TRUE(WaitFor([&] { return seen->deviceName() == QStringLiteral("Lamp") && seen->CurrentConfig() == sent; }));
  // Slot 2 was not in the archive and is still empty after the restore.
  EXPECT_FALSE(other->Device(1)->isConfigured());

  // A configuration the unit refuses comes back as the main dialog's text.
  device->SetConfig("{broken", false);
  ASSERT_TRUE(mPC->WaitDialog(1));
  EXPECT_FALSE(mPC->Dialogs().first().isEmpty());
}

namespace {

// A payload as the unit's typed writer makes it.
template <class F>
tBytes Typed(F fill) {
  cVIDurMessage message;
  sMessageWriter writer(message);
  fill(writer);
  // The bytes are copied out, since the message and its buffer end with this function.
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}
tBytes TypedBool(bool value) {
  return Typed([&](sMessageWriter& w) { w.WriteBool(value); });
}

// Describes an HTTP device with one Boolean variable "Power" on path /power in the editor.
void DescribeLamp(cDeviceControlEditorBackend* editor, const QString& url) {
  editor->setDeviceMode(1);
  editor->setDeviceName(QStringLiteral("Lamp"));
  editor->setUrl(url);
  cDeviceControlEditorVarBackend* power = editor->Var(0);
  power->setVarType(1);
  power->setVarName(QStringLiteral("Power"));
  power->setUrlAddition(QStringLiteral("/power"));
  power->setMatchTrue(QStringLiteral("on"));
  power->setMatchFalse(QStringLiteral("off"));
  power->setSetTrue(QStringLiteral("on"));
  power->setSetFalse(QStringLiteral("off"));
}

}  // namespace

// A TCP device behind a PJLink login: the password typed on the PC travels encoded, the
// unit decodes it and logs in at each security level.
TEST_F(DevicesOnAUnit, PJLinkDeviceLogsInWithThePasswordTypedOnThePC) {
  cDeviceControlManagerBackend* manager = Ready(mPC->Connect(sUnit->Name()));
  ASSERT_NE(manager, nullptr);
  cDeviceControlBackend* device = manager->Device(1);
  cDeviceControlEditorBackend* editor = manager->editor();
  const QString password = QStringLiteral("Pj-link#7");
  // The prefix is what the login puts in front of the command: 32 characters at level 1 and 96 at
  // level 2. The length shows that the unit really used the level asked for.
  const struct {
    const char* name;
    ePJLinkMode mode;
    int level;
    int prefixLength;
  } ROWS[] = {{"level 1", ePJLinkMode::LEVEL1, 1, 32}, {"level 2", ePJLinkMode::LEVEL2, 2, 96}};
  for (const auto& row : ROWS) {
    // A new projector for every row, with a port of its own that is written into the configuration
    // below. It ends with the pass through the loop.
    cFakeTcpDeviceThread projector;
    projector->SetPJLink(row.mode, password);
    projector->Add({"PWR?\r", {}, "PWR=1\r", false, false, 0});
    // From the second row on the device is still enabled and set to the projector of the row
    // before, which no longer exists, so it is switched off before it is described anew.
    device->setIsActive(false);
    device->prepForEdit();
    editor->setDeviceMode(2);
    editor->setDeviceName(QStringLiteral("Projector"));
    editor->setTcpAddress(QStringLiteral("127.0.0.1"));
    editor->setTcpPort(projector->Port());
    editor->setTcpKeepConnected(false);
    editor->setTcpHandshakeType(2);
    editor->setTcpPassword(password);
    editor->setTcpPJLinkSecurityLevel(row.level);
    cDeviceControlEditorVarBackend* power = editor->Var(0);
    power->setVarType(1);
    power->setVarName(QStringLiteral("Power"));
    // These are the bytes of "PWR?" and a carriage return, the same request the projector was
    // given above. The answer "PWR=1\r" matches although the match text lacks the carriage return.
    power->setTcpGet({0x50, 0x57, 0x52, 0x3F, 0x0D});
    power->setTcpMatchTrue(QStringLiteral("PWR=1"));
    power->setTcpMatchFalse(QStringLiteral("PWR=0"));
    // A poll every second instead of the fresh value of 5 keeps the wait for the login short.
    power->setPollSeconds(1);
    power->setTimeoutSeconds(2);
    const QJsonDocument sent = editor->ToJsonDocument();
    device->applyEdits();
    ASSERT_TRUE(WaitFor([&] { return device->CurrentConfig() == sent; })) << row.name;
    // The configuration that came back from the unit is searched for the typed password; it may
    // contain only the encoded form.
    EXPECT_FALSE(device->CurrentConfig().toJson().contains(password.toUtf8())) << row.name;

    device->setIsActive(true);
    cDeviceControlVarBackend* var = device->deviceControlVarBackends()->at(0);
    ASSERT_TRUE(WaitFor([&] { return var->varStatusString() == QStringLiteral("Healthy"); }, 60000))
        << row.name << ": " << var->varStatusString().toStdString();
    EXPECT_TRUE(var->boolCurrent()) << row.name;
    const std::vector<sFakeTcpRequest> requests = projector->Requests();
    ASSERT_FALSE(requests.empty()) << row.name;
    // The first request is looked at: the projector found the login prefix correct, and behind it
    // stands the bare command.
    EXPECT_TRUE(requests[0].mPrefixOK) << row.name;
    EXPECT_EQ(requests[0].mPrefix.size(), row.prefixLength) << row.name;
    EXPECT_EQ(requests[0].mBytes, QByteArray("PWR?\r")) << row.name;
  }
  // The unit is shared with the other tests, so slot 2 is switched off and emptied again.
  device->setIsActive(false);
  device->deleteConfig();
  ASSERT_TRUE(WaitFor([&] { return !device->isConfigured(); }));
  EXPECT_TRUE(mPC->Dialogs().isEmpty()) << mPC->Dialogs().join('|').toStdString();
}

// The devices of one unit, archived, restored into a second unit: the same 64 slots.
TEST_F(DevicesOnAUnit, AnArchiveOfOneUnitRestoresIntoAnother) {
  // Declared as a local object, so this unit ends with the test. The PC session is therefore
  // closed by hand at the end, while both units still exist.
  nConnectedPC::cSimulatedUnit second(nConnectedPC::ZMX_32, nTestAddresses::UniqueName(QStringLiteral("E")), 98);
  ASSERT_TRUE(second.WaitBooted()) << second.Output().constData();
  cDeviceControlManagerBackend* manager = Ready(mPC->Connect(sUnit->Name()));
  ASSERT_NE(manager, nullptr);
  cDeviceControlEditorBackend* editor = manager->editor();

  // An HTTP device in slot 1 and a TCP device with a login sequence in slot 3.
  cDeviceControlBackend* lamp = manager->Device(0);
  lamp->prepForEdit();
  DescribeLamp(editor, QStringLiteral("http://127.0.0.1:9"));
  editor->Var(4)->setVarType(1);
  editor->Var(4)->setVarName(QStringLiteral("Spare"));
  // Both devices go through the same editor, so this document has to be taken, and the edits
  // applied, before prepForEdit() of the other device overwrites the editor.
  const QJsonDocument lampConfig = editor->ToJsonDocument();
  lamp->applyEdits();
  cDeviceControlBackend* amp = manager->Device(2);
  amp->prepForEdit();
  editor->setDeviceMode(2);
  editor->setDeviceName(QStringLiteral("Amp"));
  editor->setTcpAddress(QStringLiteral("127.0.0.1"));
  editor->setTcpPort(9);
  editor->setTcpHandshakeType(1);
  // The bytes spell LOG and a carriage return. The test never enables a device, so nothing has to
  // listen at the addresses given; it is about the documents alone.
  editor->setTcpHandshake0Request({0x4C, 0x4F, 0x47, 0x0D});
  editor->setTcpHandshake0Match(QStringLiteral("^OK"));
  editor->Var(0)->setVarType(1);
  editor->Var(0)->setVarName(QStringLiteral("Mute"));
  editor->Var(0)->setTcpSetTrue({0x4D, 0x31, 0x0D});
  const QJsonDocument ampConfig = editor->ToJsonDocument();
  amp->applyEdits();
  // WriteConfig() saves what this PC holds, so both configurations must be back from the unit
  // before the archive is made.
  ASSERT_TRUE(WaitFor([&] { return lamp->CurrentConfig() == lampConfig && amp->CurrentConfig() == ampConfig; }));
  ASSERT_TRUE(nConnectedPC::RoundTrip(sUnit->Address()));

  QTemporaryDir dir;
  ASSERT_TRUE(manager->WriteConfig(dir.path()));

  ASSERT_TRUE(mPC->WaitListed(second.Name()));
  // The second unit's address is passed on, because Ready() would otherwise make its round trip to
  // the shared unit and say nothing about this one.
  cDeviceControlManagerBackend* restored = Ready(mPC->ConnectAnother(second.Name()), second.Address());
  ASSERT_NE(restored, nullptr);
  EXPECT_FALSE(restored->Device(0)->isConfigured());
  restored->RestoreConfig(dir.path());
  // All slots are compared and not just the two described here. An empty slot must be empty on
  // both sides, so a device restored into a wrong slot is noticed too.
  const auto same = [&] {
    for (int d = 0; d < cDeviceControlManagerBackend::DEVICES; ++d) {
      const cDeviceControlBackend* from = manager->Device(d);
      const cDeviceControlBackend* to = restored->Device(d);
      if (to->deviceName() != from->deviceName() || to->CurrentConfig() != from->CurrentConfig()) return false;
    }
    return true;
  };
  ASSERT_TRUE(WaitFor(same));
  EXPECT_EQ(restored->Device(0)->CurrentConfig(), lampConfig);
  EXPECT_EQ(restored->Device(2)->CurrentConfig(), ampConfig);
  EXPECT_EQ(restored->deviceAndVarNames()->getVarName(0, 4), QStringLiteral("Spare"));
  EXPECT_EQ(restored->deviceAndVarNames()->getVarName(2, 0), QStringLiteral("Mute"));
  EXPECT_TRUE(mPC->Dialogs().isEmpty()) << mPC->Dialogs().join('|').toStdString();
  mPC.reset();  // before the second unit goes
}

// A VIDur client of this process linked to the unit's "Device Control 01" (its own 4097 to
// 4104 but the error and logging output) sees what the PC sends, and the PC's page follows
// what the client sends.
TEST_F(DevicesOnAUnit, AVIDurClientOfTheUnitDeviceAndThePageFollowEachOther) {
  cFakeHttpDevice lamp;
  lamp.Script("GET", "/power", {200, "off", 0, {}});
  lamp.Script("PUT", "/power", {200, "", 0, {}});
  cDeviceControlManagerBackend* manager = Ready(mPC->Connect(sUnit->Name()));
  ASSERT_NE(manager, nullptr);
  cDeviceControlBackend* device = manager->Device(0);
  // Slot 1 may still hold a device of an earlier test, and the client below should start from an
  // empty one.
  device->deleteConfig();
  ASSERT_TRUE(WaitFor([&] { return !device->isConfigured(); }));
  ASSERT_TRUE(nConnectedPC::RoundTrip(sUnit->Address()));

  const cDeviceControlBackend::eParameter VAR0 = cDeviceControlBackend::P_VAR_BASE;
  tOwned<cRecordingObject> probe;
  {
    // The path of the unit's object is the unit's address followed by the object's name, with the
    // slot number in two digits.
    const QByteArray path = (sUnit->Address() + QStringLiteral("/Device Control 01")).toLatin1();
    cSyscallLocker lock;
    probe.reset(new cRecordingObject("Device Probe", cDeviceControlBackend::PARAMETERS));
    // Each parameter is linked to the one with the same number on the unit's object, so a record
    // of the probe can be looked up under the number the unit uses.
    for (VX_NET_DATA_SCALE p : {cDeviceControlBackend::P_ALL_VARS, cDeviceControlBackend::P_CONFIG,
                                cDeviceControlBackend::P_LOGGING_ACTIVE, cDeviceControlBackend::P_ACTIVE,
                                cDeviceControlBackend::P_ACTIVE_OFFLINE, VAR0})
      QueueParameterLink(path.constData(), p, "Device Probe", p, true, true);
  }
  ASSERT_TRUE(nConnectedPC::LinksDone());
  // The latest payload, or an empty one when nothing has come yet. None of the payloads expected
  // below is empty, so "nothing yet" never counts as a match.
  const auto last = [&](VX_NET_DATA_SCALE p) {
    const std::vector<sRecordedMessage> got = probe->Received(p);
    return got.empty() ? tBytes() : got.back().mPayload;
  };
  // Waits until the latest message has this payload. An earlier match that has since been replaced
  // does not count, so it suits values that stay as they are.
  const auto probeSees = [&](VX_NET_DATA_SCALE p, const tBytes& payload) {
    return WaitFor([&] { return last(p) == payload; });
  };
  // Sends through the probe's own links, as another client of the unit would. The lock is held for
  // the sending only; the message is built before it.
  const auto send = [&](VX_NET_DATA_SCALE p, const tBytes& payload) {
    cVIDurMessage message = MakeMessage(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, p, payload);
    cSyscallLocker lock;
    probe->InformOtherObjects(message);
  };
  // The starting value reaches the probe through the link itself, before anything is switched. It
  // shows that the link works and that the device is off.
  ASSERT_TRUE(probeSees(cDeviceControlBackend::P_ACTIVE, TypedBool(false)));

  // The PC's switches.
  device->setIsActive(true);
  device->setLoggingActive(true);
  EXPECT_TRUE(probeSees(cDeviceControlBackend::P_ACTIVE, TypedBool(true)));
  EXPECT_TRUE(probeSees(cDeviceControlBackend::P_LOGGING_ACTIVE, TypedBool(true)));

  // A configuration applied from the dialog (no restore flag) keeps the device switched on.
  cDeviceControlEditorBackend* editor = manager->editor();
  device->prepForEdit();
  DescribeLamp(editor, lamp.Url());
  const QJsonDocument sent = editor->ToJsonDocument();
  device->applyEdits();
  // The unit passes the configuration on as compact JSON in one byte array without a flag, so it
  // can be compared byte for byte with what the editor wrote.
  const tBytes compact = Typed([&](sMessageWriter& w) { w.WriteUBYTEQByteArray(sent.toJson(QJsonDocument::Compact)); });
  ASSERT_TRUE(probeSees(cDeviceControlBackend::P_CONFIG, compact));
  // The check below is that something did not happen. The round trip gives a switch-off by the
  // unit the time to arrive, so that it would be seen.
  ASSERT_TRUE(nConnectedPC::RoundTrip(sUnit->Address()));
  EXPECT_EQ(last(cDeviceControlBackend::P_ACTIVE), TypedBool(true));

  // The PC's variable set reaches the client as the variable's new target.
  // The device's variables are made again as its configuration comes back from the unit:
  // the first one as it stands, once it is healthy.
  QPointer<cDeviceControlVarBackend> var;
  ASSERT_TRUE(WaitFor(
      [&] {
        // List and variable are fetched anew on each pass, as a variable found earlier may have
        // been replaced. The QPointer turns null in that case, which the condition treats as not
        // ready.
        QQmlObjectListModel<cDeviceControlVarBackend>* vars = device->deviceControlVarBackends();
        var = vars->count() > 0 ? vars->at(0) : nullptr;
        return var && var->varStatusString() == QStringLiteral("Healthy");
      },
      60000))
      << (var ? var->varStatusString().toStdString() : std::string("no variable"));
  // Makes a condition for WaitFor. The wanted value is captured as a copy, because the condition
  // is used after this call has returned and its argument is gone.
  const auto target = [&](bool value) {
    return [&probe, value] {
      const std::vector<sRecordedMessage> got = probe->Received(cDeviceControlBackend::P_VAR_BASE);
      if (got.empty()) return false;
      cVIDurMessage message = MakeMessage(0, 0, 0, cDeviceControlBackend::P_VAR_BASE, got.back().mPayload);
      sMessageReader reader(message);
      const bool named = reader.ReadQString() == QStringLiteral("Power");
      const bool boolean = reader.ReadUBYTE() == 1;
      // Reads over the current value. The record holds current and then target, so without this
      // line the next read would return the wrong one of the two.
      reader.ReadBool();
      const bool wanted = reader.ReadBool() == value;
      // The reads above run to the end whatever they find, so this is where a payload that was too
      // short or of another type is turned down.
      return named && boolean && wanted && !reader.Overran() && !reader.Mismatched();
    };
  };
  // Answers "on" from now on, so the polls agree with the value about to be set.
  lamp.Script("GET", "/power", {200, "on", 0, {}});
  EXPECT_TRUE(var->setBoolValue(true));
  ASSERT_TRUE(WaitFor(target(true)));

  // The client's set, switches and logging reach the device and the page.
  lamp.Script("GET", "/power", {200, "off", 0, {}});
  // The number of requests so far. The search below starts there, so only a PUT caused by the
  // client's set can satisfy it.
  const size_t puts = lamp.Requests().size();
  // The client sends the same form the page does: the type byte 1 and then the Boolean, without a
  // name or a status.
  send(VAR0, Typed([](sMessageWriter& w) {
         w.WriteUBYTE(1);
         w.WriteBool(false);
       }));
  ASSERT_TRUE(WaitFor([&] { return !device->deviceControlVarBackends()->at(0)->boolTarget(); }));
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<sFakeHttpRequest> requests = lamp.Requests();
    for (size_t k = puts; k < requests.size(); ++k)
      if (requests[k].mVerb == "PUT" && requests[k].mBody == "off") return true;
    return false;
  }, 60000));
  // Three switches in a row, each to a value other than the one it had. They are then checked
  // together on the page, so the order in which they arrive does not matter.
  send(cDeviceControlBackend::P_LOGGING_ACTIVE, TypedBool(false));
  send(cDeviceControlBackend::P_ACTIVE_OFFLINE, TypedBool(true));
  send(cDeviceControlBackend::P_ACTIVE, TypedBool(false));
  EXPECT_TRUE(WaitFor([&] { return !device->loggingActive() && device->isActiveOffline() && !device->isActive(); }));

  // An import carries the restore flag: the unit switches the device off for every client.
  device->setIsActive(true);
  // The probe has to see true first; only then does false after the import show that the import
  // switched the device off.
  ASSERT_TRUE(probeSees(cDeviceControlBackend::P_ACTIVE, TypedBool(true)));
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/lamp.cfg");
  ASSERT_EQ(device->exportConfig(QUrl::fromLocalFile(file)), QString());
  // The imported file holds the configuration the unit already has, so the payload alone could not
  // tell the new message from the old one. A higher count can.
  const size_t configs = probe->Received(cDeviceControlBackend::P_CONFIG).size();
  ASSERT_EQ(device->importConfig(QUrl::fromLocalFile(file)), QString());
  ASSERT_TRUE(WaitFor([&] { return probe->Received(cDeviceControlBackend::P_CONFIG).size() > configs; }));
  EXPECT_EQ(last(cDeviceControlBackend::P_CONFIG), compact);
  // Read without a further wait once the configuration is there, so this relies on the unit
  // reporting both switches no later than the configuration. The offline switch was set to true by
  // the client further up.
  EXPECT_EQ(last(cDeviceControlBackend::P_ACTIVE), TypedBool(false));
  EXPECT_EQ(last(cDeviceControlBackend::P_ACTIVE_OFFLINE), TypedBool(false));
  EXPECT_TRUE(WaitFor([&] { return !device->isActive() && !device->isActiveOffline(); }));

  device->deleteConfig();
  ASSERT_TRUE(WaitFor([&] { return !device->isConfigured(); }));
  probe.reset();
  EXPECT_TRUE(mPC->Dialogs().isEmpty()) << mPC->Dialogs().join('|').toStdString();
}


TEST_F(DevicesOnAUnit, ThePageAsAUserMeetsIt) {
  cFakeHttpDevice lamp;
  // This test leaves the variable's own path empty and puts the slash into the device's address,
  // so the fake answers on "/" and not on "/power".
  lamp.Script("GET", "/", {200, "off", 0, {}});
  lamp.Script("PUT", "/", {200, "", 0, {}});
  // The page alone, as the main window makes it once its tab is chosen.
  std::unique_ptr<nQmlHarness::cWindow> page = nQmlHarness::cWindow::Page(mPC->Shell(), QStringLiteral("devices"));
  ASSERT_TRUE(page && page->Window());
  nQmlHarness::cWindow& main = *page;
  cDeviceControlManagerBackend* manager = Ready(mPC->Connect(sUnit->Name()));
  ASSERT_NE(manager, nullptr);
  cDeviceControlManagerBackend* other = Ready(mPC->ConnectAnother(sUnit->Name()));
  ASSERT_NE(other, nullptr);
  // Start from an empty slot 1 (the other test of this unit may have left a device there).
  manager->Device(0)->deleteConfig();
  ASSERT_TRUE(WaitFor([&] { return !other->Device(0)->isConfigured(); }));

  ASSERT_TRUE(main.OpenPage(QStringLiteral("devices")));
  ASSERT_NE(main.WaitShown(QStringLiteral("devicesPage")), nullptr);
  // Item names end in the slot counted from 0: deviceEdit0 belongs to the device shown as number
  // 1.
  ASSERT_TRUE(main.ClickShown(QStringLiteral("deviceEdit0")));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("deviceModeHttp")));
  QQuickItem* name = main.WaitShown(QStringLiteral("deviceNameField"));
  ASSERT_NE(name, nullptr);
  // Setting the property stands for typing. That the text reaches the editor is shown later, when
  // the second connection receives the name.
  name->setProperty("text", QStringLiteral("Lamp"));
  main.WaitShown(QStringLiteral("deviceUrlField"))->setProperty("text", lamp.Url() + QStringLiteral("/"));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("varEdit0")));
  QQuickItem* varName = main.WaitShown(QStringLiteral("varNameField"));
  ASSERT_NE(varName, nullptr);
  varName->setProperty("text", QStringLiteral("Power"));
  // The position in the list is the type number used by the backends, so 1 is Boolean.
  main.WaitShown(QStringLiteral("varTypeChoice"))->setProperty("currentIndex", 1);
  ASSERT_TRUE(main.ClickShown(QStringLiteral("varOk")));
  // The variable dialog lies over the device dialog, so its field has to be gone before the button
  // beneath is clicked.
  ASSERT_TRUE(WaitFor([&] { return !nQmlHarness::Shown(main.Find(QStringLiteral("varNameField"))); }));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("deviceOk")));
  cDeviceControlBackend* seen = other->Device(0);
  ASSERT_TRUE(WaitFor([&] { return seen->deviceName() == QStringLiteral("Lamp"); }));
  // The name may arrive before the variables do, so the type is awaited separately.
  ASSERT_TRUE(WaitFor([&] { return seen->deviceControlVarBackends()->at(0)->isBool(); }));
  EXPECT_EQ(seen->deviceControlVarBackends()->at(0)->varName(), QStringLiteral("Power"));

  // Enabled and switched from its row: the unit takes the new target.
  ASSERT_TRUE(main.ClickShown(QStringLiteral("deviceEnabled0")));
  ASSERT_TRUE(WaitFor([&] { return seen->isActive() && manager->Device(0)->isActive(); }));
  // The first number in the name is the slot and the second the variable, both counted from 0.
  ASSERT_TRUE(main.ClickShown(QStringLiteral("deviceVarSwitch0_0")));
  ASSERT_TRUE(WaitFor([&] { return seen->deviceControlVarBackends()->at(0)->boolTarget(); }, 60000));
  // A frame is awaited so that the picture shows the switched state. More than 8 colours in it is
  // a rough sign that something was drawn at all.
  ASSERT_TRUE(main.NextFrame());
  const QImage shot = main.Save(QStringLiteral("devices_page.png"));
  EXPECT_GT(nQmlHarness::Colours(shot), 8) << "blank screenshot";

  // Cancel with edits asks first.
  ASSERT_TRUE(main.ClickShown(QStringLiteral("deviceEdit0")));
  name = main.WaitShown(QStringLiteral("deviceNameField"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->property("text").toString(), QStringLiteral("Lamp"));
  // One changed field is enough for the dialog to ask before it closes.
  name->setProperty("text", QStringLiteral("Lantern"));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("deviceCancel")));
  QObject* discard = main.Object(QStringLiteral("deviceDiscardDialog"));
  ASSERT_NE(discard, nullptr);
  ASSERT_TRUE(WaitFor([&] { return discard->property("opened").toBool(); }));
  ASSERT_TRUE(main.NextFrame());
  main.Save(QStringLiteral("devices_discard.png"));
  // Accepting the question means discarding: the dialog closes, and the name on the other
  // connection is still "Lamp", so "Lantern" was never sent.
  QMetaObject::invokeMethod(discard, "accept");
  ASSERT_TRUE(WaitFor([&] { return !main.Object(QStringLiteral("deviceDialog"))->property("visible").toBool(); }));
  EXPECT_EQ(seen->deviceName(), QStringLiteral("Lamp"));
  EXPECT_TRUE(main.NoWarnings());
}

TEST_F(DevicesOnAUnit, TheTcpDialogsTakeLoginStagesAndByteListsAsHexText) {
  // The page alone, as the main window makes it once its tab is chosen.
  std::unique_ptr<nQmlHarness::cWindow> page = nQmlHarness::cWindow::Page(mPC->Shell(), QStringLiteral("devices"));
  ASSERT_TRUE(page && page->Window());
  nQmlHarness::cWindow& main = *page;
  cDeviceControlManagerBackend* manager = Ready(mPC->Connect(sUnit->Name()));
  ASSERT_NE(manager, nullptr);
  cDeviceControlManagerBackend* other = Ready(mPC->ConnectAnother(sUnit->Name()));
  ASSERT_NE(other, nullptr);
  // The result is read on the other connection, so everything checked below has been through the
  // unit.
  cDeviceControlBackend* seen = other->Device(2);
  manager->Device(2)->deleteConfig();
  ASSERT_TRUE(WaitFor([&] { return !seen->isConfigured(); }));

  // Typed in lower case and with blanks; stored as the document writes byte lists.
  ASSERT_TRUE(main.OpenPage(QStringLiteral("devices")));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("deviceEdit2")));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("deviceModeTcp")));
  // The rows are applied from top to bottom, and WaitShown() has to find each item on the page
  // before it is set. The login type comes before the stage fields, which belong to it.
  const struct {
    const char* name;
    const char* property;
    QVariant value;
  } DEVICE_FIELDS[] = {{"deviceNameField", "text", QStringLiteral("Amp")},
                       {"deviceTcpAddressField", "text", QStringLiteral("127.0.0.1")},
                       {"deviceTcpPortField", "text", QStringLiteral("4352")},
                       {"deviceHandshakeType", "currentIndex", 1},
                       {"deviceStageRequest0", "text", QStringLiteral("4c 4f 47 0d")},
                       {"deviceStageMatch0", "text", QStringLiteral("^OK")}};
  for (const auto& field : DEVICE_FIELDS) {
    QQuickItem* item = main.WaitShown(QString::fromLatin1(field.name));
    ASSERT_NE(item, nullptr) << field.name;
    item->setProperty(field.property, field.value);
  }
  // Only stage 0 is filled in, but the dialog offers the fields up to stage 3.
  EXPECT_NE(main.WaitShown(QStringLiteral("deviceStageRequest3")), nullptr);
  ASSERT_TRUE(main.ClickShown(QStringLiteral("varEdit0")));
  // One byte list is typed with blanks and the other in lower case with commas; both have to come
  // out as upper-case hex with commas.
  const struct {
    const char* name;
    const char* property;
    QVariant value;
  } VAR_FIELDS[] = {{"varNameField", "text", QStringLiteral("Mute")},
                    {"varTypeChoice", "currentIndex", 1},
                    {"varTcpGetField", "text", QStringLiteral("4D 3F 0D")},
                    {"varTcpSetTrueField", "text", QStringLiteral("4d,31,0d")}};
  for (const auto& field : VAR_FIELDS) {
    QQuickItem* item = main.WaitShown(QString::fromLatin1(field.name));
    ASSERT_NE(item, nullptr) << field.name;
    item->setProperty(field.property, field.value);
  }
  ASSERT_TRUE(main.NextFrame());
  main.Save(QStringLiteral("devices_tcp_variable.png"));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("varOk")));
  // The dialog is asked for its own visible property here, and the next button is clicked only
  // after it has closed.
  ASSERT_TRUE(WaitFor([&] { return !main.Object(QStringLiteral("varDialog"))->property("visible").toBool(); }));
  ASSERT_TRUE(main.NextFrame());
  main.Save(QStringLiteral("devices_tcp_dialog.png"));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("deviceOk")));
  ASSERT_TRUE(WaitFor([&] { return !main.Object(QStringLiteral("deviceDialog"))->property("visible").toBool(); }));

  ASSERT_TRUE(WaitFor([&] {
    // No document was taken from the editor in this test, so the two connections are compared with
    // each other before the contents are looked at.
    return seen->deviceName() == QStringLiteral("Amp") && manager->Device(2)->CurrentConfig() == seen->CurrentConfig();
  }));
  const QJsonObject config = seen->CurrentConfig().object()["deviceConfig"].toObject();
  EXPECT_EQ(config["tcpHandshakeType"].toString(), QStringLiteral("SimpleSequence"));
  EXPECT_EQ(config["tcpPort"].toInt(), 4352);
  // The stages left empty do not appear, so the array has a single entry.
  EXPECT_EQ(config["tcpHandshakeStages"].toArray(),
            (QJsonArray{QJsonObject{{"request", "4C,4F,47,0D"}, {"responseOK", "^OK"}}}));
  const QJsonObject mute = Variables(seen->CurrentConfig(), 0);
  EXPECT_EQ(mute["name"].toString(), QStringLiteral("Mute"));
  EXPECT_EQ(mute["tcpGet"].toString(), QStringLiteral("4D,3F,0D"));
  EXPECT_EQ(mute["tcpSetTrue"].toString(), QStringLiteral("4D,31,0D"));
  // A byte list that was never filled in reads as empty text, as would a key that is not there.
  EXPECT_EQ(mute["tcpSetFalse"].toString(), QString());

  // Opened again, the fields show what the unit holds.
  ASSERT_TRUE(main.ClickShown(QStringLiteral("deviceEdit2")));
  QQuickItem* stage = main.WaitShown(QStringLiteral("deviceStageRequest0"));
  ASSERT_NE(stage, nullptr);
  // Typed as "4c 4f 47 0d", shown as "4C,4F,47,0D": the field is filled from the stored
  // configuration and not from the text typed earlier.
  EXPECT_EQ(stage->property("text").toString(), QStringLiteral("4C,4F,47,0D"));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("varEdit0")));
  QQuickItem* get = main.WaitShown(QStringLiteral("varTcpGetField"));
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get->property("text").toString(), QStringLiteral("4D,3F,0D"));
  // Closed without its OK button, so the variable is not written back and the device dialog has no
  // edits to ask about.
  QMetaObject::invokeMethod(main.Object(QStringLiteral("varDialog")), "close");
  ASSERT_TRUE(WaitFor([&] { return !main.Object(QStringLiteral("varDialog"))->property("visible").toBool(); }));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("deviceCancel")));  // nothing changed: closes at once
  ASSERT_TRUE(WaitFor([&] { return !main.Object(QStringLiteral("deviceDialog"))->property("visible").toBool(); }));

  // Slot 3 is emptied again, as the unit goes on to serve the other tests of this fixture.
  manager->Device(2)->deleteConfig();
  ASSERT_TRUE(WaitFor([&] { return !seen->isConfigured(); }));
  EXPECT_TRUE(main.NoWarnings());
}
