// GUI components of the PC application: list model, owned objects, theme, UI settings,
// font table, drawing helpers, image-id dispatch and the found-unit item.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFontMetrics>
#include <QJSEngine>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRectF>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "AvailableUnit.h"
#include "DrawingUtility.h"
#include "FontManager.h"
#include "QMLFactoryImageProvider.h"
#include "QQmlObjectListModel.h"
#include "RecentProject.h"
#include "RegisterTypes.h"
#include "StrovelTestSupport.h"
#include "ThemeColours.h"
#include "TraceCapture.h"
#include "UISettings.h"

// Item classes of the model tests.
class cTestLabel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QRectF extent READ extent CONSTANT)
  Q_PROPERTY(int room READ room CONSTANT)
  Q_PROPERTY(QColor colour READ colour WRITE setColour NOTIFY colourChanged)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
 public:
  explicit cTestLabel(const QString& text = QString(), QObject* parent = nullptr) : QObject(parent), mText(text) {}
  // The properties sit in the meta-object in declaration order, so extent and room take roles 258
  // and 259 and push colour to 260 and text to 261. The tests spell out these numbers; a property
  // added above text shifts them.
  QRectF extent() const { return QRectF(); }
  int room() const { return 3; }
  QColor colour() const { return mColour; }
  // Emits even when the value stays the same, as setText does. The row-tracking test sets the same
  // red and the same text at each step and still expects two signals per step.
  void setColour(const QColor& colour) {
    mColour = colour;
    emit colourChanged();
  }
  QString text() const { return mText; }
  void setText(const QString& text) {
    mText = text;
    emit textChanged();
  }
 signals:
  void colourChanged();
  void textChanged();

 private:
  QColor mColour;
  QString mText;
};

// Carries a property called index, which the model refuses as a role name, followed by an ordinary
// one that shows how numbering goes on after the refusal.
class cTestReservedItem : public QObject {
  Q_OBJECT
  Q_PROPERTY(int index READ index CONSTANT)
  Q_PROPERTY(int value READ value CONSTANT)
 public:
  int index() const { return 0; }
  int value() const { return 1; }
};

namespace {

using nStrovelTest::cWarningCapture;

// Objects released with deleteLater die when their DeferredDelete event is delivered, and no event
// loop runs inside a test. The null receiver delivers such events for all objects, so a QPointer
// checked afterwards shows the final state.
void ProcessDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

typedef QQmlObjectListModel<cTestLabel> tLabelModel;

// The labels have no parent, so the caller must pass them to a model, which adopts them on append;
// otherwise nobody deletes them.
QList<cTestLabel*> MakeLabels(const QStringList& texts) {
  QList<cTestLabel*> labels;
  for (const QString& text : texts) labels.append(new cTestLabel(text));
  return labels;
}

// Reads the rows in order and shows a null row as a marker, so a failed comparison prints it
// instead of crashing on it.
QStringList Texts(const tLabelModel& model) {
  QStringList texts;
  for (cTestLabel* label : model.toList()) texts.append(label ? label->text() : QStringLiteral("<null>"));
  return texts;
}

}  // namespace

// --- QQmlObjectListModel

TEST(QQmlObjectListModel, RolesComeFromPropertiesAndReservedNamesLeaveAGap) {
  tLabelModel model;
  const QHash<int, QByteArray> roles = model.roleNames();
  // Custom roles start at 256, which is Qt::UserRole. That first number stands for the item
  // itself, then come the properties from the base class down, which puts the inherited objectName
  // at 257 ahead of the label's own.
  const QHash<int, QByteArray> expected{{256, "qtObject"}, {257, "objectName"}, {258, "extent"},
                                        {259, "room"},     {260, "colour"},     {261, "text"}};
  EXPECT_EQ(roles, expected);
  EXPECT_EQ(model.roleForName("text"), 261);
  EXPECT_EQ(model.roleForName("nothing"), -1);

  // Set up before the model is constructed, so that a warning raised during construction is caught
  // too.
  cWarningCapture warnings;
  QQmlObjectListModel<cTestReservedItem> reserved;
  // Numbers 256 and 257 go to qtObject and objectName, so index would have been 258. The refused
  // name uses up its number and value stays at 259 instead of moving down.
  EXPECT_FALSE(reserved.roleNames().contains(258));
  EXPECT_EQ(reserved.roleNames().value(259), QByteArray("value"));
  // Compares the complete list, so a repeated warning or an unrelated one fails the test as well.
  EXPECT_EQ(warnings.Messages(),
            QStringList{QStringLiteral("Can't have \"index\" as a role name in QQmlObjectListModel<cTestReservedItem>")});
}

TEST(QQmlObjectListModel, PropertyChangesReportTheirRowAndRole) {
  tLabelModel model;
  model.append(MakeLabels({"A", "B", "C"}));
  // For dataChanged, argument 0 is the top-left index, 1 the bottom-right index and 2 the list of
  // changed roles.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  model.at(2)->setText(QStringLiteral("c"));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 2);
  EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(), QList<int>{261});

  // QObject notifies objectName when it really changes, and the label starts without one. The
  // model must therefore listen to inherited notify signals as well as those the item class
  // declares.
  model.at(0)->setObjectName(QStringLiteral("first"));
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed.at(1).at(0).value<QModelIndex>().row(), 0);
  EXPECT_EQ(changed.at(1).at(2).value<QList<int>>(), QList<int>{257});

  // With a display role the same change also reports role 0.
  tLabelModel displayed(nullptr, "text");
  displayed.append(MakeLabels({"x"}));
  QSignalSpy displayedChanged(&displayed, &QAbstractItemModel::dataChanged);
  EXPECT_EQ(displayed.data(displayed.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("x"));
  displayed.at(0)->setText(QStringLiteral("y"));
  ASSERT_EQ(displayedChanged.count(), 1);
  // The order in the list matters to this comparison: the property's own role comes first, then
  // Qt::DisplayRole, which is 0.
  EXPECT_EQ(displayedChanged.at(0).at(2).value<QList<int>>(), (QList<int>{261, 0}));
  // The row exists, but a model made without a display role has nothing to offer for it and
  // returns an invalid variant.
  EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole), QVariant());
}

TEST(QQmlObjectListModel, ChangesFollowTheRowAsRowsComeAndGoBeforeIt) {
  QObject owner;
  tLabelModel model;
  model.append(MakeLabels({"A", "B", "C", "D", "E"}));
  cTestLabel* watched = model.at(2);
  // Having a parent keeps this label alive when the model drops it, so later steps can insert the
  // same object again.
  cTestLabel* outside = new cTestLabel(QStringLiteral("outside"), &owner);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // Each step edits the rows, then changes the watched item's colour and text.
  struct sStep {
    const char* what;
    // The edits run in array order on one model, so each expected row builds on the steps before
    // it. Reordering or removing a step changes the numbers of those that follow.
    std::function<void()> edit;
    int row;
  };
  // Traced for C: it starts at row 2, one insert in front makes 3, and two prepends make 5 while
  // the append behind it does not count. Removing row 0 gives 4 and two more removals give 2.
  // Inserting at 1 gives 3, and with 7 rows the move to position 7 ends at row 6.
  const sStep steps[] = {
      {"as appended", [] {}, 2},
      {"insert at 0", [&] { model.insert(0, new cTestLabel(QStringLiteral("new"))); }, 3},
      {"append one, prepend two",
       [&] {
         model.append(MakeLabels({"x"}));
         model.prepend(new cTestLabel);
         model.prepend(outside);
       },
       5},
      {"remove row 0", [&] { model.remove(0); }, 4},
      {"remove rows before",
       [&] {
         model.remove(0);
         model.remove(model.at(0));
       },
       2},
      {"re-add a removed item", [&] { model.insert(1, outside); }, 3},
      {"move it to the end", [&] { model.move(3, model.count()); }, 6},
      {"move it back into the middle", [&] { model.move(6, 2); }, 2},
  };
  for (const sStep& step : steps) {
    step.edit();
    // Stops here if the rows themselves are wrong, since the signal checks below would then
    // compare against a meaningless row.
    ASSERT_EQ(model.indexOf(watched), step.row) << step.what;
    // Drops anything the edit itself emitted, so the count of 2 covers just the two setters below.
    changed.clear();
    watched->setColour(Qt::red);
    watched->setText(QStringLiteral("changed"));
    ASSERT_EQ(changed.count(), 2) << step.what;
    // The setters run colour first and text second, so signal 0 must carry role 260 and signal 1
    // role 261. Both corner indexes must name the same single row.
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(changed.at(k).at(0).value<QModelIndex>().row(), step.row) << step.what;
      EXPECT_EQ(changed.at(k).at(1).value<QModelIndex>().row(), step.row) << step.what;
      EXPECT_EQ(changed.at(k).at(2).value<QList<int>>(), QList<int>{k == 0 ? 260 : 261}) << step.what;
    }
  }

  // An item put back after removal reports each change once; taken out again, nothing.
  changed.clear();
  outside->setText(QStringLiteral("in"));
  // This label was inserted, removed and inserted again. A connection left over from its first
  // stay would make the count 2.
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), model.indexOf(outside));
  model.remove(outside);
  changed.clear();
  outside->setText(QStringLiteral("out"));
  EXPECT_EQ(changed.count(), 0);
  model.append(outside);
  // Clearing must cut the connections just as removing one item does, because this label lives on
  // with its owner and can still emit.
  model.clear();
  outside->setText(QStringLiteral("cleared"));
  EXPECT_EQ(changed.count(), 0);
}

TEST(QQmlObjectListModel, DataAndSetDataGoThroughProperties) {
  tLabelModel model;
  model.append(MakeLabels({"A"}));
  const QModelIndex row0 = model.index(0, 0);
  EXPECT_EQ(model.data(row0, 261).toString(), QStringLiteral("A"));
  EXPECT_EQ(model.data(row0, 256).value<QObject*>(), model.at(0));
  // Row 5 does not exist, so index() returns an invalid index and data() must answer that with an
  // empty variant.
  EXPECT_EQ(model.data(model.index(5, 0), 261), QVariant());
  EXPECT_TRUE(model.setData(row0, QStringLiteral("Z"), 261));
  EXPECT_EQ(model.at(0)->text(), QStringLiteral("Z"));
  // Role 256 is the row's object itself, which cannot be exchanged through setData; 999 is a role
  // the model does not know.
  EXPECT_FALSE(model.setData(row0, QVariant(), 256));
  EXPECT_FALSE(model.setData(row0, 1, 999));
  EXPECT_FALSE(model.setData(row0, 4, 259));  // constant property: no writer
}

TEST(QQmlObjectListModel, WrongClassOrNullIsIgnoredSilently) {
  tLabelModel model;
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy count(&model, &QQmlObjectListModelBase::countChanged);
  QObject other;
  // The base class takes plain QObject pointers, so a wrong class gets past the compiler and has
  // to be turned away at run time.
  QQmlObjectListModelBase& base = model;
  base.append(&other);
  // The cast gives null the type of a single item. A lone null is ignored here, whereas a null
  // inside an appended list does become a row, as the batch test shows.
  base.append(static_cast<QObject*>(nullptr));
  base.insert(0, &other);
  base.prepend(&other);
  EXPECT_EQ(model.count(), 0);
  EXPECT_EQ(inserted.count(), 0);
  EXPECT_EQ(count.count(), 0);
  EXPECT_FALSE(base.contains(&other));
  EXPECT_EQ(base.indexOf(&other), -1);
  EXPECT_FALSE(base.contains(nullptr));
}

TEST(QQmlObjectListModel, ParentlessItemsAreAdoptedAndDeletedOnRemoval) {
  QObject owner;
  tLabelModel model;
  // QPointer turns null when its object is destroyed, which makes deletion by the model observable
  // without touching freed memory.
  QPointer<cTestLabel> adopted = new cTestLabel(QStringLiteral("adopted"));
  QPointer<cTestLabel> kept = new cTestLabel(QStringLiteral("kept"), &owner);
  model.append(adopted.data());
  model.append(kept.data());
  // Ownership is settled on append: an item without a parent becomes the model's child, and one
  // that already has a parent keeps it.
  EXPECT_EQ(adopted->parent(), &model);
  EXPECT_EQ(kept->parent(), &owner);

  // Both items leave the rows, but just the one whose parent is the model gets deleted.
  model.remove(adopted.data());
  model.remove(kept.data());
  EXPECT_EQ(model.count(), 0);
  // Delivers the pending deletion; the check on the adopted item depends on it.
  ProcessDeferredDeletes();
  EXPECT_TRUE(adopted.isNull());
  EXPECT_FALSE(kept.isNull());

  // A removed item no longer reports changes.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  kept->setText(QStringLiteral("changed"));
  EXPECT_EQ(changed.count(), 0);
}

TEST(QQmlObjectListModel, BatchAppendIsOneInsertAndOneCountChange) {
  tLabelModel model;
  model.append(MakeLabels({"A"}));
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy count(&model, &QQmlObjectListModelBase::countChanged);
  // The starting value of -1 cannot come from count(), so reading 1 later proves that the lambda
  // really ran.
  int countSeenDuringInsert = -1;
  // Records what a listener sees while the rows are being announced. The count property is still
  // at its old value then, so code that needs the new count has to wait for countChanged.
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { countSeenDuringInsert = model.count(); });

  QList<cTestLabel*> batch = MakeLabels({"B", "C"});
  // Turns the batch into B, null, C. With one row already present the new rows are 1 to 3, and the
  // null keeps its place as row 2 instead of being skipped.
  batch.insert(1, nullptr);
  model.append(batch);
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
  EXPECT_EQ(inserted.at(0).at(2).toInt(), 3);
  EXPECT_EQ(count.count(), 1);
  EXPECT_EQ(countSeenDuringInsert, 1);  // count follows after the rows
  EXPECT_EQ(model.count(), 4);
  EXPECT_EQ(model.data(model.index(2, 0), 261), QVariant());  // the null row

  // An empty list adds no rows, so it must not announce an insert; the count of 1 is left over
  // from the batch.
  model.append(QList<cTestLabel*>());
  EXPECT_EQ(inserted.count(), 1);
}

TEST(QQmlObjectListModel, ClearAndMove) {
  tLabelModel model;
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy count(&model, &QQmlObjectListModelBase::countChanged);
  // Clearing an empty model must stay silent, so views are not told about removals that did not
  // happen.
  model.clear();
  EXPECT_EQ(removed.count(), 0);
  EXPECT_EQ(count.count(), 0);

  struct sMoveCase {
    int idx;
    int pos;
    QStringList expected;
    bool moves;
  };
  // The target is the row the item goes in front of, counted before the move. Moving 0 to 3 puts A
  // in front of D, giving B, C, A, D. A target equal to the row or one past it leaves the order as
  // it was, so 1 to 2 and 2 to 2 must emit nothing.
  const sMoveCase cases[] = {
      {0, 3, {"B", "C", "A", "D"}, true},
      {3, 0, {"D", "A", "B", "C"}, true},
      {1, 2, {"A", "B", "C", "D"}, false},
      {2, 2, {"A", "B", "C", "D"}, false},
  };
  for (const sMoveCase& c : cases) {
    // A fresh model for each case keeps the order left by one move from affecting the next.
    tLabelModel rows;
    rows.append(MakeLabels({"A", "B", "C", "D"}));
    QSignalSpy moved(&rows, &QAbstractItemModel::rowsMoved);
    QSignalSpy rowsCount(&rows, &QQmlObjectListModelBase::countChanged);
    rows.move(c.idx, c.pos);
    EXPECT_EQ(Texts(rows), c.expected) << c.idx << " -> " << c.pos;
    EXPECT_EQ(moved.count(), c.moves ? 1 : 0);
    EXPECT_EQ(rowsCount.count(), 0);
  }

  model.append(MakeLabels({"A", "B"}));
  model.clear();
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(model.count(), 0);
  // One change comes from the append and one from the clear. The two rows also leave in a single
  // rowsRemoved, not one signal each.
  EXPECT_EQ(count.count(), 2);
}

TEST(QQmlObjectListModel, AccessorsOutOfRangeGiveNull) {
  tLabelModel model;
  EXPECT_EQ(model.get(-1), nullptr);
  EXPECT_EQ(model.get(0), nullptr);
  EXPECT_EQ(model.getFirst(), nullptr);
  EXPECT_EQ(model.getLast(), nullptr);
  model.append(MakeLabels({"A", "B"}));
  EXPECT_EQ(model.get(2), nullptr);
  EXPECT_EQ(static_cast<cTestLabel*>(model.getLast())->text(), QStringLiteral("B"));
  // An index outside the rows is ignored on both sides, past the end and negative.
  model.remove(7);
  model.remove(-1);
  EXPECT_EQ(model.count(), 2);

  const QVariantList entries = model.toVarArray();
  ASSERT_EQ(entries.size(), 2);
  // The variants hold the concrete item pointer type instead of a plain QObject pointer, so
  // value<cTestLabel*>() works on them directly.
  EXPECT_EQ(entries.at(0).metaType(), QMetaType::fromType<cTestLabel*>());
  EXPECT_EQ(entries.at(1).value<cTestLabel*>(), model.at(1));
}

TEST(QQmlObjectListModel, UidIndexFollowsTheProperty) {
  // The third argument names the property that serves as the lookup key; the empty second one
  // leaves the model without a display role.
  tLabelModel model(nullptr, QByteArray(), "text");
  model.append(MakeLabels({"one", "", "two"}));
  EXPECT_EQ(model.get(QStringLiteral("one")), model.at(0));
  // Row 1 has an empty text, yet it cannot be found by it: an empty key counts as having no key.
  EXPECT_EQ(model.get(QString()), nullptr);
  // The lookup follows the property's notify signal. The old key must go as the new one comes in,
  // or a stale text would still find the item.
  model.at(0)->setText(QStringLiteral("uno"));
  EXPECT_EQ(model.get(QStringLiteral("one")), nullptr);
  EXPECT_EQ(model.get(QStringLiteral("uno")), model.at(0));
  model.remove(2);
  EXPECT_EQ(model.get(QStringLiteral("two")), nullptr);

  tLabelModel noUid;
  noUid.append(MakeLabels({"one"}));
  EXPECT_EQ(noUid.get(QStringLiteral("one")), nullptr);
}

TEST(QQmlObjectListModel, ScriptSeesCountAndMapVisitsEveryItem) {
  QJSEngine engine;
  tLabelModel* model = new tLabelModel();
  // Settled before the model is wrapped. An object without a parent that is handed to newQObject
  // would by default belong to the garbage collector, which would clash with the delete at the end
  // of this test.
  QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
  model->append(MakeLabels({"A", "B", "C"}));
  engine.globalObject().setProperty(QStringLiteral("model"), engine.newQObject(model));
  // The function collects the texts as A,B,C, then the count property adds 3 and get(1), counted
  // from zero, adds B.
  const QJSValue result = engine.evaluate(QStringLiteral(
      "var texts = []; model.map(function (item) { texts.push(item.text) }); "
      "texts.join(',') + '/' + model.count + '/' + model.get(1).text"));
  EXPECT_EQ(result.toString(), QStringLiteral("A,B,C/3/B"));
  delete model;
}

// --- cQObjectCppOwned

TEST(QObjectCppOwned, SurvivesGarbageCollectionAndIsNoMetaClass) {
  QJSEngine engine;
  QPointer<cRecentProject> entry = new cRecentProject(nullptr, QStringLiteral("n"), QStringLiteral("l"));
  // The entry has neither a parent nor an ownership set here, and the script keeps no reference
  // once the function returns. By Qt's default rules the collector would be free to delete it, so
  // its survival shows that the class itself claims C++ ownership.
  engine.evaluate(QStringLiteral("(function (o) { var copy = o; })")).call(QJSValueList{engine.newQObject(entry)});
  engine.collectGarbage();
  // A deletion requested by the collector may still be waiting as an event, so it is flushed
  // before the pointer is checked.
  ProcessDeferredDeletes();
  ASSERT_FALSE(entry.isNull());
  // The ownership helper must not appear in the meta-object chain, while the concrete class stays
  // visible to inherits() and qobject_cast.
  EXPECT_FALSE(entry->inherits("cQObjectCppOwned"));
  EXPECT_TRUE(entry->inherits("cRecentProject"));
  EXPECT_EQ(qobject_cast<cRecentProject*>(static_cast<QObject*>(entry.data())), entry.data());

  QObject parent;
  QPointer<cRecentProject> child = new cRecentProject(&parent, QString(), QString());
  // With C++ ownership nothing else frees the entry, so the test does. The second entry belongs to
  // its parent and is unaffected.
  delete entry.data();
  EXPECT_FALSE(child.isNull());
}

// --- Theme colours

// Every "Theme.<property>[.<member>]" a QML document of the application reads resolves
// in a QML engine with the program's types registered.
TEST(ThemeColours, EveryPathTheDocumentsReadResolves) {
  // The types must be registered and the theme object must exist before an engine loads a document
  // that imports ZMXStrovel and reads Theme.
  RegisterTypes();
  gThemeColours = new cThemeColours();
  QStringList paths;
  // Captures the property and at most one member, so Theme.a.b.c yields a.b. The word boundary
  // leaves out longer names that merely end in Theme. Matching works on raw text, so uses inside
  // comments and strings of a document are checked as well.
  const QRegularExpression use(QStringLiteral("\\bTheme\\.([A-Za-z_]\\w*(?:\\.[A-Za-z_]\\w*)?)"));
  QDirIterator documents(QString::fromUtf8(ZMX_QML_FOLDER), {QStringLiteral("*.qml")}, QDir::Files,
                         QDirIterator::Subdirectories);
  while (documents.hasNext()) {
    QFile document(documents.next());
    ASSERT_TRUE(document.open(QIODevice::ReadOnly)) << document.fileName().toStdString();
    for (auto match = use.globalMatch(QString::fromUtf8(document.readAll())); match.hasNext();) {
      const QString path = match.next().captured(1);
      if (!paths.contains(path)) paths.append(path);
    }
  }
  // A wrong or empty folder would leave nothing to check and let the test pass without testing
  // anything.
  ASSERT_FALSE(paths.isEmpty());
  // One property per path, read as the documents read it.
  QString text = QStringLiteral("import QtQml\nimport ZMXStrovel\nQtObject {\n");
  // Path number i becomes property p<i>, so the reading loop below can go from a bad value back to
  // the path that caused it.
  for (int i = 0; i < paths.size(); ++i) text += QStringLiteral("  property var p%1: Theme.%2\n").arg(i).arg(paths[i]);
  text += QStringLiteral("}\n");
  {
    // This block ends before the theme is deleted, so the engine and the objects bound to the
    // theme are gone while it still exists.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(text.toUtf8(), QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    for (int i = 0; i < paths.size(); ++i) {
      const QVariant value = object->property(QStringLiteral("p%1").arg(i).toLatin1().constData());
      // A binding to an undefined path still lets the object be created, so the values have to be
      // inspected one by one. Undefined shows up as an invalid variant and null as a null one.
      EXPECT_TRUE(value.isValid() && !value.isNull()) << "Theme." << paths[i].toStdString();
    }
    // A path the theme does not publish stays unresolved.
    QQmlComponent missing(&engine);
    // Counter-check: a name the theme lacks must read as invalid here, otherwise the loop above
    // could not detect a missing path.
    missing.setData("import QtQml\nimport ZMXStrovel\nQtObject { property var p: Theme.noSuchColour }\n", QUrl());
    std::unique_ptr<QObject> probe(missing.create());
    ASSERT_TRUE(probe);
    EXPECT_FALSE(probe->property("p").isValid());
  }
  delete gThemeColours;
  // The global has to be null again, because the singleton test expects Instance() to find no
  // object.
  gThemeColours = nullptr;
}

TEST(ThemeColours, ScaleFactorNotifiesOnlyOnChange) {
  cThemeColours theme;
  QSignalSpy changed(&theme, &cThemeColours::scaleFactorChanged);
  // No signal follows, so a new theme must already be at scale 1.0.
  theme.setScaleFactor(1.0);
  EXPECT_EQ(changed.count(), 0);
  theme.setScaleFactor(1.5);
  EXPECT_EQ(changed.count(), 1);
  theme.setScaleFactor(1.5);
  EXPECT_EQ(changed.count(), 1);
  // NaN is not equal even to itself, so a plain comparison treats each of these calls as a change
  // and the count goes from 1 to 3.
  theme.setScaleFactor(std::numeric_limits<double>::quiet_NaN());
  theme.setScaleFactor(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(changed.count(), 3);
}

TEST(GuiSingletons, InstanceWithoutObjectTracesAndGivesNull) {
  cTraceCapture capture;
  // Instance() hands out the global pointer and creates nothing. With the pointer null it must
  // return null and leave a trace naming the missing object.
  EXPECT_EQ(cThemeColours::Instance(), nullptr);
  EXPECT_EQ(cUISettings::Instance(), nullptr);
  EXPECT_EQ(cDrawingUtility::Instance(), nullptr);
  EXPECT_TRUE(capture.Contains("gThemeColours is NULL"));
  EXPECT_TRUE(capture.Contains("gUISettings is NULL"));
  EXPECT_TRUE(capture.Contains("gDrawingUtility is NULL"));

  // Whoever needs the settings assigns the global; Instance() then returns exactly that object.
  // The two properties read below are defaults of a new one.
  gUISettings = new cUISettings();
  EXPECT_EQ(cUISettings::Instance(), gUISettings);
  EXPECT_TRUE(gUISettings->property("enableDisplayAsConnected").toBool());
  EXPECT_EQ(gUISettings->property("listboxBackGroundColour").value<QColor>(), QColor(0, 0, 0));
  delete gUISettings;
  gUISettings = nullptr;
}

// --- Font table

// Fonts made once; every scaled font is its base font at the scaled size (4 points at
// least) and the styles draw with the scaled fonts.
TEST(FontManager, ScaledFontsFollowTheScale) {
  // Removes a table an earlier test may have left behind, because Init would keep it together with
  // its old scale.
  cFontManager::DeleteInstance();
  for (float scale : {1.0f, 0.5f, 1.5f}) {
    cFontManager* fonts = cFontManager::Init(scale);
    // A second Init returns the existing table and ignores its argument. The size checks below use
    // the first scale, so a table rescaled to 2.0 would fail them.
    EXPECT_EQ(cFontManager::Init(2.0f), fonts);
    EXPECT_EQ(cFontManager::Instance(), fonts);
    for (int index = 0; index < cFontManager::NUMBER_OF_FONTS; ++index) {
      const QFont& base = fonts->BaseFont(index);
      const QFont& scaled = fonts->ScaledFont(index).mFont;
      EXPECT_EQ(scaled.family(), base.family()) << index;
      EXPECT_EQ(scaled.weight(), base.weight()) << index;
      EXPECT_FALSE(scaled.italic()) << index;
      // The scaled size is cut to a whole number, then raised to 4 if smaller. A base of 11 points
      // at 1.5 gives 16.5 and so 16; a base of 7 at 0.5 gives 3.5, then 3, and ends at 4.
      EXPECT_EQ(scaled.pointSize(), std::max(4, int(base.pointSize() * double(scale)))) << index;
    }
    for (const sTextStyle* style : {&fonts->mStyleSmall, &fonts->mStyleWhite, &fonts->mStyleGrey,
                                    &fonts->mStyleDefault, &fonts->mStyleBold}) {
      ASSERT_NE(style->mColour, nullptr);
      // Together with the next check this requires the style to point into the table's own array
      // and not at a separate copy, so it draws with the scaled font.
      EXPECT_GE(style->mFont, &fonts->mScaledFonts[0]);
      EXPECT_LT(style->mFont, &fonts->mScaledFonts[cFontManager::NUMBER_OF_FONTS]);
    }
    // Must hold at scale 0.5 too, so the 4 point minimum may not make the small and default fonts
    // equal.
    EXPECT_LT(fonts->mStyleSmall.mFont->mFont.pointSize(), fonts->mStyleDefault.mFont->mFont.pointSize());
    EXPECT_EQ(fonts->mStyleBold.mFont->mFont.weight(), QFont::Bold);
    EXPECT_NE(*fonts->mStyleWhite.mColour, *fonts->mStyleDefault.mColour);
    // Without this the next pass of the loop would get the table back at the old scale.
    cFontManager::DeleteInstance();
  }
}

// A scaled font's metrics are those of the font applied to text.
TEST(FontManager, MetricsAreThoseOfTheAppliedFont) {
  cFontManager::DeleteInstance();
  // The reference points into the table, so it must not be used after DeleteInstance.
  sScaledFont& scaled = cFontManager::Init(1.0f)->ScaledFont(15);
  // Metrics are worked out on demand: they are not valid until EnsureMetrics has run, so callers
  // must call it before reading ascent, descent or height.
  EXPECT_FALSE(scaled.mMetricsValid);
  scaled.EnsureMetrics();
  EXPECT_TRUE(scaled.mMetricsValid);
  const QFontMetrics applied(scaled.mFont);
  EXPECT_EQ(scaled.mAscent, applied.ascent());
  EXPECT_EQ(scaled.mDescent, applied.descent());
  // The height is one more than the two parts together, so an ascent of 12 and a descent of 3 give
  // 16. The next check then rules out both parts being zero.
  EXPECT_EQ(scaled.mHeight, scaled.mAscent + scaled.mDescent + 1);
  EXPECT_GT(scaled.mHeight, 1);
  cFontManager::DeleteInstance();
}

TEST(FontManagerDeathTest, UseBeforeInitStopsTheProgram) {
  // In this style the child process starts the test program afresh and runs this test from its
  // beginning, instead of going on from a fork of the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Brings back the state before Init, which the child needs as well; with a table present
  // Instance() would simply return it.
  cFontManager::DeleteInstance();
  EXPECT_DEATH(cFontManager::Instance(), "Cannot use fonts before Init in main e.g. globals");
}

// --- Drawing helpers

TEST(DrawingUtility, QuarterEllipsesEndWhereTheSectorSays) {
  struct sArcCase {
    cDrawingUtility::eEllipseSector sector;
    bool clockwise;
    QPointF end;
  };
  // Each path starts at (10, 20) with radius 5, and y grows downwards. The sector names the
  // quarter that is drawn and the direction decides which end comes first. Clockwise through the
  // top left runs from the left end up to the top, ending at (15, 15); anticlockwise it runs from
  // the top down to the left, ending at (5, 25).
  const sArcCase cases[] = {
      {cDrawingUtility::SECTOR_TOP_LEFT, true, {15, 15}},     {cDrawingUtility::SECTOR_TOP_RIGHT, true, {15, 25}},
      {cDrawingUtility::SECTOR_BOTTOM_RIGHT, true, {5, 25}},  {cDrawingUtility::SECTOR_BOTTOM_LEFT, true, {5, 15}},
      {cDrawingUtility::SECTOR_TOP_LEFT, false, {5, 25}},     {cDrawingUtility::SECTOR_TOP_RIGHT, false, {5, 15}},
      {cDrawingUtility::SECTOR_BOTTOM_RIGHT, false, {15, 15}}, {cDrawingUtility::SECTOR_BOTTOM_LEFT, false, {15, 25}},
  };
  for (const sArcCase& c : cases) {
    QPainterPath path;
    path.moveTo(10, 20);
    if (c.clockwise)
      cDrawingUtility::DrawClockwiseQuarterEllipse(path, c.sector, 5);
    else
      cDrawingUtility::DrawAntiClockwiseQuarterEllipse(path, c.sector, 5);
    EXPECT_NEAR(path.currentPosition().x(), c.end.x(), 1e-6) << c.sector << " " << c.clockwise;
    EXPECT_NEAR(path.currentPosition().y(), c.end.y(), 1e-6) << c.sector << " " << c.clockwise;
    // The arc starts where the path stood: no connecting line before the curve.
    EXPECT_TRUE(path.elementAt(1).isCurveTo()) << c.sector << " " << c.clockwise;
  }
  cTraceCapture capture;
  QPainterPath path;
  // The cast produces a sector outside the named ones, which must be reported in the trace.
  cDrawingUtility::DrawClockwiseQuarterEllipse(path, static_cast<cDrawingUtility::eEllipseSector>(7), 5);
  EXPECT_TRUE(capture.Contains("Unhandled enum value"));
}

TEST(DrawingUtility, RoundedRectanglesUseTheChosenRadii) {
  QPainterPath rounded;
  cDrawingUtility::BuildRoundedRectPath(rounded, QRectF(0, 0, 100, 50), 5, 10, true, false, false, false);
  EXPECT_EQ(rounded.boundingRect(), QRectF(0, 0, 100, 50));
  // With radius 10 the corner's centre is (10, 10), and this point lies about 11.3 away, outside
  // the curve. With radius 5 the centre would be (5, 5) at a distance of about 4.2, inside, so the
  // point tells the two radii apart.
  EXPECT_FALSE(rounded.contains(QPointF(2, 2)));    // top-left takes radius B (10)
  EXPECT_TRUE(rounded.contains(QPointF(97, 47)));   // bottom-right takes radius A (5)
  EXPECT_FALSE(rounded.contains(QPointF(99.5, 49.5)));

  QPainterPath partly;
  // The first group of four flags says which corners are rounded and the second which of them take
  // radius B. Here the top left stays square and the other three get radius 5.
  cDrawingUtility::BuildPartlyRoundedRectPath(partly, QRectF(0, 0, 100, 50), 5, 10, false, true, true, true, false,
                                              false, false, false);
  EXPECT_TRUE(partly.contains(QPointF(0.5, 0.5)));  // square corner
  EXPECT_FALSE(partly.contains(QPointF(99.5, 0.5)));
}

TEST(DrawingUtility, GeometryAndColourHelpers) {
  QRect rect(0, 0, 10, 10);
  // Changes the rectangle in place and takes 2 off each side, so 10 becomes 6. The floating-point
  // version below returns a new rectangle instead.
  cDrawingUtility::InsetRect(rect, 2);
  EXPECT_EQ(rect, QRect(2, 2, 6, 6));
  EXPECT_EQ(cDrawingUtility::InsetRectF(QRectF(0, 0, 10, 10), 1.5), QRectF(1.5, 1.5, 7, 7));
  QRect small(0, 0, 3, 4);
  // Integer centring drops the half: the horizontal gap is (10 - 3) / 2 = 3, giving 13, where the
  // floating-point version gives 13.5. The size stays as it was.
  cDrawingUtility::CentreRect(small, QRect(10, 10, 10, 10));
  EXPECT_EQ(small, QRect(13, 13, 3, 4));
  QRectF smallF(0, 0, 3, 4);
  cDrawingUtility::CentreRectF(smallF, QRectF(10, 10, 10, 10));
  EXPECT_EQ(smallF, QRectF(13.5, 13, 3, 4));

  // Hue wraps while the rest is clamped: 350 + 20 becomes 10, 200 + 100 stops at 255, and 100 -
  // 200 and 10 - 20 stop at 0. The hue can still be read at value 0 because the colour stays in
  // HSV; a trip through RGB would turn it into plain black and lose it.
  const QColor wrapped = cDrawingUtility::AdjustColourHsv(QColor::fromHsv(350, 200, 100, 10), 20, 100, -200, -20);
  EXPECT_EQ(wrapped.hsvHue(), 10);
  EXPECT_EQ(wrapped.hsvSaturation(), 255);
  EXPECT_EQ(wrapped.value(), 0);
  EXPECT_EQ(wrapped.alpha(), 0);

  QImage image(2, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgba(10, 20, 30, 0));
  image.setPixel(1, 0, qRgba(10, 20, 30, 255));
  cDrawingUtility::SetImageAlpha(image, 100);
  // A fully transparent pixel must stay transparent, otherwise the empty area around a drawn shape
  // would become visible.
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(image.pixel(1, 0)), 100);

  QPainterPath chord;
  cDrawingUtility::BuildChordArcPath(chord, 200, M_PI / 2, 0);
  // The ends lie symmetrically, 8 in from the left and 200 - 8 = 192 on the right, and at the same
  // height.
  EXPECT_NEAR(chord.elementAt(0).x, 8.0, 1e-6);
  EXPECT_NEAR(chord.currentPosition().x(), 192.0, 1e-6);
  EXPECT_NEAR(chord.currentPosition().y(), chord.elementAt(0).y, 1e-6);
}

// --- Image ids

TEST(QMLFactoryImageProvider, IdsSelectTheirPainterInOrder) {
  typedef cQMLFactoryImageProvider P;
  struct sIdCase {
    const char* id;
    P::ePainter painter;
    const char* style;
  };
  // Several ids contain a shorter one, such as ROTARY_DIAL and ROTARY, or LIST_SELECTION_HANDLE
  // and LIST_SELECTION, so the more specific rule has to be tried first. The style is normally the
  // whole id, but the BUTTON_ and METER_BORDERED_BACKGROUND prefixes are cut off, leaving for
  // example _STYLE.
  const sIdCase cases[] = {
      {"ROTARY_DIAL*DEFAULT", P::PAINTER_ROTARY_DIAL, "ROTARY_DIAL*DEFAULT"},
      {"ROTARY*GLOW*DEFAULT*ON*", P::PAINTER_ROTARY, "ROTARY*GLOW*DEFAULT*ON*"},
      {"PANEL_DARK", P::PAINTER_PANEL, "PANEL_DARK"},
      {"PAN_ACTIVE", P::PAINTER_PAN, "PAN_ACTIVE"},
      {"LIST_SELECTION_HANDLE*DISABLED", P::PAINTER_LIST_SELECTION_HANDLE, "LIST_SELECTION_HANDLE*DISABLED"},
      {"LIST_SELECTION", P::PAINTER_LIST_SELECTION, "LIST_SELECTION"},
      {"CELL_STEREO_X", P::PAINTER_CELL, "CELL_STEREO_X"},
      {"BUTTON_RED_RECT_BUTTON *ON*", P::PAINTER_BUTTON, "RED_RECT_BUTTON *ON*"},
      {"METER_BORDERED_BACKGROUND_STYLE", P::PAINTER_METER_BORDERED_BACKGROUND, "_STYLE"},
      {"A GEQ_RTA PEAK", P::PAINTER_GEQ_RTA, "A GEQ_RTA PEAK"},
      {"DEFAULT_TINY_METER", P::PAINTER_METER_GRADIENT, "DEFAULT_TINY_METER"},
      {"GREY_GR_METER", P::PAINTER_METER_WITH_SCALE, "GREY_GR_METER"},
      {"METER_STEREO_STYLE_DEFAULT", P::PAINTER_STEREO_METER_WITH_SCALE, "METER_STEREO_STYLE_DEFAULT"},
      {"FADER_STYLE_DEFAULT KNOB", P::PAINTER_FADER_CAP, "FADER_STYLE_DEFAULT KNOB"},
      {"FADER_STYLE_DEFAULT BACKGROUND", P::PAINTER_FADER_BACKGROUND, "FADER_STYLE_DEFAULT BACKGROUND"},
      {"FADER_STYLE_DEFAULT", P::PAINTER_NULL_IMAGE, "FADER_STYLE_DEFAULT"},
      {"PROGRESS_BAR_BACKGROUND", P::PAINTER_PROGRESS_BAR_BACKGROUND, "PROGRESS_BAR_BACKGROUND"},
      {"WHITE_LOCK", P::PAINTER_ICON, "WHITE_LOCK"},
      {"GLOBAL_SAFES", P::PAINTER_ICON, "GLOBAL_SAFES"},
      {"NO_SUCH_STYLE", P::PAINTER_NONE, "NO_SUCH_STYLE"},
  };
  for (const sIdCase& c : cases) {
    const P::sSelection selection = P::Select(QString::fromLatin1(c.id), QSize(30, 20));
    // This flag is separate from the painter: a bare FADER_STYLE_DEFAULT selects
    // PAINTER_NULL_IMAGE and still leaves the flag false.
    EXPECT_FALSE(selection.nullImage) << c.id;
    EXPECT_EQ(selection.painter, c.painter) << c.id;
    EXPECT_EQ(selection.style, QString::fromLatin1(c.style)) << c.id;
  }
  // SLIDER ignores the requested size and is drawn at a fixed 40 by 20.
  EXPECT_EQ(P::Select(QStringLiteral("SLIDER"), QSize(300, 300)).size, QSize(40, 20));
  // A request with no width normally ends in a null image, but a BI_LED id is exempt and still
  // selects the lamp painter at 0 by 0.
  EXPECT_TRUE(P::Select(QStringLiteral("LED RED*ON*"), QSize(0, 10)).nullImage);
  const P::sSelection bypass = P::Select(QStringLiteral("BI_LED RED*ON*"), QSize(0, 0));
  EXPECT_FALSE(bypass.nullImage);
  EXPECT_EQ(bypass.painter, P::PAINTER_LED_LAMP);
}

TEST(QMLFactoryImageProvider, UnknownIdIsMagentaWithATrace) {
  cQMLFactoryImageProvider provider;
  cTraceCapture capture;
  QSize size;
  const QImage unknown = provider.requestImage(QStringLiteral("NOPE"), &size, QSize(8, 6));
  EXPECT_EQ(size, QSize(8, 6));
  // An id that no rule matches gives a solid, conspicuous colour at the requested size instead of
  // an empty image.
  EXPECT_EQ(unknown.pixelColor(3, 3), QColor(255, 0, 255));
  EXPECT_TRUE(capture.Contains("Unhandled style in cQMLFactoryImageProvider: NOPE"));

  struct sRtaCase {
    const char* id;
    QColor colour;
  };
  // The first id contains the second and the second contains the third, so INACTIVE has to win
  // over PEAK and PEAK over the plain form. They give transparent, red and green.
  const sRtaCase rta[] = {{"GEQ_RTA INACTIVE PEAK", QColor(0, 0, 0, 0)},
                          {"GEQ_RTA PEAK", QColor(255, 0, 0)},
                          {"GEQ_RTA", QColor(0, 255, 0)}};
  for (const sRtaCase& c : rta)
    EXPECT_EQ(provider.requestImage(QString::fromLatin1(c.id), &size, QSize(4, 4)).pixelColor(1, 1), c.colour) << c.id;

  // The empty size is decided before the unknown id: the result is a null image, not a magenta
  // one, and the reported size is empty.
  EXPECT_TRUE(provider.requestImage(QStringLiteral("NOPE"), &size, QSize(0, 4)).isNull());
  EXPECT_TRUE(size.isEmpty());
}

// --- Found units

TEST(AvailableUnit, AnnouncementTextGivesVersionTypeAndRevision) {
  // The N field says ZMX-32 in every text, while the expected names differ. That shows the
  // displayed name to come from the T field and not from N.
  const char* const TEMPLATE = "{\"V\":[\"%1\",\"%2\",\"%3\"], \"N\":\"ZMX-32\", \"REV\":\"%4\", \"T\":\"%5\"}";
  struct sUnitCase {
    QString info;
    QString version;
    bool requiresUpdate;
    bool later;
    int type;
    QString nameAndVersion;
  };
  auto info = [&](const QString& a, const QString& b, const QString& c, const QString& rev, const QString& type) {
    // The call with several arguments replaces all placeholders in one pass, so a percent sign
    // inside a value would not be taken for another placeholder.
    return QString::fromLatin1(TEMPLATE).arg(a, b, c, rev, type);
  };
  // The three V parts are joined as 1, 6, 2 to 1.62. The expectations take 1.61 as the program's
  // own version: any other version requires an update, older or newer, but just a higher one
  // counts as later, so 1.59 gives true and false. An unrecognised T falls back to type 1, shown
  // as ZMX-64, and a text too short to read gives version 0.0X without a revision.
  const sUnitCase cases[] = {
      {info("1", "6", "1", " - Rev. 94016", "ZMX-32-Unit"), "1.61", false, false, 2, "U (ZMX-32  V1.61 - Rev. 94016)"},
      {info("1", "6", "2", " - Rev. 1", "ZMX-16-Unit"), "1.62", true, true, 3, "U (ZMX-16  V1.62 - Rev. 1)"},
      {info("1", "7", "0", "", "Error"), "1.70", true, true, 0, "U (Error  V1.70)"},
      {info("2", "0", "0", " - Rev. 2", "Other"), "2.00", true, true, 1, "U (ZMX-64  V2.00 - Rev. 2)"},
      {info("1", "5", "9", " - Rev. 3", "ZMX-64-Unit"), "1.59", true, false, 1, "U (ZMX-64  V1.59 - Rev. 3)"},
      {QStringLiteral("short"), "0.0X", true, false, 1, "U (ZMX-64  V0.0X)"},
  };
  for (const sUnitCase& c : cases) {
    // Created without a parent, so the test owns the unit and deletes it at the end of each pass.
    cAvailableUnit* unit = cAvailableUnit::FromAnnouncement(nullptr, QStringLiteral("U"), QString(), c.info);
    EXPECT_EQ(unit->version(), c.version) << qPrintable(c.info);
    EXPECT_EQ(unit->requiresUpdate(), c.requiresUpdate) << qPrintable(c.info);
    EXPECT_EQ(unit->isLaterVersionThanMe(), c.later) << qPrintable(c.info);
    EXPECT_EQ(unit->unitType(), c.type) << qPrintable(c.info);
    EXPECT_EQ(unit->unitNameAndVersion(), c.nameAndVersion) << qPrintable(c.info);
    // An announcement alone must not raise the mismatch flag, whichever type it names.
    EXPECT_FALSE(unit->projectUnitTypeMismatch());
    delete unit;
  }
}

#include "test_strovel_components.moc"
