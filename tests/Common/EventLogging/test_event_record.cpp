// Event record: log line form, exact escaping, reading of 2 to 4 parts, packed form.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTextStream>
#include <string>
#include <vector>

#include "EventRecord.h"

namespace {

// Checks the two stored forms of an event record, the log line and the packed message bytes, in
// both directions. MakeEvent builds a record, WriteLine streams it to a line, and Bytes exposes
// the packed payload for comparison with literal values. The line holds time, text, level and
// value but not the id, which only the packed form carries. Damaged or shortened input is given to
// both readers to pin down what they leave in the record.
const QDateTime SAMPLE_TIME(QDate(2026, 1, 5), QTime(9, 3, 7, 45));

sTraceEvent MakeEvent(const QDateTime& time, const std::string& text, int level, int value, int id) {
  sTraceEvent event;
  event.mTime = time;
  event.SetText(text.c_str());
  event.mLevel = level;
  event.mValue = value;
  event.mId = id;
  return event;
}

QString WriteLine(const sTraceEvent& event) {
  QString line;
  QTextStream out(&line);
  out << event;
  return line;
}

std::vector<UBYTE> Bytes(const cVIDurMessage& message) {
  return std::vector<UBYTE>(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}

// An ampersand is escaped too, so that text which looks like an escape comes back as it was. With
// a trailing " ::", the line would read "waiting :: :: 2" and split too early, so the last colon
// is written as &#x3A;. In "a :: ::" the blank before the last colons has already gone into
// &delim;, so they can stand as they are.
TEST(EventRecordTest, EveryTextRoundTripsExactly) {
  struct sCase {
    std::string text;
    std::string field;  // the text field as written
  };
  const std::vector<sCase> cases = {
      {"a :: b", "a&delim;b"},
      {"x &delim; y", "x &amp;delim; y"},
      {"R&D", "R&amp;D"},
      {"line1\nline2\r", "line1&#x0A;line2&#x0D;"},
      {"tab\there \x7f", "tab&#x09;here &#x7F;"},
      {"caf\xc3\xa9 \xff", "caf&#xC3;&#xA9; &#xFF;"},
      // A text ending in the start of the delimiter.
      {"waiting ::", "waiting :&#x3A;"},
      {" ::", " :&#x3A;"},
      {"a :: ::", "a&delim;::"},
      {"ends :", "ends :"},
      {":: starts", ":: starts"},
      {"&#x41; &amp", "&amp;#x41; &amp;amp"},
      {"", ""},
  };
  for (const sCase& c : cases) {
    const QString line = WriteLine(MakeEvent(SAMPLE_TIME, c.text, 2, -1, 9));
    EXPECT_EQ(line.toStdString(), "Mon Jan 5 2026 09:03:07.045 :: " + c.field + " :: 2 :: -1\n") << c.text;

    QString input = line;
    QTextStream in(&input);
    sTraceEvent read;
    in >> read;
    EXPECT_EQ(std::string(read.mText), c.text) << c.text;
    EXPECT_EQ(read.mTime, SAMPLE_TIME) << c.text;
    EXPECT_EQ(read.mLevel, 2) << c.text;
    EXPECT_EQ(read.mValue, -1) << c.text;
  }
}

// Unknown entities and a character reference without its semicolon are not errors: they are taken
// over literally.
TEST(EventRecordTest, LinesOfTheEarlierEscapingStillRead) {
  // Written before control characters and a trailing " ::" were escaped: a line end
  // became a blank, and other characters stood as they were.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a&delim;b", "a :: b"},
      {"x &amp;delim; y", "x &delim; y"},
      {"line1 line2", "line1 line2"},
      {"tab\there", "tab\there"},
      {"&unknown; & alone", "&unknown; & alone"},
      {"&#x4", "&#x4"},
  };
  for (const auto& c : cases) {
    QString input = QString::fromStdString("Mon Jan 5 2026 09:03:07.045 :: " + c.first + " :: 1 :: 5\n");
    QTextStream in(&input);
    sTraceEvent read;
    in >> read;
    EXPECT_EQ(std::string(read.mText), c.second) << c.first;
    EXPECT_EQ(read.mLevel, 1) << c.first;
    EXPECT_EQ(read.mValue, 5) << c.first;
  }
}

// A missing part and an unreadable one can differ: an absent value gives -1, but "y" gives 0. For
// the level both cases give 0.
TEST(EventRecordTest, ReadsTwoToFourPartsAndLeavesOthersAlone) {
  struct sCase {
    std::string line;
    bool timeValid;
    std::string text;
    int level;
    int value;
  };
  // The record starts with level 7 and value 8: lines that do not split into 2 to 4
  // parts only empty the text.
  const std::vector<sCase> cases = {
      {"Mon Jan 5 2026 09:03:07.045 :: hello", true, "hello", 0, -1},
      {"Mon Jan 5 2026 09:03:07.045 :: hello :: 4", true, "hello", 4, -1},
      {"Mon Jan 5 2026 09:03:07.045 :: hello :: 3 :: 17", true, "hello", 3, 17},
      {"Mon Jan 5 2026 09:03:07.045 :: hello :: x :: y", true, "hello", 0, 0},
      {" :: no time :: 1 :: -1", false, "no time", 1, -1},
      {"not a time :: text", false, "text", 0, -1},
      {"a :: b :: c :: d :: e", false, "", 7, 8},
      {"just text", false, "", 7, 8},
      {"", false, "", 7, 8},
  };
  for (const sCase& c : cases) {
    QString input = QString::fromStdString(c.line + "\n");
    QTextStream in(&input);
    sTraceEvent read;
    read.SetText("previous");
    read.mLevel = 7;
    read.mValue = 8;
    in >> read;
    EXPECT_EQ(read.mTime.isValid(), c.timeValid) << c.line;
    EXPECT_EQ(std::string(read.mText), c.text) << c.line;
    EXPECT_EQ(read.mLevel, c.level) << c.line;
    EXPECT_EQ(read.mValue, c.value) << c.line;
  }
}

TEST(EventRecordTest, TimeIsEnglishWhateverTheDefaultLocaleAndEmptyWhenInvalid) {
  // The default locale is global to the process, so it is saved here and put back before the
  // checks. Writing and reading both happen while German is set.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QString line = WriteLine(MakeEvent(SAMPLE_TIME, "t", 3, -1, 0));
  QString input = line;
  QTextStream in(&input);
  sTraceEvent read;
  in >> read;
  QLocale::setDefault(previous);
  EXPECT_TRUE(line.startsWith("Mon Jan 5 2026 09:03:07.045 :: ")) << line.toStdString();
  EXPECT_EQ(read.mTime, SAMPLE_TIME);

  const QString invalid = WriteLine(MakeEvent(QDateTime(), "t", 3, -1, 0));
  // An invalid time leaves its field empty, but the separator stays, so that the line still splits
  // into four parts.
  EXPECT_EQ(invalid.toStdString(), " :: t :: 3 :: -1\n");
}

TEST(EventRecordTest, TextIsCutTo511Bytes) {
  sTraceEvent event;
  event.SetText(std::string(600, 'x').c_str());
  EXPECT_EQ(std::string(event.mText), std::string(511, 'x'));
}

// The day number takes 8 bytes, low byte first. Then come, high byte first, 4 bytes of
// milliseconds, 1 of level, 4 of value, 4 of id and 2 of text length, and last the text with a
// zero that the length leaves out. That is 24 bytes plus the text, so "hi" takes 26. An invalid
// date is packed as the smallest signed 64-bit number.
TEST(EventRecordTest, PackedBytes) {
  struct sCase {
    const char* name;
    sTraceEvent event;
    std::vector<UBYTE> bytes;
  };
  const std::vector<sCase> cases = {
      {"valid",
       MakeEvent(SAMPLE_TIME, "hi", 3, -1, 42),
       {0x76, 0x8D, 0x25, 0x00, 0x00, 0x00, 0x00, 0x00,  // day number 2461046, low byte first
        0x01, 0xF1, 0x3D, 0x25,                          // 32587045 ms since midnight
        0x03,                                            // level
        0xFF, 0xFF, 0xFF, 0xFF,                          // value -1
        0x00, 0x00, 0x00, 0x2A,                          // id 42
        0x00, 0x02, 'h', 'i', 0x00}},
      {"invalid date",
       MakeEvent(QDateTime(), "", 260, 5, -3),
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0xFF,
        0xFF, 0xFF, 0xFD, 0x00, 0x00, 0x00}},
  };
  for (const sCase& c : cases) {
    cVIDurMessage message;
    EXPECT_EQ(c.event.PackVIDurMessageLength(), c.bytes.size()) << c.name;
    EXPECT_EQ(c.event.PackVIDurMessage(message, 0), c.bytes.size()) << c.name;
    EXPECT_EQ(Bytes(message), c.bytes) << c.name;

    sTraceEvent back;
    ASSERT_TRUE(sTraceEvent::PackedEventFits(message, 0)) << c.name;
    EXPECT_EQ(back.UnpackVIDurMessage(message, 0), c.bytes.size()) << c.name;
    EXPECT_EQ(back.mTime.isValid(), c.event.mTime.isValid()) << c.name;
    if (c.event.mTime.isValid()) {
      EXPECT_EQ(back.mTime, c.event.mTime) << c.name;
    }
    // The level has a single byte in the packed form: 260 is sent as 4 and does not come back
    // whole.
    EXPECT_EQ(back.mLevel, c.event.mLevel & 0xFF) << c.name;
    EXPECT_EQ(back.mValue, c.event.mValue) << c.name;
    EXPECT_EQ(back.mId, c.event.mId) << c.name;
    EXPECT_STREQ(back.mText, c.event.mText) << c.name;
  }
}

TEST(EventRecordTest, PackedSizesAndOffsets) {
  // A 511-character text packs to 535 bytes, behind whatever the message held.
  cVIDurMessage message(3);
  const sTraceEvent longest = MakeEvent(SAMPLE_TIME, std::string(600, 'y'), 1, -1, 0);
  EXPECT_EQ(longest.PackVIDurMessageLength(), 535);
  EXPECT_EQ(longest.PackVIDurMessage(message, 3), 538u);
  EXPECT_EQ(message.GetLength(), 538u);
  sTraceEvent back;
  EXPECT_EQ(back.UnpackVIDurMessage(message, 3), 538u);
  EXPECT_EQ(std::string(back.mText), std::string(511, 'y'));

  // A length field of 600: 511 bytes are copied and the offset moves by 624.
  cVIDurMessage big(10 + 624);
  memset(big.GetDataBuffer(), 'z', big.GetLength());
  // Clears the fixed fields at 10 to 32 and leaves the text as it is. The length field set next
  // lies 21 bytes into the event, after 8 + 4 + 1 + 4 + 4.
  for (int i = 0; i < 23; ++i) big.SetDataBufferUBYTE(0, 10 + i);
  big.SetDataBufferUWORD(600, 10 + 21);
  ASSERT_TRUE(sTraceEvent::PackedEventFits(big, 10));
  // The offset has to follow the length field and not the bytes copied, or the next event of a
  // list would be read from the middle of this text.
  EXPECT_EQ(back.UnpackVIDurMessage(big, 10), 634u);
  EXPECT_EQ(std::string(back.mText), std::string(511, 'z'));

  // Payloads cut short do not fit, and unpacking them reads nothing past the end.
  cVIDurMessage packed;
  MakeEvent(SAMPLE_TIME, "hello", 1, -1, 0).PackVIDurMessage(packed, 0);
  // The whole event has 23 + 5 + 1 = 29 bytes, so these lengths stand for an empty payload, a cut
  // inside the milliseconds, the fixed fields alone, and only the final zero missing.
  for (VX_NET_DATA_SCALE length : {0u, 10u, 23u, 28u}) {
    cVIDurMessage cut(packed);
    cut.SetLength(length);
    EXPECT_FALSE(sTraceEvent::PackedEventFits(cut, 0)) << length;
    back.UnpackVIDurMessage(cut, 0);
    // The record held 511 characters before the loop, so a text left over from then would fail
    // here. The condition keeps length - 23 from going below zero.
    EXPECT_LE(strlen(back.mText), length > 23 ? length - 23 : 0u) << length;
  }
}

}  // namespace
