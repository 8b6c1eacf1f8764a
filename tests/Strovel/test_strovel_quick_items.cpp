// The meter clip item's geometry (built without a window) and the model of plain values.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSignalSpy>
#include <cmath>
#include <limits>
#include <memory>

#include "MeterClipItem.h"
#include "QQmlVariantListModel.h"
#include "RegisterTypes.h"
#include "TraceCapture.h"

namespace {

// Reaches updatePaintNode without a scene graph.
class cClipUnderTest : public cMeterClipItem {
 public:
  // QQuickItem declares this hook protected, hence the subclass. The second argument is null, so
  // these tests hold as long as the item does not read the update data.
  QSGNode* Update(QSGNode* old) { return updatePaintNode(old, nullptr); }
};

// One node of a clip item, released with the test.
struct sClip {
  cClipUnderTest item;
  // Owned here, while the item gets a plain pointer. Being declared after the item, the node is
  // destroyed before it.
  std::unique_ptr<QSGNode> node;

  // The default clip height of 1e6 exceeds the item heights used in these tests, so the body stays
  // uncut unless a test passes its own value.
  sClip(float width, float height, float radius, float clipHeight = 1e6f, bool invertY = false) {
    item.setSize(QSizeF(width, height));
    item.setRadius(radius);
    item.setClipHeight(clipHeight);
    item.setInvertY(invertY);
  }
  QSGGeometry* Geometry() {
    QSGNode* next = item.Update(node.get());
    // The first call passes null and receives a new node; later calls get the same pointer back.
    // Resetting a unique_ptr to the pointer it already holds would delete the node still in use,
    // hence the comparison.
    if (next != node.get()) node.reset(next);
    return static_cast<QSGGeometryNode*>(node.get())->geometry();
  }
};

// Solves vertices = 12n + 18 for n: 4n + 4 body vertices, four between body and fringe, 8n + 8 for
// the fringe pairs and two for the closing pair. So 66 vertices give n = 4. A plain quad has 4
// vertices and no segments, so the formula does not apply to it.
int SegmentsOf(int vertices) { return (vertices - 18) / 12; }

}  // namespace

// --- Meter clip item

TEST(MeterClipItem, VertexCountFollowsTheRadius) {
  struct sCase {
    float radius;
    int vertices;
    float storedRadius;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The segment count grows with the radius: 2 gives n = 2, 10 gives n = 4 and 50 gives n = 9.
  // Negative and NaN radii are stored as 0. A radius of 0.05 is stored as it is but still drawn as
  // a plain quad of 4 vertices.
  for (const sCase& c : {sCase{10, 66, 10}, sCase{2, 42, 2}, sCase{50, 126, 50}, sCase{0, 4, 0}, sCase{-5, 4, 0},
                         sCase{nan, 4, 0}, sCase{0.05f, 4, 0.05f}}) {
    sClip clip(200, 300, c.radius);
    QSGGeometry* geometry = clip.Geometry();
    EXPECT_EQ(geometry->vertexCount(), c.vertices) << c.radius;
    EXPECT_EQ(clip.item.radius(), c.storedRadius) << c.radius;
    EXPECT_EQ(geometry->drawingMode(), QSGGeometry::DrawTriangleStrip);
    // Two float coordinates and four colour bytes make 12 bytes, the layout that
    // vertexDataAsColoredPoint2D relies on in the tests below.
    EXPECT_EQ(geometry->sizeOfVertex(), 12);
  }
}

TEST(MeterClipItem, RadiusIsCappedAtHalfTheSmallerSide) {
  // Half of the smaller side is 40 / 2 = 20, so a radius of 30 must give the same points as a
  // radius of 20, in the same order.
  sClip capped(40, 100, 30);
  sClip twenty(40, 100, 20);
  QSGGeometry* a = capped.Geometry();
  QSGGeometry* b = twenty.Geometry();
  ASSERT_EQ(a->vertexCount(), b->vertexCount());
  const auto* va = a->vertexDataAsColoredPoint2D();
  const auto* vb = b->vertexDataAsColoredPoint2D();
  for (int k = 0; k < a->vertexCount(); ++k) {
    EXPECT_FLOAT_EQ(va[k].x, vb[k].x) << k;
    EXPECT_FLOAT_EQ(va[k].y, vb[k].y) << k;
  }
  // The widest body row of the capped shape is the full width 40 at y = 20.
  const int n = SegmentsOf(a->vertexCount());
  // Body vertices come in rows of a left and a right point. Rows 0 to n run down the top corners,
  // so row n, at vertices 2n and 2n + 1, is the first at full width.
  EXPECT_FLOAT_EQ(va[2 * n].x, 0.0f);
  EXPECT_FLOAT_EQ(va[2 * n + 1].x, 40.0f);
  EXPECT_NEAR(va[2 * n].y, 20.0f, 1e-4);
}

TEST(MeterClipItem, BodyIsClampedToTheCoveredBand) {
  struct sCase {
    float clipHeight;
    bool invertY;
    float low;
    float high;
  };
  // Without inversion the band runs from 0 to the clip height, cut off at the item's height: 500
  // becomes 100. Inverted, it is measured from the bottom, so 25 on a height of 100 covers 75 to
  // 100.
  for (const sCase& c : {sCase{0, false, 0, 0}, sCase{40, false, 0, 40}, sCase{100, false, 0, 100},
                         sCase{500, false, 0, 100}, sCase{25, true, 75, 100}}) {
    sClip clip(30, 100, 10, c.clipHeight, c.invertY);
    QSGGeometry* geometry = clip.Geometry();
    const int n = SegmentsOf(geometry->vertexCount());
    // The segment count depends on the radius and not on the clip height. Even at clip height 0
    // the body keeps its 4n + 4 = 20 vertices, folded onto one line.
    ASSERT_EQ(n, 4);
    const auto* v = geometry->vertexDataAsColoredPoint2D();
    float low = 1e9f, high = -1e9f;
    // Stops at 4n + 3, the last body vertex. The fringe lies outside the shape and would widen the
    // measured range.
    for (int k = 0; k <= 4 * n + 3; ++k) {
      low = std::min(low, v[k].y);
      high = std::max(high, v[k].y);
      EXPECT_EQ(v[k].a, 255) << k;
    }
    EXPECT_FLOAT_EQ(low, c.low) << c.clipHeight << " " << c.invertY;
    EXPECT_FLOAT_EQ(high, c.high) << c.clipHeight << " " << c.invertY;
  }
  // Clip height 0 without radius: a quad along the top edge; inverted, along the bottom.
  sClip flat(30, 100, 0, 0);
  // The quad's vertices are ordered top left, top right, bottom left, bottom right, so indices 0
  // and 1 lie on the upper edge and 2 and 3 on the lower.
  const auto* q = flat.Geometry()->vertexDataAsColoredPoint2D();
  EXPECT_EQ(q[2].y, 0.0f);
  sClip inverted(30, 100, 0, 25, true);
  q = inverted.Geometry()->vertexDataAsColoredPoint2D();
  EXPECT_EQ(q[0].y, 75.0f);
  EXPECT_EQ(q[3].y, 100.0f);
  EXPECT_EQ(q[3].x, 30.0f);
}

// The fringe's outer points fade out 0.75 pixel outside the shape; the closing pair repeats
// the fringe's first pair.
TEST(MeterClipItem, FringeLiesOutsideTheShapeAndFades) {
  const QColor colour(10, 20, 30, 178);
  sClip clip(50, 120, 10);
  clip.item.setColor(colour);
  QSGGeometry* geometry = clip.Geometry();
  const int n = SegmentsOf(geometry->vertexCount());
  const auto* v = geometry->vertexDataAsColoredPoint2D();
  // Distance of a point outside the rounded rectangle 50 × 120 with radius 10.
  auto outside = [](float x, float y) {
    // The nearest point of the inner rectangle that joins the corner centres, 10 to 40 by 10 to
    // 110. The distance to it, less the radius, is the distance from the outline: (50.75, 60)
    // clamps to (40, 60) and gives 10.75 - 10 = 0.75.
    const float cx = std::clamp(x, 10.0f, 40.0f);
    const float cy = std::clamp(y, 10.0f, 110.0f);
    return std::hypot(x - cx, y - cy) - 10.0f;
  };
  // Even k is the point on the outline in the full colour, and k + 1 its transparent partner. With
  // n = 4 this visits vertices 24 to 63, which is 20 pairs, and leaves the closing pair 64 and 65
  // to the checks after the loop.
  for (int k = 4 * n + 8; k < 12 * n + 16; k += 2) {
    EXPECT_EQ(v[k].a, 178) << k;
    EXPECT_EQ(v[k].r, 10) << k;
    EXPECT_EQ(v[k + 1].a, 0) << k;
    EXPECT_NEAR(std::hypot(v[k + 1].x - v[k].x, v[k + 1].y - v[k].y), 0.75, 1e-4) << k;
    EXPECT_GT(outside(v[k + 1].x, v[k + 1].y), 0.5f) << k;
  }
  EXPECT_EQ(v[12 * n + 16].x, v[4 * n + 8].x);
  EXPECT_EQ(v[12 * n + 17].y, v[4 * n + 9].y);
  EXPECT_EQ(v[12 * n + 17].a, 0);
}

TEST(MeterClipItem, EmptySizeKeepsTheRebuildPending) {
  // Either side being zero is enough to give a geometry without vertices. The node still exists,
  // so the next update can fill it.
  for (const QSizeF& size : {QSizeF(0, 50), QSizeF(20, 0)}) {
    sClip clip(float(size.width()), float(size.height()), 2, 10);
    EXPECT_EQ(clip.Geometry()->vertexCount(), 0);
    clip.item.setSize(QSizeF(20, 50));
    // A radius of 2 gives two segments and 12 × 2 + 18 = 42 vertices.
    EXPECT_EQ(clip.Geometry()->vertexCount(), 42);
  }
}

// Nothing is rebuilt while nothing changed; any change rebuilds in the same geometry.
TEST(MeterClipItem, RebuildsOnlyAfterAChange) {
  sClip clip(20, 80, 4, 10);
  QSGGeometry* geometry = clip.Geometry();
  auto* node = static_cast<QSGGeometryNode*>(clip.node.get());
  const float before = geometry->vertexDataAsColoredPoint2D()[2].y;
  // Plants a marker in the vertex data. No rebuild could write -7, because the shape starts at 0
  // and its fringe reaches just 0.75 outside, so a surviving marker means that the vertices were
  // not written again.
  geometry->vertexDataAsColoredPoint2D()[2].y = -7.0f;
  EXPECT_EQ(clip.Geometry(), geometry);
  EXPECT_EQ(geometry->vertexDataAsColoredPoint2D()[2].y, -7.0f) << "rebuilt without a change";
  clip.item.setClipHeight(10);
  EXPECT_EQ(geometry->vertexDataAsColoredPoint2D()[2].y, -7.0f) << "the same value is no change";
  clip.item.setClipHeight(30);
  EXPECT_EQ(clip.Geometry(), geometry);
  EXPECT_EQ(clip.node.get(), node);
  EXPECT_NE(geometry->vertexDataAsColoredPoint2D()[2].y, -7.0f);
  // Vertex 2 starts the second body row, which lies within the top corner's 4 units. Both clip
  // heights, 10 and 30, reach below it, so equality is allowed.
  EXPECT_GE(geometry->vertexDataAsColoredPoint2D()[2].y, before);
}

TEST(MeterClipItem, SettersSignalOnlyChanges) {
  cMeterClipItem item;
  QSignalSpy colour(&item, &cMeterClipItem::colorChanged);
  QSignalSpy radius(&item, &cMeterClipItem::radiusChanged);
  QSignalSpy clip(&item, &cMeterClipItem::clipHeightChanged);
  QSignalSpy invert(&item, &cMeterClipItem::invertYChanged);
  EXPECT_EQ(item.color(), QColor(255, 255, 255));
  item.setColor(QColor(0, 0, 0, 178));
  item.setColor(QColor(0, 0, 0, 178));
  item.setRadius(-3);  // stored as 0, which it already is
  item.setRadius(std::numeric_limits<float>::quiet_NaN());
  item.setRadius(std::numeric_limits<float>::quiet_NaN());
  item.setClipHeight(-4);  // not clamped
  item.setClipHeight(-4);
  item.setInvertY(false);
  EXPECT_EQ(colour.count(), 1);
  // Two signals although the stored radius stays 0: NaN compares unequal to everything, itself
  // included, so setting it again does not count as the same value.
  EXPECT_EQ(radius.count(), 2);
  EXPECT_EQ(item.radius(), 0.0f);
  EXPECT_EQ(clip.count(), 1);
  EXPECT_EQ(item.clipHeight(), -4.0f);
  EXPECT_EQ(invert.count(), 0);
  // Qt calls updatePaintNode just for items with this flag; without it nothing would be drawn.
  EXPECT_TRUE(item.flags() & QQuickItem::ItemHasContents);
}

TEST(MeterClipItem, ForeignOldNodeIsReturnedWithATrace) {
  cTraceCapture traces;
  cClipUnderTest item;
  item.setSize(QSizeF(10, 10));
  // Lives on the stack, so the item must hand it back without deleting it. sClip is not used here
  // because its unique_ptr would delete the node.
  QSGNode foreign;
  EXPECT_EQ(item.Update(&foreign), &foreign);
  EXPECT_TRUE(traces.Contains("Could not get geometry node"));
}

// --- Variant list model

namespace {

QVariantList Items(const QQmlVariantListModel& model) { return model.list(); }

// Collects the first argument of each recorded signal, which for countChanged is the new number of
// rows.
QList<int> Counts(const QSignalSpy& spy) {
  QList<int> counts;
  for (const QList<QVariant>& arguments : spy) counts.append(arguments.at(0).toInt());
  return counts;
}

}  // namespace

TEST(QQmlVariantListModel, ListOperationsKeepOrderAndAnnounceCounts) {
  QQmlVariantListModel model;
  // Listens to the model from the start and aborts the run if the begin and end notifications do
  // not match the rows, so the calls below check more than the final lists.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy count(&model, &QQmlVariantListModel::countChanged);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

  model.clear();
  EXPECT_EQ(count.count() + removed.count(), 0) << "clear of an empty model";
  for (const char* text : {"a", "b", "c"}) model.append(QString::fromLatin1(text));
  EXPECT_EQ(Counts(count), (QList<int>{1, 2, 3}));
  EXPECT_EQ(model.property("count").toInt(), 3);

  model.clear();
  // The items are put in front one after another, which reverses them. appendList and insertList
  // keep the given order.
  model.prependList({"a", "b", "c"});
  EXPECT_EQ(Items(model), (QVariantList{"c", "b", "a"}));
  model.clear();
  model.appendList({"a", "b", "c"});
  model.insertList(1, {"x", "y"});
  EXPECT_EQ(Items(model), (QVariantList{"a", "x", "y", "b", "c"}));
  model.prepend(0);
  // Index 6 equals the current size and is accepted as an append. Removing row 1 then drops the
  // "a", which the prepended 0 had pushed down by one.
  model.insert(6, 6);
  model.remove(1);
  EXPECT_EQ(Items(model), (QVariantList{0, "x", "y", "b", "c", 6}));
  EXPECT_EQ(model.get(1), QVariant("x"));
  EXPECT_FALSE(model.get(6).isValid());
  EXPECT_FALSE(model.isEmpty());

  // Out-of-range and empty calls change nothing.
  count.clear();
  inserted.clear();
  removed.clear();
  const QVariantList before = Items(model);
  // With six rows, inserting accepts 0 to 6, so 7 is the first index refused. Removing, replacing
  // and moving need an existing row, so there 6 is already too high.
  model.insert(-1, "z");
  model.insert(7, "z");
  model.insertList(7, {"z"});
  model.insertList(-1, {"z"});
  model.appendList({});
  model.prependList({});
  model.remove(6);
  model.remove(-1);
  model.replace(6, "z");
  model.move(0, 6);
  model.move(-1, 0);
  EXPECT_EQ(Items(model), before);
  EXPECT_EQ(count.count() + inserted.count() + removed.count(), 0);
}

TEST(QQmlVariantListModel, ReplaceAndMoveKeepTheCount) {
  QQmlVariantListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.appendList({"r0", "r1", "r2", "r3", "r4"});
  // Follows "r2" through the moves below. It stays right because the model announces real row
  // moves; a reset would invalidate it.
  QPersistentModelIndex third(model.index(2));
  QSignalSpy count(&model, &QQmlVariantListModel::countChanged);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

  model.replace(1, "R1");
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
  // The third argument lists the changed roles. 256 is the role that roleNames maps to
  // "qtVariant".
  EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{256});

  model.move(2, 0);
  EXPECT_EQ(Items(model), (QVariantList{"r2", "r0", "R1", "r3", "r4"}));
  ASSERT_EQ(moved.count(), 1);
  // rowsMoved carries parent, first, last, destination parent and destination row, so argument 1
  // is the source row and argument 4 the target.
  EXPECT_EQ(moved[0][1].toInt(), 2);
  EXPECT_EQ(moved[0][4].toInt(), 0);
  EXPECT_EQ(third.row(), 0) << "a persistent index follows its row";
  // The second argument is the final row: "r2" leaves row 0 and ends at row 3, after the three
  // rows behind it have moved up.
  model.move(0, 3);
  EXPECT_EQ(Items(model), (QVariantList{"r0", "R1", "r3", "r2", "r4"}));
  EXPECT_EQ(third.row(), 3);
  model.move(1, 1);
  EXPECT_EQ(moved.count(), 2);
  EXPECT_EQ(count.count() + inserted.count() + removed.count(), 0);
}

TEST(QQmlVariantListModel, OneRoleNamedQtVariant) {
  QQmlVariantListModel model;
  model.append(7);
  EXPECT_EQ(model.roleNames(), (QHash<int, QByteArray>{{256, "qtVariant"}}));
  EXPECT_EQ(model.data(model.index(0), 256), QVariant(7));
  EXPECT_FALSE(model.data(model.index(0), 257).isValid());
  EXPECT_FALSE(model.setData(model.index(0), 8, 257));
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  EXPECT_TRUE(model.setData(model.index(0), 8, 256));
  EXPECT_EQ(model.get(0), QVariant(8));
  EXPECT_EQ(changed.count(), 1);
  // The model holds one row, so index(1) is invalid and the write is refused.
  EXPECT_FALSE(model.setData(model.index(1), 8, 256));
  EXPECT_EQ(model.rowCount(model.index(0)), 1) << "the parent is not looked at";
}

TEST(QQmlVariantListModel, DestructorAnnouncesTheRowsGone) {
  QList<int> counts;
  int removedRows = 0;
  {
    QQmlVariantListModel model;
    model.appendList({1, 2});
    // Connected after appendList, so what is recorded comes from the destructor alone. The lambdas
    // write to variables outside the block, which outlive the model.
    QObject::connect(&model, &QQmlVariantListModel::countChanged, [&](int c) { counts.append(c); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int last) { removedRows += last - first + 1; });
  }
  EXPECT_EQ(counts, QList<int>{0});
  EXPECT_EQ(removedRows, 2);
}

TEST(QQmlVariantListModel, QmlCreatesOneAndADelegateReadsTheValue) {
  RegisterTypes();
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(R"(
import QtQuick
import ZMXStrovel
ListView {
    width: 100; height: 200
    property alias values: values
    model: QQmlVariantListModel { id: values }
    delegate: Text { required property var qtVariant; text: qtVariant }
    Component.onCompleted: values.appendList(["one", 2, "three"])
})",
                    QUrl());
  // Declared after the engine, so the view is destroyed before the engine it was created in.
  std::unique_ptr<QObject> view(component.create());
  ASSERT_TRUE(view) << component.errorString().toStdString();
  auto* values = view->property("values").value<QQmlVariantListModel*>();
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->count(), 3);
  auto* list = qobject_cast<QQuickItem*>(view.get());
  QStringList shown;
  // There is no window to trigger a layout pass, so the delegates are created by asking for one.
  QMetaObject::invokeMethod(list, "forceLayout");
  // The content item can hold children other than delegates. Those without a qtVariant property
  // return an invalid variant and are skipped.
  for (QQuickItem* child : list->property("contentItem").value<QQuickItem*>()->childItems())
    if (child->property("qtVariant").isValid()) shown.append(child->property("text").toString());
  // The order of child items need not be the row order, so the texts are compared sorted, the
  // digit before the letters.
  shown.sort();
  EXPECT_EQ(shown, (QStringList{"2", "one", "three"}));
}
