// Widgets bound to parameters of a real 32-channel unit program on this test's own
// loopback address: a rotary, a fader, a switch and a combo box in one window on the
// display, a VIDur client of the unit that sees every change and moves the widgets, and a
// second PC's drivers on the same parameters.
#include <gtest/gtest.h>

#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QScreen>
#include <QWindow>
#include <cstdio>
#include <QTest>
#include <memory>
#include <mutex>
#include <vector>

#include "ComboBoxWidget.h"
#include "ContinuousController.h"
#include "FaderWidget.h"
#include "QtContinuousControllerDriver.h"
#include "QtSwitchDrivers.h"
#include "RotaryWidget.h"
#include "Support/ConnectedPC.h"
#include "Support/RecordingObject.h"
#include "Support/TestAddresses.h"
#include "SwitchWidget.h"
#include "SwitchWidgetDrivers.h"
#include "BasicSwitchImageFactory.h"
#include "FontManager.h"
#include "UserControlDrivers.h"
#include "VXCCFormat.h"

namespace {

// The PC's network side (nConnectedPC::cPCNetwork) is the window-test program's global
// environment, registered with its quick-window tests.

using nConnectedPC::WaitFor;

const char* const ATTENUATOR = "Digital Attenuator Input Channel 01";
const char* const SOURCE_SELECT = "Source Select Controller 01";

tBytes Word(int value) { return tBytes{UBYTE(value >> 8), UBYTE(value)}; }
int WordOf(const tBytes& bytes) { return bytes.size() < 2 ? -1 : (bytes[0] << 8) | bytes[1]; }

// A VIDur client in this process linked both ways to parameters of one unit object: it
// records what the unit sends it, by the unit's ids, and sets those parameters itself.
class cObjectClient : public cNetObject {
 public:
  cObjectClient(const char* name, const QString& objectPath, const std::vector<VX_NET_DATA_SCALE>& unitIds)
      : cNetObject(name, VX_NET_DATA_SCALE(unitIds.size())), mUnitIds(unitIds) {
    const QByteArray path = objectPath.toLatin1();
    for (size_t k = 0; k < unitIds.size(); ++k)
      QueueControlLink(path.constData(), unitIds[k], GetName(), VX_NET_DATA_SCALE(4096 + k), false, true, true);
  }
  ~cObjectClient() override {
    cSyscallLocker lock;
    Unregister();
  }
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod >= 4096 && message.mMethod < 4096 + mUnitIds.size()) {
      sRecordedMessage recorded = sRecordedMessage::From(message);
      recorded.mMethod = mUnitIds[message.mMethod - 4096];
      std::lock_guard<std::mutex> lock(mMutex);
      mMessages.push_back(recorded);
      return;
    }
    cNetObject::EntrypointMessage(message);
  }
  // The last payload the unit sent to its parameter unitId (empty when none).
  tBytes Last(VX_NET_DATA_SCALE unitId) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto it = mMessages.rbegin(); it != mMessages.rend(); ++it)
      if (it->mMethod == unitId) return it->mPayload;
    return {};
  }
  void Send(VX_NET_DATA_SCALE unitId, const tBytes& payload) {
    size_t k = 0;
    while (k < mUnitIds.size() && mUnitIds[k] != unitId) ++k;
    ASSERT_LT(k, mUnitIds.size());
    cSyscallLocker lock;
    mInformMessage.mConnectionId = LOCAL_CONNECTION_ID;
    mInformMessage.mSource = mHandle;
    mInformMessage.mMethod = VX_NET_DATA_SCALE(4096 + k);
    mInformMessage.SetLength(VX_NET_DATA_SCALE(payload.size()));
    for (size_t i = 0; i < payload.size(); ++i) mInformMessage.SetDataBufferUBYTE(payload[i], VX_NET_DATA_SCALE(i));
    InformOtherObjects(mInformMessage);
  }

 private:
  std::vector<VX_NET_DATA_SCALE> mUnitIds;
  std::mutex mMutex;
  std::vector<sRecordedMessage> mMessages;
};

// Hears one parameter of a local net object, on the syscall thread.
class cListener : public cNetObject {
 public:
  cListener(const char* name, cNetObject* source, VX_NET_DATA_SCALE parameter) : cNetObject(name, 1) {
    source->AddObjectToInformList(LOCAL_CONNECTION_ID, GetHandle(), 4096, parameter, 0, 0, false);
  }
  ~cListener() override {
    cSyscallLocker lock;
    Unregister();
  }
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod != 4096) return cNetObject::EntrypointMessage(message);
    std::lock_guard<std::mutex> lock(mMutex);
    mHeard.push_back(sRecordedMessage::From(message).mPayload);
  }
  std::vector<tBytes> Heard() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mHeard;
  }

 private:
  std::mutex mMutex;
  std::vector<tBytes> mHeard;
};

// A net object of the test, made under the registry lock as the running syscall thread asks.
template <class tObject, class... tArgs>
std::unique_ptr<tObject> Make(tArgs&&... args) {
  cSyscallLocker lock;
  return std::make_unique<tObject>(std::forward<tArgs>(args)...);
}

// What the display shows of the window, saved to be looked at.
void Save(QWidget& window, const char* name) {
  const QString folder = qEnvironmentVariable("ZMX_SCREEN_FOLDER");
  const QString file =
      (folder.isEmpty() ? QDir::tempPath() : folder) + QStringLiteral("/widget_drivers_%1.png").arg(name);
  const QImage shot = window.windowHandle()->screen()->grabWindow(window.winId()).toImage();
  EXPECT_TRUE(shot.save(file));
  std::printf("screenshot: %s\n", qPrintable(file));
}

TEST(WidgetDriversOnAUnit, WidgetsClientAndSecondPCFollowEachOther) {
  cFontManager::Init(1.0f);
  cBasicSwitchImageFactory basic;
  cSwitchImageFactoryInterface* previous = gSwitchImageFactory;
  gSwitchImageFactory = &basic;

  nConnectedPC::cSimulatedUnit unit(nConnectedPC::ZMX_32, nTestAddresses::UniqueName(QStringLiteral("W")), 23);
  ASSERT_TRUE(unit.WaitBooted());
  {
    nConnectedPC::cPCSession pc;
    ASSERT_NE(pc.Connect(unit.Name()), nullptr) << qPrintable(pc.Dialogs().join('\n'));
    const QString host = unit.Address();
    const QByteArray attenuator = (host + "/" + ATTENUATOR).toLatin1();
    const QByteArray source = (host + "/" + SOURCE_SELECT).toLatin1();

    QWidget window;
    window.resize(520, 320);
    auto* layout = new QHBoxLayout(&window);
    auto* rotary = new cRotaryWidget(0);
    rotary->setFixedSize(80, 80);
    auto* fader = new cFaderWidget(0);
    fader->setFixedSize(40, 260);
    auto* polarity = new cSwitchWidget();
    polarity->setFixedSize(80, 40);
    auto* combo = new cComboBoxWidget();
    for (int k = 0; k < 4; ++k) combo->addItem(QStringLiteral("Source %1").arg(k + 1));
    for (QWidget* w : std::vector<QWidget*>{rotary, fader, polarity, combo}) layout->addWidget(w);

    cVXCCFormat gain(cVXCCFormat::GAIN_OFFSET_DB, cVXCCFormat::ONE_DECIMAL_PLACE, false);
    auto* rotaryDriver = new cUserControlDriverWrapper(&gain, rotary, "Rotary Gain", 0x6800, 0x9800, false, nullptr,
                                                       CC, 0, 0, 0);
    auto* faderDriver = new cUserControlDriverWrapper(&gain, fader, "Fader Gain", 0x6800, 0x9800, false, nullptr,
                                                      CC_DELTA, 0, 0, 0);
    cSwitchControlDriverWrapper polarityDriver(polarity, "Polarity Switch");
    auto* comboDriver = new cComboBoxSwitchDriverQObject(combo, "Source Combo", nullptr);
    rotaryDriver->Link(attenuator.constData(), 4096, 0, true);
    faderDriver->Link(attenuator.constData(), 4096, 0, true);
    polarityDriver.GetDriver()->Link(attenuator.constData(), 4097, false, true, true);
    comboDriver->Link(source.constData(), 4160, false, true, true);
    auto clientObject = Make<cObjectClient>("Widget Test Client", host + "/" + ATTENUATOR,
                                            std::vector<VX_NET_DATA_SCALE>{4096, 4097});
    auto sourceObject = Make<cObjectClient>("Widget Test Source Client", host + "/" + SOURCE_SELECT,
                                            std::vector<VX_NET_DATA_SCALE>{4160, 4096});
    auto touchedObject = Make<cListener>("Rotary Touch Listener", rotaryDriver->GetNetObject(), 4097);
    cObjectClient& client = *clientObject;
    cObjectClient& sourceClient = *sourceObject;
    cListener& touched = *touchedObject;

    // A second PC's drivers on the same parameters.
    cQtSignalSlotContinuousControllerDriver otherGain("Second PC Gain", 0x6800, 0x9800);
    otherGain.Link(attenuator.constData(), 4096, false, true);
    cQtIntegerSwitchDriver otherSource("Second PC Source");
    otherSource.Link(source.constData(), 4160, false, true, true);
    ASSERT_TRUE(nConnectedPC::LinksDone());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The rotary dragged: the value and the touched flag at both ends of the drag.
    const QPoint centre(40, 40);
    ASSERT_TRUE(WaitFor([&] { return client.Last(4096).size() == 2; })) << "the client's first value";
    const int before = cUserControlSteps::PositionToInt(rotary->GetPosition(), 0x6800, 0x9800, false);
    QTest::mousePress(rotary, Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_TRUE(WaitFor([&] { return touched.Heard() == std::vector<tBytes>{{1}}; }));
    QTest::mouseEvent(QTest::MouseMove, rotary, Qt::NoButton, Qt::NoModifier, centre + QPoint(27, 0));
    QTest::mouseRelease(rotary, Qt::LeftButton, Qt::NoModifier, centre + QPoint(27, 0));
    const int dragged = cUserControlSteps::PositionToInt(rotary->GetPosition(), 0x6800, 0x9800, false);
    ASSERT_NE(dragged, before) << "the drag moved the rotary";
    ASSERT_TRUE(WaitFor([&] { return WordOf(client.Last(4096)) == dragged; }));
    ASSERT_TRUE(WaitFor([&] { return touched.Heard() == (std::vector<tBytes>{{1}, {0}}); }));
    EXPECT_TRUE(WaitFor([&] { return otherGain.networkValue() == dragged; }));
    EXPECT_TRUE(WaitFor([&] { return cUserControlSteps::PositionToInt(fader->GetPosition(), 0x6800, 0x9800,
                                                                      false) == dragged; }));
    Save(window, "dragged");

    // Typed text in the gain's units reaches the unit and moves the rotary.
    UWORD three = 0;
    ASSERT_TRUE(gain.ParseValue(QStringLiteral("3"), three, 1.0));
    rotaryDriver->GetInterpreter()->TextInputReceived(QStringLiteral("3"));
    ASSERT_TRUE(WaitFor([&] { return WordOf(client.Last(4096)) == three; }));
    EXPECT_FLOAT_EQ(rotary->GetPosition(), float(three - 0x6800) / 0x3000);

    // The client's change moves both widgets and the value text.
    QString text;
    QObject::connect(rotaryDriver->GetInterpreter(), &cValueInterpreterQObject::ValueTextChanged,
                     [&](const QString& t) { text = t; });
    client.Send(4096, Word(0x7000));
    ASSERT_TRUE(WaitFor([&] {
      return cUserControlSteps::PositionToInt(rotary->GetPosition(), 0x6800, 0x9800, false) == 0x7000 &&
             cUserControlSteps::PositionToInt(fader->GetPosition(), 0x6800, 0x9800, false) == 0x7000;
    }));
    EXPECT_TRUE(WaitFor([&] { return text == gain.interpretValue(0x7000); })) << qPrintable(text);

    // Deltas to the fader's net object: the fader moves by the curve, the unit follows.
    {
      cSyscallLocker lock;
      cVIDurMessage message(2);
      message.SetDataBufferUBYTE(0, 0);
      message.SetDataBufferUBYTE(10, 1);
      message.mConnectionId = LOCAL_CONNECTION_ID;
      message.mDestination = faderDriver->GetNetObject()->GetHandle();
      message.mSource = client.GetHandle();
      message.mMethod = 4100;
      SyscallSendMessage(message);
    }
    const int afterDelta = 0x7000 + int(0.04 * 0x3000 + 0.5);
    ASSERT_TRUE(WaitFor([&] { return WordOf(client.Last(4096)) == afterDelta; }));
    EXPECT_TRUE(WaitFor([&] {
      return cUserControlSteps::PositionToInt(rotary->GetPosition(), 0x6800, 0x9800, false) == afterDelta;
    }));

    // The polarity switch follows clicks and the client.
    QTest::mouseClick(polarity, Qt::LeftButton, Qt::NoModifier, QPoint(40, 20));
    ASSERT_TRUE(WaitFor([&] { return client.Last(4097) == tBytes{1}; }));
    client.Send(4097, tBytes{0});
    ASSERT_TRUE(WaitFor([&] { return polarity->GetCurrentState() == 0; }));

    // The combo box sends the picked entry and follows the client; the selector has four
    // sources (inputs 1 to 4).
    tBytes sources(20 * 4, 0);
    for (int k = 0; k < 4; ++k) {
      sources[size_t(4 * k)] = 1;
      sources[size_t(4 * k + 3)] = UBYTE(k);
    }
    sourceClient.Send(4096, sources);
    ASSERT_TRUE(nConnectedPC::RoundTrip(host)) << "the unit has taken the sources";
    combo->setCurrentIndex(2);
    ASSERT_TRUE(WaitFor([&] { return sourceClient.Last(4160) == tBytes{2}; }));
    EXPECT_TRUE(WaitFor([&] { return otherSource.value() == 2; }));
    sourceClient.Send(4160, tBytes{3});
    ASSERT_TRUE(WaitFor([&] { return combo->currentIndex() == 3; }));
    Save(window, "followed");

    delete rotaryDriver;
    delete faderDriver;
    delete comboDriver;
  }
  cSwitchImageFactory::DeleteInstance();
  gSwitchImageFactory = previous;
}

}  // namespace
