// A zone's source selector: the unit's values applied to the tables and the list of
// sources, every edit sent to the unit's selector byte for byte, slot and length checks,
// and the adapting drivers QML binds to.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <functional>
#include <string>

#include "SourceSelectorBackend.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

namespace {

typedef cSourceSelectorBackend S;

// Builds the payload of M_SOURCES: four bytes per slot, holding the in-use flag, the type and the
// channel with its high byte first. For example {1, 2, 300} becomes 1, 2, 1, 44, since 300 is 256
// + 44. Slots not listed stay zero and so count as unused. The caller must not pass more entries
// than SOURCES_BYTES has room for, as the writes are not checked.
tBytes SourcesPayload(std::initializer_list<std::array<int, 3>> entries) {
  tBytes bytes(S::SOURCES_BYTES, 0);
  size_t at = 0;
  for (const auto& e : entries) {
    bytes[at] = UBYTE(e[0]);
    bytes[at + 1] = UBYTE(e[1]);
    bytes[at + 2] = UBYTE(e[2] >> 8);
    bytes[at + 3] = UBYTE(e[2]);
    at += 4;
  }
  return bytes;
}
// A name as it travels: the text, then zeros up to the full field. The text must fit in
// NAME_FIELD_BYTES, because the copy does not cut it.
tBytes NameField(const std::string& text) {
  tBytes bytes(S::NAME_FIELD_BYTES, 0);
  std::copy(text.begin(), text.end(), bytes.begin());
  return bytes;
}
// Adds up the first byte of each four-byte entry. As that flag is 0 or 1, the sum is the number of
// sources in use.
int InUse(const tBytes& sources) {
  int n = 0;
  for (size_t i = 0; i < sources.size(); i += 4) n += sources[i];
  return n;
}

// Runs one selector that names no unit object to link to. Tests play the unit by sending messages
// with FromUnit, and read what the selector sends through the router's probe.
class SourceSelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      cSyscallLocker lock;
      mSelector = new S(nullptr, nullptr, 0, "U1-SV Source Select Ctlr 01", nullptr);
    }
    // The probe listens to every parameter, so an empty Sent() means that nothing at all went out,
    // not just nothing on the parameter under test.
    for (VX_NET_DATA_SCALE p = 0; p < S::NUMBER_OF_PARAMETERS; ++p) mRouter.Subscribe(mSelector, PARAMETER_BASE + p);
  }
  void TearDown() override {
    delete mSelector;
    // No event loop runs between tests, so objects waiting for deleteLater are destroyed here and
    // do not live on into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Acts as the unit sending one value. Posted events are processed before returning, so a test
  // can check items and signals straight away.
  void FromUnit(VX_NET_DATA_SCALE method, const tBytes& payload) {
    mRouter.Send(mSelector, method, payload);
    QCoreApplication::processEvents();
  }
  // Everything the unit's side heard since the mark, in order.
  std::vector<sRecordedMessage> Sent() {
    // Drained first, so that an edit made just before the call is already in the probe's list when
    // it is read.
    Drain();
    return mRouter.Probe()->ReceivedSince(mMark);
  }
  // Starts a new count of sent messages. Reading does not move the mark, so a second Sent()
  // returns the earlier messages again; tests use this to show that a repeated edit added nothing.
  void Mark() {
    Drain();
    mMark = mRouter.Probe()->ReceivedCount();
  }
  std::vector<sRecordedMessage> SentWith(VX_NET_DATA_SCALE method) { return WithMethod(Sent(), method); }
  cSourceSelectorSourceBackend* Item(int row) { return mSelector->sourcesList()->at(row); }
  // Three sources: "In 1" (input 0), "Group 4" (group 3), "Preset 9" (preset 8).
  void ThreeSources() {
    // These calls are edits and send messages of their own, so a test that counts messages calls
    // Mark() afterwards. Slots 1 and 2 get on levels of their own, which makes it visible whether
    // a level travels with its source.
    mSelector->AppendSource(S::SOURCE_INPUT_CHANNEL, 0, "In 1", 1);
    mSelector->AppendSource(S::SOURCE_CONTROL_GROUP, 3, "Group 4", 2);
    mSelector->AppendSource(S::SOURCE_PRESET, 8, "Preset 9", 3);
    mSelector->setSourceOnLevel(1, 0x7000);
    mSelector->setSourceOnLevel(2, 0x7800);
  }

  cTestRouter mRouter;
  S* mSelector = nullptr;
  size_t mMark = 0;
};

// Name, level and colour for slot 1 arrive before any source exists. They must wait in the slot
// tables and show up in the item once the list of sources creates it.
TEST_F(SourceSelectorTest, SourcesFromTheUnitStopAtTheFirstUnusedEntry) {
  FromUnit(S::M_NAME_BASE + 1, NameField("Lectern"));
  FromUnit(S::M_LEVEL_BASE + 1, Word(0x7400));
  FromUnit(S::M_COLOUR_BASE + 1, Byte(5));
  QSignalSpy names(mSelector, &S::fullSourcesNamesChanged);
  // Slots 0 and 1 are in use, slot 2 is not, and slot 3 is again. Counting stops at slot 2, giving
  // two sources. Channel 300 needs both channel bytes, so a lost high byte would read as 44.
  FromUnit(S::M_SOURCES, SourcesPayload({{1, 0, 4}, {1, 2, 300}, {0, 0, 0}, {1, 1, 7}}));
  ASSERT_EQ(mSelector->Count(), 2) << "the in-use entry after the first unused one is ignored";
  ASSERT_EQ(mSelector->sourcesList()->count(), 2);
  EXPECT_EQ(Item(1)->name(), "Lectern");
  EXPECT_EQ(Item(1)->onLevel(), 0x7400);
  EXPECT_EQ(Item(1)->colourIndex(), 5);
  EXPECT_EQ(Item(1)->channelType(), S::SOURCE_PRESET);
  EXPECT_EQ(Item(1)->channel(), 300);
  EXPECT_EQ(Item(0)->channel(), 4);
  EXPECT_EQ(names.count(), 1);

  FromUnit(S::M_SOURCES, SourcesPayload({{0, 0, 4}, {1, 2, 300}}));
  EXPECT_EQ(mSelector->Count(), 0);
  EXPECT_EQ(mSelector->sourcesList()->count(), 0) << "a first unused entry empties the list";
  EXPECT_EQ(mSelector->SlotName(1), "Lectern") << "the slot tables keep their contents";
  // No mark was set, so this covers every message of the test. Echoing received values would send
  // the unit its own data back.
  EXPECT_TRUE(Sent().empty()) << "values from the unit are not sent back";
}

TEST_F(SourceSelectorTest, ReceivedValuesReachTheItemsAndAreLengthChecked) {
  // Two sources are needed first, because the spies attach to the item in row 1.
  FromUnit(S::M_SOURCES, SourcesPayload({{1, 0, 0}, {1, 0, 1}}));
  QSignalSpy level(Item(1), &cSourceSelectorSourceBackend::onLevelChanged);
  QSignalSpy levelDriver(Item(1)->onLevelDriver(), &cAdaptingCCDriver::networkValueChanged);
  QSignalSpy fadeDriver(mSelector->onFadeTimeDriver(), &cAdaptingCCDriver::networkValueChanged);
  QSignalSpy current(mSelector, &S::currentSourceChanged);

  FromUnit(S::M_LEVEL_BASE + 1, Word(0x7C00));
  EXPECT_EQ(Item(1)->onLevelDriver()->networkValue(), 0x7C00);
  EXPECT_EQ(level.count(), 1);
  EXPECT_EQ(levelDriver.count(), 1) << "a change from the unit reaches QML through the driver";
  FromUnit(S::M_ON_FADE_TIME, Word(250));
  EXPECT_EQ(mSelector->onFadeTime(), 250);
  EXPECT_EQ(mSelector->onFadeTimeDriver()->property("valueUWORD").toInt(), 250);
  EXPECT_EQ(fadeDriver.count(), 1);
  FromUnit(S::M_OFF_FADE_TIME, Word(40));
  EXPECT_EQ(mSelector->offFadeTime(), 40);
  // There are only two sources here, yet 17 is kept. The limit against the count applies to
  // setCurrentSource, not to values from the unit.
  FromUnit(S::M_CURRENT_SOURCE, Byte(17));
  EXPECT_EQ(mSelector->currentSource(), 17) << "the current source is taken as it comes";
  // A name ends at its NUL or at the payload's end, and is UTF-8.
  FromUnit(S::M_NAME_BASE, Bytes(std::string("Caf\xC3\xA9\0junk", 9)));
  // The payload was built with an explicit length, so it does carry bytes after the NUL; they must
  // not appear in the name.
  EXPECT_EQ(Item(0)->name(), QString::fromUtf8("Caf\xC3\xA9"));
  // Slot 19 is the last one and has no source, but its table entry is filled all the same. The
  // payload is shorter than a full name field, which names are allowed to be.
  FromUnit(S::M_NAME_BASE + 19, Bytes(std::string("Unterminated")));
  EXPECT_EQ(mSelector->SlotName(19), "Unterminated");
  FromUnit(S::M_NUMBER_OF_SOURCES, Byte(9));  // the base's, changes nothing here
  EXPECT_EQ(mSelector->Count(), 2);

  // Each payload is too short for its parameter, either empty or one byte less than needed. The
  // bytes that are there differ from the current values, so a partial read would show in the
  // checks below.
  const struct {
    VX_NET_DATA_SCALE method;
    tBytes payload;
  } shortMessages[] = {
      {S::M_SOURCES, tBytes(S::SOURCES_BYTES - 1, 1)},
      {S::M_LEVEL_BASE + 1, Byte(0x60)},
      {S::M_COLOUR_BASE + 1, {}},
      {S::M_ON_FADE_TIME, Byte(1)},
      {S::M_OFF_FADE_TIME, {}},
      {S::M_CURRENT_SOURCE, {}},
  };
  cTraceCapture trace;
  for (const auto& m : shortMessages) FromUnit(m.method, m.payload);
  // Each refused message leaves exactly one trace line, so the number of lines equals the number
  // of table rows.
  EXPECT_EQ(trace.Count("short"), int(std::size(shortMessages)));
  EXPECT_EQ(mSelector->Count(), 2);
  EXPECT_EQ(Item(1)->onLevel(), 0x7C00);
  EXPECT_EQ(mSelector->onFadeTime(), 250);
  EXPECT_EQ(mSelector->offFadeTime(), 40);
  EXPECT_EQ(mSelector->currentSource(), 17);
  // Only the full message with 17 raised the signal; the empty one raised none.
  EXPECT_EQ(current.count(), 1);
}

// Checks edits made on the selector against the exact payload, and that edits which change nothing
// stay silent.
TEST_F(SourceSelectorTest, EditsAreSentAsTheUnitReadsThem) {
  ThreeSources();
  Mark();
  // Slot 1 was control group 3. Channel 0xFFFF makes the item report its channel as off, while the
  // type still says input channel.
  mSelector->setSourceChannel(1, S::SOURCE_INPUT_CHANNEL, 0xFFFF);
  auto sources = SentWith(S::M_SOURCES);
  ASSERT_EQ(sources.size(), 1u);
  // One changed slot sends the whole table, so the entries for slots 0 and 2 have to be repeated
  // unchanged.
  EXPECT_EQ(sources[0].mPayload, SourcesPayload({{1, 0, 0}, {1, 0, 0xFFFF}, {1, 2, 8}}));
  EXPECT_TRUE(Item(1)->channelOff());
  EXPECT_TRUE(Item(1)->isInputChannel());
  mSelector->setSourceChannel(1, S::SOURCE_INPUT_CHANNEL, 0xFFFF);
  EXPECT_EQ(SentWith(S::M_SOURCES).size(), 1u) << "an equal channel sends nothing";

  Mark();
  // With three sources the valid slots are 0 to 2, so of these three calls only the first may
  // send.
  mSelector->setCurrentSource(2);
  mSelector->setCurrentSource(-1);
  mSelector->setCurrentSource(3);
  auto current = SentWith(S::M_CURRENT_SOURCE);
  ASSERT_EQ(current.size(), 1u) << "-1 and a slot at or above the count change nothing";
  EXPECT_EQ(current[0].mPayload, Byte(2));
  EXPECT_EQ(mSelector->currentSource(), 2);

  Mark();
  mSelector->setSourceOnLevel(0, 0x8400);
  mSelector->setSourceColourIndex(0, 9);
  mSelector->setSourceName(0, "Desk");
  mSelector->setOffFadeTime(120);
  // Four edits give four messages in the order they were made. They all concern slot 0, so the
  // slot parameters are the base numbers themselves.
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].mMethod, S::M_LEVEL_BASE);
  EXPECT_EQ(sent[0].mPayload, Word(0x8400));
  EXPECT_EQ(Item(0)->onLevel(), 0x8400) << "an on level set on the selector reaches the item";
  EXPECT_EQ(sent[1].mMethod, S::M_COLOUR_BASE);
  EXPECT_EQ(sent[1].mPayload, Byte(9));
  EXPECT_EQ(sent[2].mMethod, S::M_NAME_BASE);
  EXPECT_EQ(sent[2].mPayload, NameField("Desk"));
  EXPECT_EQ(sent[3].mMethod, S::M_OFF_FADE_TIME);
  EXPECT_EQ(sent[3].mPayload, Word(120));
}

// The two ways of editing differ. A name or colour set on the selector goes to the slot table but
// leaves the item's own copy alone, while setting it on the item updates item, table and unit. On
// levels are different: setting one on the selector reaches the item as well.
TEST_F(SourceSelectorTest, NamesAndColoursThroughTheSelectorLeaveTheItemThroughTheItemChangeBoth) {
  ThreeSources();
  QSignalSpy itemName(Item(0), &cSourceSelectorSourceBackend::nameChanged);
  mSelector->setSourceName(0, "Other");
  mSelector->setSourceColourIndex(0, 7);
  EXPECT_EQ(Item(0)->name(), "In 1");
  EXPECT_EQ(Item(0)->colourIndex(), 1);
  EXPECT_EQ(itemName.count(), 0);

  Mark();
  // The text has 20 characters and the first 16 are kept. Item, slot table and sent field must
  // agree on the shortened name, or the screen would show something other than the unit.
  Item(0)->setName("A name of twenty chr");
  EXPECT_EQ(Item(0)->name(), "A name of twenty") << "cut to 16 characters";
  EXPECT_EQ(mSelector->SlotName(0), "A name of twenty");
  Item(0)->setColourIndex(11);
  EXPECT_EQ(mSelector->SlotColour(0), 11);
  EXPECT_EQ(itemName.count(), 1);
  auto names = SentWith(S::M_NAME_BASE);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].mPayload, NameField("A name of twenty"));
  EXPECT_EQ(SentWith(S::M_COLOUR_BASE).size(), 1u);
}

// Slot 20 is the first past the end of the tables and -1 lies before the start. Four setters with
// two bad slots each give the eight refusals counted below.
TEST_F(SourceSelectorTest, SlotsOutsideTheTablesAreRefused) {
  ThreeSources();
  const std::function<void(int)> setters[] = {
      [this](int w) { mSelector->setSourceName(w, "X"); },
      [this](int w) { mSelector->setSourceColourIndex(w, 4); },
      [this](int w) { mSelector->setSourceOnLevel(w, 0x7000); },
      [this](int w) { mSelector->setSourceChannel(w, S::SOURCE_PRESET, 5); },
  };
  cTraceCapture trace;
  Mark();
  for (const auto& set : setters) {
    set(20);
    set(-1);
  }
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(trace.Count("refused"), 8);
  EXPECT_EQ(mSelector->Count(), 3);
}

// Tries one source more than there are slots. The extra one must neither overwrite a slot nor send
// anything, so the sources message goes out 20 times for 21 calls.
TEST_F(SourceSelectorTest, ATwentyFirstSourceIsNotAdded) {
  for (int i = 0; i < S::SLOTS + 1; ++i) mSelector->AppendSource(S::SOURCE_INPUT_CHANNEL, i, QString("In %1").arg(i), 0);
  EXPECT_EQ(mSelector->Count(), S::SLOTS);
  EXPECT_EQ(mSelector->sourcesList()->count(), S::SLOTS);
  const auto sources = SentWith(S::M_SOURCES);
  ASSERT_FALSE(sources.empty());
  EXPECT_EQ(InUse(sources.back().mPayload), S::SLOTS);
  EXPECT_EQ(sources.size(), size_t(S::SLOTS)) << "one full send per source added";
  EXPECT_EQ(Item(19)->onLevel(), S::DEFAULT_ON_LEVEL);
}

TEST_F(SourceSelectorTest, MovingExchangesNeighboursAndSendsEverything) {
  ThreeSources();
  Mark();
  // The first row has no neighbour above and the last of three has none below; 3 and -1 are not
  // rows at all.
  mSelector->moveSourceUp(0);
  mSelector->moveSourceDown(2);
  mSelector->moveSourceUp(3);
  mSelector->moveSourceDown(-1);
  EXPECT_TRUE(Sent().empty()) << "moves past either end change nothing";

  // The pointer is kept to show that the item object itself changes place. Rewriting the contents
  // of two fixed items would give the same names but fail the comparison.
  cSourceSelectorSourceBackend* group = Item(1);
  mSelector->moveSourceDown(1);
  EXPECT_EQ(Item(2), group) << "the row moves with its slot";
  EXPECT_EQ(group->Index(), 2);
  EXPECT_EQ(Item(1)->Index(), 1);
  EXPECT_EQ(mSelector->SlotName(2), "Group 4");
  EXPECT_EQ(mSelector->SlotName(1), "Preset 9");
  EXPECT_EQ(mSelector->SlotOnLevel(1), 0x7800);
  // One full send: sources, 20 names, 20 colours, 20 levels, in that order.
  const auto sent = Sent();
  // One sources message and three groups of 20 make 61. Names start at index 1, colours at 21 and
  // levels at 41.
  ASSERT_EQ(sent.size(), 61u);
  EXPECT_EQ(sent[0].mPayload, SourcesPayload({{1, 0, 0}, {1, 2, 8}, {1, 1, 3}}));
  for (int n = 0; n < S::SLOTS; ++n) {
    EXPECT_EQ(sent[size_t(1 + n)].mMethod, S::M_NAME_BASE + VX_NET_DATA_SCALE(n));
    EXPECT_EQ(sent[size_t(21 + n)].mMethod, S::M_COLOUR_BASE + VX_NET_DATA_SCALE(n));
    EXPECT_EQ(sent[size_t(41 + n)].mMethod, S::M_LEVEL_BASE + VX_NET_DATA_SCALE(n));
  }
  // Index 2 is the name of slot 1, now the preset. Index 43 below is 41 + 2, the level of slot 2,
  // which holds the 0x7000 that came along with the group.
  EXPECT_EQ(sent[2].mPayload, NameField("Preset 9"));
  EXPECT_EQ(sent[43].mPayload, Word(0x7000));

  // Moving the row back up restores the earlier order, so the two moves are each other's inverse.
  mSelector->moveSourceUp(2);
  EXPECT_EQ(Item(1), group);
  EXPECT_EQ(mSelector->SlotName(1), "Group 4");
}

// The sources after the removed one move down a slot with all their values, and their items stay
// the same objects with lower indexes.
TEST_F(SourceSelectorTest, RemovingSlotZeroOfThreeShiftsTheRestAndKeepsTheRemovedName) {
  ThreeSources();
  cSourceSelectorSourceBackend* group = Item(1);
  cSourceSelectorSourceBackend* preset = Item(2);
  Mark();
  mSelector->removeSource(0);
  EXPECT_EQ(mSelector->Count(), 2);
  ASSERT_EQ(mSelector->sourcesList()->count(), 2);
  EXPECT_EQ(Item(0), group);
  EXPECT_EQ(Item(1), preset);
  EXPECT_EQ(group->Index(), 0);
  EXPECT_EQ(preset->Index(), 1);
  EXPECT_EQ(mSelector->SlotName(0), "Group 4");
  EXPECT_EQ(mSelector->SlotName(1), "Preset 9");
  EXPECT_EQ(mSelector->SlotName(2), "In 1") << "the removed name ends in the freed slot";
  EXPECT_EQ(mSelector->SlotChannel(0), 3);
  EXPECT_EQ(mSelector->SlotChannelType(1), S::SOURCE_PRESET);
  EXPECT_EQ(mSelector->SlotOnLevel(0), 0x7000);
  const auto sources = SentWith(S::M_SOURCES);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(InUse(sources[0].mPayload), 2);
  // Slot 2 still holds the name of the removed source, but with two sources left it lies past the
  // count and cannot be removed again.
  mSelector->removeSource(2);
  EXPECT_EQ(mSelector->Count(), 2) << "a slot at the count is not a source";
}

// Reset clears the in-use flags and both fade times, but the names, colours, types and levels
// still go out as they were.
TEST_F(SourceSelectorTest, ResetLeavesNoSourceButStillSendsTheOldTables) {
  ThreeSources();
  mSelector->setOnFadeTime(300);
  mSelector->setOffFadeTime(100);
  Mark();
  mSelector->resetAll();
  EXPECT_EQ(mSelector->Count(), 0);
  EXPECT_EQ(mSelector->sourcesList()->count(), 0);
  const auto sources = SentWith(S::M_SOURCES);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(InUse(sources[0].mPayload), 0);
  // Byte 5 is the type of slot 1: four bytes for slot 0, then the flag, then the type. The value 1
  // is the control group from before the reset.
  EXPECT_EQ(sources[0].mPayload[5], 1) << "the old type is still sent";
  EXPECT_EQ(SentWith(S::M_NAME_BASE + 2)[0].mPayload, NameField("Preset 9"));
  EXPECT_EQ(SentWith(S::M_COLOUR_BASE + 1)[0].mPayload, Byte(2));
  EXPECT_EQ(SentWith(S::M_LEVEL_BASE + 2)[0].mPayload, Word(0x7800));
  EXPECT_EQ(SentWith(S::M_ON_FADE_TIME)[0].mPayload, Word(0));
  EXPECT_EQ(SentWith(S::M_OFF_FADE_TIME)[0].mPayload, Word(0));
}

// A name may fill 16 bytes and the field's last byte stays zero, so a reader finds an end even
// after the longest name. A character that would pass the limit is left out whole, never split.
TEST_F(SourceSelectorTest, NameFieldsKeepWholeCharactersInSixteenBytes) {
  const struct {
    QString name;
    std::string field;
  } cases[] = {
      {"Short", "Short"},
      {"Exactly sixteen!", "Exactly sixteen!"},
      {"Seventeen chars!!", "Seventeen chars!"},
      // Nine two-byte characters are 18 bytes: eight fit.
      {QString(9, QChar(0xE9)), std::string(8, ' ')},
      // Fifteen ASCII and a two-byte character: the last one does not fit.
      {QString("fifteen chars..") + QChar(0xE9), "fifteen chars.."},
      // A character outside the basic plane is kept or dropped whole.
      {QString("fourteen bytes") + QString::fromUcs4(U"\U0001F600"), "fourteen bytes"},
      // A NUL ends the text; nothing after it is sent.
      {QString::fromUtf8("Mic\0junk", 8), "Mic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    // Left uninitialised, so the comparison of the whole field also shows that NameField writes
    // the padding and not just the text.
    UBYTE field[S::NAME_FIELD_BYTES];
    S::NameField(c.name, field);
    std::string expected = c.field;
    // How many bytes this letter takes depends on the local encoding, so the expected text for the
    // row made of it is converted at run time. In UTF-8 eight letters of two bytes fill the 16
    // exactly. The other names start with a plain letter and skip this.
    if (c.name.at(0) == QChar(0xE9)) expected = QString(8, QChar(0xE9)).toLocal8Bit().toStdString();
    const tBytes got(field, field + S::NAME_FIELD_BYTES);
    EXPECT_EQ(got, NameField(expected));
    EXPECT_EQ(field[S::NAME_FIELD_BYTES - 1], 0);
  }
}

// Writes through the drivers as QML does. The stored value and the message to the unit must be
// right, and the driver must notify even if the write changed nothing.
TEST_F(SourceSelectorTest, AdaptingDriversWriteThenNotify) {
  ThreeSources();
  cAdaptingCCDriver* onLevel = Item(1)->onLevelDriver();
  cAdaptingCCDriver* onFade = mSelector->onFadeTimeDriver();
  cAdaptingCCDriver* offFade = mSelector->offFadeTimeDriver();
  const struct {
    cAdaptingCCDriver* driver;
    int min, max;
  } ranges[] = {{onLevel, 0x6C00, 0x8A00}, {onFade, 0, 500}, {offFade, 0, 500}};
  for (const auto& r : ranges) {
    EXPECT_EQ(r.driver->property("min").toInt(), r.min);
    EXPECT_EQ(r.driver->property("max").toInt(), r.max);
    EXPECT_FALSE(r.driver->property("zeroAtMin").toBool());
  }

  QSignalSpy levelChanged(onLevel, &cAdaptingCCDriver::networkValueChanged);
  Mark();
  onLevel->setProperty("networkValue", 0x7000);  // the level it has
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(levelChanged.count(), 1) << "one notification also when nothing changed";
  // The value lies above the driver's max of 0x8A00 and is still stored and sent, so min and max
  // describe the range without enforcing it.
  onLevel->setProperty("valueUWORD", 0x9000);  // not clamped by the driver
  const auto levels = SentWith(S::M_LEVEL_BASE + 1);
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_EQ(levels[0].mPayload, Word(0x9000));
  EXPECT_EQ(Item(1)->onLevel(), 0x9000);
  EXPECT_EQ(onLevel->property("networkValue").toInt(), 0x9000);
  // One notification came from the first write. The second adds at least one; the exact number is
  // left open.
  EXPECT_GE(levelChanged.count(), 2);

  QSignalSpy fadeSignal(mSelector, &S::onFadeTimeChanged);
  Mark();
  // Unlike an on level, a fade time is not compared with the old value, so both writes send and
  // signal although it is already 0.
  onFade->setProperty("networkValue", 0);  // the time it has
  onFade->setProperty("networkValue", 0);
  const auto fades = SentWith(S::M_ON_FADE_TIME);
  ASSERT_EQ(fades.size(), 2u) << "a fade time is sent again when unchanged";
  EXPECT_EQ(fades[1].mPayload, Word(0));
  EXPECT_EQ(fadeSignal.count(), 2);
  // 0x10000 + 450 is 65986; keeping the low 16 bits leaves 450.
  offFade->setProperty("networkValue", 0x10000 + 450);  // the low 16 bits are kept
  EXPECT_EQ(mSelector->offFadeTime(), 450);
  EXPECT_EQ(SentWith(S::M_OFF_FADE_TIME).back().mPayload, Word(450));
}

// Uses a selector that names a unit object and lets the builder make the links, where the fixture
// above subscribes by hand.
TEST(SourceSelectorLinks, EveryParameterButTheSourceCountIsLinkedBothWays) {
  cTestRouter router(true);
  // Plays the unit's selector. Its name must equal the last argument given to the selector below,
  // since that is how the two find each other.
  cRecordingObject unitSelector("Test Source Select Controller 01", S::NUMBER_OF_PARAMETERS);
  S* selector;
  {
    cSyscallLocker lock;
    selector = new S(nullptr, nullptr, 0, "U1-SV Source Select Ctlr 01", "Test Source Select Controller 01");
  }
  RunBuilder();
  for (VX_NET_DATA_SCALE id = S::M_SOURCES; id < S::M_SOURCES + S::NUMBER_OF_PARAMETERS; ++id) {
    // The parameters up to the off fade time and the current source are linked. The number of
    // sources is left out in both directions.
    const bool linked = id <= S::M_OFF_FADE_TIME || id == S::M_CURRENT_SOURCE;
    EXPECT_EQ(Informs(&unitSelector, id, selector, id), linked) << std::hex << id;
    EXPECT_EQ(Informs(selector, id, &unitSelector, id), linked) << std::hex << id;
  }
  // With no sources, slot 0 is already at the count, so nothing may arrive at the unit; this is
  // checked after the next edit has been delivered.
  selector->setCurrentSource(0);  // no source: nothing
  selector->AppendSource(S::SOURCE_PRESET, 12, "Scene 13", 2);
  Drain();
  const auto sources = unitSelector.Received(S::M_SOURCES);
  ASSERT_FALSE(sources.empty());
  EXPECT_EQ(sources.back().mPayload, SourcesPayload({{1, 2, 12}}));
  EXPECT_TRUE(unitSelector.Received(S::M_CURRENT_SOURCE).empty());
  delete selector;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
