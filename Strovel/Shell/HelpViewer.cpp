/*
 * Shows the help pages in a window of its own, with a row of buttons above a text browser. The
 * browser keeps the page history and the font size; the slots pass clicks on to it and set which
 * buttons are enabled. Closing the window just hides it, so the same viewer can be shown again
 * through ShowViewer or ShowViewerAtPage.
 */
#include "HelpViewer.h"

#include <QCloseEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "FileLocations.h"

namespace {
// The window owns the button. Its text doubles as its object name, so changing the text also
// changes what a findChild lookup must ask for.
QPushButton* Button(const QString& text, QWidget* window, QHBoxLayout* row) {
  auto* button = new QPushButton(text, window);
  button->setObjectName(text);
  button->setFixedSize(70, 25);
  QFont font = button->font();
  font.setPointSize(10);
  button->setFont(font);
  row->addWidget(button);
  return button;
}
}  // namespace

cHelpViewer::cHelpViewer(const QString& folder) : QWidget(nullptr) {
  setWindowTitle(QStringLiteral("ZMX Help"));
  resize(600, 500);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout();
  row->setSizeConstraint(QLayout::SetFixedSize);
  QPushButton* contents = Button(QStringLiteral("Contents"), this, row);
  mBackButton = Button(QStringLiteral("Back"), this, row);
  mForwardButton = Button(QStringLiteral("Forward"), this, row);
  mZoomInButton = Button(QStringLiteral("Zoom In"), this, row);
  mZoomOutButton = Button(QStringLiteral("Zoom Out"), this, row);
  layout->addLayout(row);
  layout->setAlignment(row, Qt::AlignHCenter);

  mBrowser = new QTextBrowser(this);
  QFont font = mBrowser->font();
  font.setPointSize(11);
  mBrowser->setFont(font);
  // Page names are relative and are looked up in this folder, so it has to be set before the first
  // setSource.
  mBrowser->setSearchPaths({folder.isEmpty() ? cFileLocations::HelpFilePath() : folder});
  mBrowser->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  mBrowser->setStyleSheet(QStringLiteral("border: #cccccc"));
  layout->addWidget(mBrowser);

  connect(mBackButton, &QPushButton::clicked, this, &cHelpViewer::backButton);
  connect(mForwardButton, &QPushButton::clicked, this, &cHelpViewer::forwardButton);
  connect(contents, &QPushButton::clicked, this, &cHelpViewer::homeButton);
  connect(mZoomInButton, &QPushButton::clicked, this, &cHelpViewer::zoomInButton);
  connect(mZoomOutButton, &QPushButton::clicked, this, &cHelpViewer::zoomOutButton);
  connect(mBrowser, &QTextBrowser::backwardAvailable, this, &cHelpViewer::backwardAvailableSlot);
  connect(mBrowser, &QTextBrowser::forwardAvailable, this, &cHelpViewer::forwardAvailableSlot);
  // There is no history yet; the browser's two signals enable these buttons once there is.
  mBackButton->setEnabled(false);
  mForwardButton->setEnabled(false);
  // Comes last, when the search path and connections are in place. As the first page opened, it is
  // also the one home() returns to.
  mBrowser->setSource(QUrl(QStringLiteral("Contents.htm")));
}

cHelpViewer::~cHelpViewer() = default;

void cHelpViewer::ShowViewer() {
  // Clears the minimized flag but keeps others such as maximized; show() alone would leave a
  // minimized window minimized.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void cHelpViewer::ShowViewerAtPage(const QString& page) {
  // An empty page name keeps the page already on display.
  if (!page.isEmpty()) mBrowser->setSource(QUrl(page));
  ShowViewer();
}

void cHelpViewer::backButton() { mBrowser->backward(); }
void cHelpViewer::forwardButton() { mBrowser->forward(); }
void cHelpViewer::homeButton() { mBrowser->home(); }

// Read back from the browser's font, so there is no separate zoom counter to keep in step.
int cHelpViewer::PointSize() const { return mBrowser->font().pointSize(); }

// One click changes the size by one point, from 11 to 12 at first. The check on entry holds the
// limit even if the slot is called while its button is disabled.
void cHelpViewer::zoomInButton() {
  if (PointSize() >= MAX_POINT_SIZE) return;
  mBrowser->zoomIn();
  if (PointSize() > MIN_POINT_SIZE) mZoomOutButton->setEnabled(true);
  if (PointSize() >= MAX_POINT_SIZE) mZoomInButton->setEnabled(false);
}

void cHelpViewer::zoomOutButton() {
  if (PointSize() <= MIN_POINT_SIZE) return;
  mBrowser->zoomOut();
  // At the lower limit the way back up is opened; above it, zooming in depends on the upper limit.
  if (PointSize() <= MIN_POINT_SIZE) {
    mZoomOutButton->setEnabled(false);
    mZoomInButton->setEnabled(true);
  } else {
    mZoomInButton->setEnabled(PointSize() < MAX_POINT_SIZE);
  }
}

void cHelpViewer::backwardAvailableSlot(bool available) { mBackButton->setEnabled(available); }
void cHelpViewer::forwardAvailableSlot(bool available) { mForwardButton->setEnabled(available); }

void cHelpViewer::closeEvent(QCloseEvent* event) {
  // Refusing the close keeps the widget, so its page, history and zoom are still there when it is
  // next shown.
  event->ignore();
  hide();
}
