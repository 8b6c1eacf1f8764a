#pragma once
// A vertical fader: a cap sliding along a track over a background. The artwork comes from a
// cFaderImageData; another look is a subclass of it handed to the fader.
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <atomic>
#include <memory>

#include "UserControl.h"

class cFaderWidget;

class cFaderImageData {
 public:
  explicit cFaderImageData(cFaderWidget* owner = nullptr) : mOwner(owner) {}
  virtual ~cFaderImageData() = default;

  virtual void Setup() {}
  virtual void BuildCap();
  virtual void BuildTrack();

  cFaderWidget* Owner() const { return mOwner; }
  const QPixmap& BackgroundPixmap() const { return mBackgroundPixmap; }
  const QPixmap& TrackPixmap() const { return mTrackPixmap; }
  const QPixmap& CapPixmap() const { return mCapPixmap; }
  bool ClipCapFromTrack() const { return mClipCapFromTrack; }

 protected:
  friend class cFaderWidget;

  cFaderWidget* mOwner;
  QPixmap mBackgroundPixmap;
  QPixmap mTrackPixmap;
  QPixmap mCapPixmap;
  // The track is left out where the cap is.
  bool mClipCapFromTrack = false;
};

class cFaderWidget : public cUserControl {
  Q_OBJECT

 public:
  explicit cFaderWidget(int flags, QWidget* parent = nullptr);
  ~cFaderWidget() override;

  // Takes the image data (a null one is not taken).
  void SetImageData(cFaderImageData* data);
  void SetCapHeight(int height);
  void SetShowCapWhenDisabled(bool show) { mShowCapWhenDisabled = show; }
  QRect GetCapRect() const;

  void SetPosition(float position) override;
  void SetPositionAndNotify(float position) override;
  void SetAppearanceFlag(bool flag) override;

  cFaderImageData* ImageData() const { return mImageData.get(); }
  int CapHeight() const { return mCapHeight; }
  int Travel() const { return mTravel.load(); }
  int CapOffset() const { return mCapOffset.load(); }
  bool CapPressed() const { return mCapPressed; }

 signals:
  void RequestPixmapUpdate();

 protected slots:
  void UpdatePixmaps();

 protected:
  virtual void FaderHook() {}
  virtual bool TouchEvent(QEvent* event);

  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

  void SingleTouchPressEvent(QPoint position) override;
  void SingleTouchMoveEvent(QPoint position) override;
  void SingleTouchReleaseEvent(QPoint) override {}

 private:
  void UpdateTravel();
  void RebuildArtwork();

  std::unique_ptr<cFaderImageData> mImageData;
  QPoint mLastPoint;
  QPoint mSavedCursorPos;
  int mGrabOffset = 0;
  UBYTE mCapHeight;
  // Read by drivers' threads in SetPosition.
  std::atomic<int> mTravel;
  bool mCapPressed = false;
  bool mShowCapWhenDisabled = false;
  // Written by drivers' threads through SetPosition, read when painting.
  std::atomic<int> mCapOffset;
  bool mFaderTouchActive = false;
  int mFaderTouchId = -2;
};
