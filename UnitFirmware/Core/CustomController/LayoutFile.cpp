/*
 * Finds the layouts section of the file by text tests on single lines, cuts it into layouts and
 * gathers the pieces of a reduced copy. ReadLayouts and GetLayoutInfoFromStartOfLayouts both go
 * through WalkLayouts, so a layout's index means the same in both as long as the file is
 * unchanged. The positions that ReadLayouts reports feed the copy functions: the layouts line for
 * the layout texts, the position after the section for the resource lines. A position of -1 makes
 * those functions return nothing.
 */
#include "LayoutFile.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <functional>

#include "Trace.h"
#include "UnitFinder.h"

namespace CustomController {

// These strings carry their own line ends, as do the layout texts and resource lines taken from
// the file, so the pieces can be joined without separators.
const char* const LAYOUTS_OPEN = "    <Layouts>\n";
const char* const LAYOUTS_CLOSE = "    </Layouts>\n";
const char* const RESOURCES_OPEN = "    <Resources>\n";
const char* const RESOURCES_CLOSE = "    </Resources>\n";

namespace {

bool IsLayoutsLine(const QByteArray& line) { return line.contains("<Layouts>") || line.contains("<Layouts/>"); }

// Converts the whole line to UTF-16 first. The callers therefore test for a plain substring before
// calling, which spares that cost on lines that cannot match.
bool Matches(const QRegularExpression& expression, const QByteArray& line) {
  return expression.match(QString::fromUtf8(line)).hasMatch();
}

// Also true when start tag, widgets and end tag share one line, because the pattern accepts a
// later "/>" on it. IsLayoutStart accepts the same lines, so this test has to come first.
bool IsOneLineLayout(const QByteArray& line) {
  static const QRegularExpression expression(QStringLiteral("[\\s]*<Layout .*/>"));
  return line.contains("<Layout ") && Matches(expression, line);
}

bool IsLayoutStart(const QByteArray& line) {
  static const QRegularExpression expression(QStringLiteral("[\\s]*<Layout "));
  return line.contains("<Layout ") && Matches(expression, line);
}

bool IsLayoutEnd(const QByteArray& line) {
  static const QRegularExpression expression(QStringLiteral("[\\s]*</Layout>"));
  return line.contains("</Layout>") && Matches(expression, line);
}

bool IsWidgetLine(const QByteArray& line) {
  static const QRegularExpression expression(QStringLiteral("[\\s]*<Widget .*>"));
  return line.contains("<Widget ") && Matches(expression, line);
}

// An attribute as an integer: text that is not a decimal integer counts as 0.
qlonglong Integer(const QString& text) {
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok);
  return ok ? value : 0;
}

// The id of a resource line: the first '<Resource id="' followed by digits and a quote
// (what "[\s]*<Resource id="([0-9]*)"" finds first), read without converting the line,
// which holds the resource's whole content.
qint32 ResourceLineId(const QByteArray& line, bool* ok) {
  static const QByteArray tag("<Resource id=\"");
  *ok = false;
  for (int at = line.indexOf(tag); at >= 0; at = line.indexOf(tag, at + 1)) {
    int end = at + tag.size();
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    // Digits not followed by a quote do not end the search; it goes on with the next tag on the
    // line.
    if (end >= line.size() || line[end] != '"') continue;
    const int start = at + tag.size();
    // An empty id, or one too large for an int, leaves ok false, which the caller treats as no
    // resource line.
    return line.mid(start, end - start).toInt(ok);
  }
  return 0;
}

// Walks the layouts section from the layouts line (the file positioned on it), handing
// each layout's text and index to take. Returns the position just after the closing
// "</Layouts>" line, or -1 when the section has none.
qint64 WalkLayouts(QIODevice& file, const std::function<void(int, const QByteArray&)>& take) {
  const QByteArray opening = file.readLine();
  // An empty section has no closing line, so the position after this one already is the position
  // after the section.
  if (opening.contains("<Layouts/>")) return file.pos();
  int index = 0;
  while (!file.atEnd()) {
    const QByteArray line = file.readLine();
    // readLine returns nothing on a read error as well; without this exit a failing device that
    // never reports its end would keep the loop running.
    if (line.isEmpty()) break;
    if (line.contains("</Layouts>")) return file.pos();
    if (IsOneLineLayout(line)) {
      take(index++, line);
    } else if (IsLayoutStart(line)) {
      QByteArray text = line;
      // Lines inside a layout are consumed here and not tested for "</Layouts>". A layout cut off
      // by the end of the file is still handed over, after which the walk returns -1.
      while (!file.atEnd()) {
        const QByteArray next = file.readLine();
        if (next.isEmpty()) break;
        text += next;
        if (IsLayoutEnd(next)) break;
      }
      take(index++, text);
    }
  }
  return -1;
}

// Moves to the start of the layouts line; false (at the end) when there is none.
bool SeekLayoutsLine(QIODevice& file, qint64* position) {
  file.seek(0);
  while (!file.atEnd()) {
    const qint64 start = file.pos();
    const QByteArray line = file.readLine();
    if (line.isEmpty()) break;
    if (IsLayoutsLine(line)) {
      // The line has been read already; going back lets WalkLayouts read it again and tell the
      // empty form from the open one.
      file.seek(start);
      if (position) *position = start;
      return true;
    }
  }
  return false;
}

}  // namespace

// Options whose attribute is absent keep the value the caller put in, so a default-constructed
// sLayoutInfo supplies the defaults. A parse error makes atEnd() true and ends the loop the same
// way.
void ParseLayoutOptions(const QByteArray& text, sLayoutInfo& layout) {
  QXmlStreamReader reader(text);
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement) continue;
    const QXmlStreamAttributes attributes = reader.attributes();
    // The value is numeric: "1" gives true, while "0" and the word "true" both give false, since
    // text that is no integer counts as 0.
    auto flag = [&attributes](const char* name, bool& value) {
      if (attributes.hasAttribute(QLatin1String(name)))
        value = Integer(attributes.value(QLatin1String(name)).toString()) != 0;
    };
    flag("allUsers", layout.mAllUsers);
    flag("desktop", layout.mDesktop);
    flag("phone", layout.mPhone);
    flag("tablet", layout.mTablet);
    flag("allScenes", layout.mAllScenes);
    flag("screensaver", layout.mScreensaver);
    if (attributes.hasAttribute(QLatin1String("users")))
      layout.mUsers = attributes.value(QLatin1String("users")).toString().split(QLatin1Char(','));
    if (attributes.hasAttribute(QLatin1String("orientation")))
      layout.mOrientation = quint32(Integer(attributes.value(QLatin1String("orientation")).toString()));
    if (attributes.hasAttribute(QLatin1String("scenes")))
      layout.mScenes = attributes.value(QLatin1String("scenes")).toString();
    if (attributes.hasAttribute(QLatin1String("priority")))
      layout.mPriority = qint32(Integer(attributes.value(QLatin1String("priority")).toString()));
    // Leaving after the first start tag keeps the widgets' attributes from being taken for layout
    // options.
    return;
  }
}

// Two spellings refer to a resource: resourceId="12", also with letters before the name, and
// font=":7". Group 2 holds the digits in both patterns, giving 12 and 7. Empty or overflowing
// numbers are skipped, and repeated ids merge in the set.
void ScanWidgetLine(const QString& line, std::set<qint32>& ids) {
  static const QRegularExpression resource(QStringLiteral("([a-zA-Z]*[Rr]esourceId)=\"([0-9]*)\""));
  static const QRegularExpression font(QStringLiteral("([a-zA-Z]*[Ff]ont=\":)([0-9]*)\""));
  for (const QRegularExpression* expression : {&resource, &font}) {
    QRegularExpressionMatchIterator it = expression->globalMatch(line);
    while (it.hasNext()) {
      bool ok = false;
      const qint32 id = it.next().captured(2).toInt(&ok);
      if (ok) ids.insert(id);
    }
  }
}

QVector<sLayoutInfo> ReadLayouts(QIODevice& file, sLayoutFilePositions* positions) {
  QVector<sLayoutInfo> layouts;
  sLayoutFilePositions found;
  if (SeekLayoutsLine(file, &found.mLayoutsLine)) {
    found.mAfterLayouts = WalkLayouts(file, [&layouts](int index, const QByteArray& text) {
      sLayoutInfo layout;
      ParseLayoutOptions(text, layout);
      layout.mIndex = index;
      int from = 0;
      while (from < text.size()) {
        int end = text.indexOf('\n', from);
        // The line end stays with its line; a last line without one runs to the end of the text.
        end = end < 0 ? text.size() : end + 1;
        const QByteArray line = text.mid(from, end - from);
        if (IsWidgetLine(line)) ScanWidgetLine(QString::fromUtf8(line), layout.mResourceIds);
        from = end;
      }
      layouts.append(layout);
    });
  }
  if (positions) *positions = found;
  return layouts;
}

// The string mixes scene numbers, ranges and quoted name patterns. Numbers in it count from 1
// while scene counts from 0: "3" names scene 2, and "5-8" names scenes 4 to 7. One matching token
// is enough.
bool SceneInSceneString(const QString& scenes, UWORD scene, const QString& sceneName) {
  static const QRegularExpression token(
      QStringLiteral(R"RX(((?:\d+(?:-\d+)?)|(?:"(?:[\w~`!@#$%^&*()\-+={}[\]\?\/:;'<>,.| ]|\\\\|\\"\\\*)+")))RX"));
  static const QRegularExpression number(QStringLiteral("[\\d]+"));
  QRegularExpressionMatchIterator tokens = token.globalMatch(scenes);
  while (tokens.hasNext()) {
    const QRegularExpressionMatch match = tokens.next();
    const int captures = match.capturedTexts().size();
    // The whole match and its single group make two; adding a capturing group to the token pattern
    // would trip this check.
    if (captures != 2) {
      ERR_TRACE("Unexpected capture count %d", captures);
      return false;
    }
    const QString text = match.captured(1);
    if (text.startsWith(QLatin1Char('"'))) {
      // The text between the quotes is a regular expression searched for anywhere in the name, so
      // "Band" also matches a scene called "Band 2". An invalid pattern is passed over and the
      // next token tried.
      const QRegularExpression pattern(text.mid(1, text.size() - 2));
      if (pattern.isValid() && pattern.match(sceneName).hasMatch()) return true;
      continue;
    }
    QVector<qlonglong> numbers;
    QRegularExpressionMatchIterator digits = number.globalMatch(text);
    bool ok = true;
    while (digits.hasNext() && ok) numbers.append(digits.next().captured(0).toLongLong(&ok));
    // A number too large for 64 bits voids its own token only.
    if (!ok || numbers.isEmpty()) continue;
    const qlonglong current = scene;
    // With 5 and 8 the test is 4 <= current < 8. A reversed range such as 8-5 would need 7 <=
    // current < 5 and so names nothing.
    if (numbers.size() == 1) {
      if (numbers[0] == current + 1) return true;
    } else if (numbers[0] - 1 <= current && current < numbers[1]) {
      return true;
    }
  }
  return false;
}

QString GetTopLevelTag(QIODevice& file, bool* ok) {
  file.seek(0);
  QString name;
  bool found = false;
  {
    QXmlStreamReader reader(&file);
    while (!reader.atEnd()) {
      if (reader.readNext() == QXmlStreamReader::StartElement) {
        name = reader.name().toString();
        found = true;
        break;
      }
    }
  }
  // The reader fetches data in blocks, well past the tag it reports, so the file has to be rewound
  // before anyone reads lines from it.
  file.seek(0);
  if (ok) *ok = found;
  return name;
}

// Without a layouts line the loop runs to the end, and the result is the whole file.
QByteArray GetDataUpToLayouts(QIODevice& file) {
  file.seek(0);
  QByteArray prelude;
  while (!file.atEnd()) {
    const QByteArray line = file.readLine();
    if (line.isEmpty() || IsLayoutsLine(line)) break;
    prelude += line;
  }
  return prelude;
}

QByteArray AddUnitIpAddressesAndRemovePasswords(const QByteArray& prelude) {
  // Groups 1 to 3 run from the line start to just before the password attribute, group 2 being the
  // unit's name or address; group 4 is the rest. The dot must match line ends too: otherwise group
  // 4 would stop before the "\n" and the rewritten line would run into the next one.
  static const QRegularExpression unit(
      QStringLiteral(R"RX(^(.*<Unit.*nameOrIpAddress=")([^"]*)(".*)password="[^"]*"(.*\/>.*)$)RX"),
      QRegularExpression::DotMatchesEverythingOption);
  QByteArray result;
  result.reserve(prelude.size());
  int from = 0;
  while (from < prelude.size()) {
    int end = prelude.indexOf('\n', from);
    end = end < 0 ? prelude.size() : end + 1;
    const QByteArray line = prelude.mid(from, end - from);
    from = end;
    const QRegularExpressionMatch match =
        line.contains("<Unit") ? unit.match(QString::fromUtf8(line)) : QRegularExpressionMatch();
    if (!match.hasMatch()) {
      result += line;
      continue;
    }
    QString rewritten = match.captured(1) + match.captured(2) + match.captured(3);
    if (gMultiUnitFinder) {
      const QString name = match.captured(2);
      // Override units are searched first, so they win over a found unit of the same name. The
      // search stops at the first name match even if that unit has no IPv4 address.
      const QList<sUnit> units = gMultiUnitFinder->GetOverrideUnits() + gMultiUnitFinder->GetFoundUnits();
      for (const sUnit& known : units) {
        if (known.unitName != name) continue;
        bool isV4 = false;
        const quint32 v4 = known.address.toIPv4Address(&isV4);
        // Building the address again from its 32-bit value writes plain dotted form, also for an
        // IPv4 address held in IPv6-mapped form.
        if (isV4)
          rewritten += QStringLiteral(" unitFinderIpAddress=\"%1\" ").arg(QHostAddress(v4).toString());
        break;
      }
    }
    rewritten += match.captured(4);
    result += rewritten.toUtf8();
  }
  return result;
}

QByteArray GetLayoutInfoFromStartOfLayouts(QIODevice& file, qint64 layoutsLine, const std::set<int>& wanted) {
  QByteArray text;
  if (layoutsLine < 0 || wanted.empty() || !file.seek(layoutsLine)) return text;
  WalkLayouts(file, [&](int index, const QByteArray& layout) {
    if (wanted.count(index)) text += layout;
  });
  return text;
}

// The set is passed by value because it is used up as a checklist: finding an id removes it. The
// scan therefore stops once the last id is found, and a second line with the same id is not
// listed. Ids that are not found are simply absent from the result.
QVector<sResourceLine> GetResourceSeekPositionsAndLength(QIODevice& file, qint64 afterLayouts,
                                                         std::set<qint32> required, qint64& totalLength) {
  QVector<sResourceLine> lines;
  totalLength = 0;
  if (afterLayouts < 0 || required.empty() || !file.seek(afterLayouts)) return lines;
  while (!required.empty() && !file.atEnd()) {
    const qint64 position = file.pos();
    const QByteArray line = file.readLine();
    if (line.isEmpty()) break;
    bool ok = false;
    const qint32 id = ResourceLineId(line, &ok);
    if (!ok || !required.erase(id)) continue;
    // Just place and size are kept, not the content, which can be long; two lines of 100 and 250
    // bytes give a total of 350.
    lines.append({id, position, line.size()});
    totalLength += line.size();
  }
  return lines;
}

}  // namespace CustomController
