#pragma once
// The help window: a row of navigation and zoom buttons above a browser of the HTML
// pages in the help folder beside the program. Closing it only hides it.
#include <QString>
#include <QWidget>

class QPushButton;
class QTextBrowser;

class cHelpViewer : public QWidget {
  Q_OBJECT

 public:
  static constexpr int MIN_POINT_SIZE = 8;
  static constexpr int MAX_POINT_SIZE = 20;

  // folder: where the pages are; the program's help folder when empty.
  explicit cHelpViewer(const QString& folder = QString());
  ~cHelpViewer() override;

  // Shows the window in its normal state, in front.
  void ShowViewer();
  // A non-empty page (a file of the help folder) replaces the current one; then ShowViewer.
  void ShowViewerAtPage(const QString& page);

  QTextBrowser* Browser() const { return mBrowser; }

 public slots:
  void backButton();
  void forwardButton();
  void homeButton();
  void zoomInButton();
  void zoomOutButton();
  void backwardAvailableSlot(bool available);
  void forwardAvailableSlot(bool available);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  int PointSize() const;

  QTextBrowser* mBrowser;
  QPushButton* mBackButton;
  QPushButton* mForwardButton;
  QPushButton* mZoomInButton;
  QPushButton* mZoomOutButton;
};
