#pragma once
// Item that takes double clicks (and, when asked, right clicks) away from the items
// inside it and reports them itself.
#include <QQuickItem>

class cDoubleClickThief : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(bool stealDoubleClick READ stealDoubleClick WRITE setStealDoubleClick NOTIFY stealDoubleClickChanged)
  Q_PROPERTY(bool stealRightClick READ stealRightClick WRITE setStealRightClick NOTIFY stealRightClickChanged)

 public:
  explicit cDoubleClickThief(QQuickItem* parent = nullptr);

  bool stealDoubleClick() const { return mStealDoubleClick; }
  bool stealRightClick() const { return mStealRightClick; }
  void setStealDoubleClick(bool steal);
  void setStealRightClick(bool steal);

 signals:
  void stealDoubleClickChanged();
  void stealRightClickChanged();
  void doubleClicked();
  void rightMouseClicked();

 protected:
  bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;

 private:
  bool mStealDoubleClick = true;
  bool mStealRightClick = false;
};
