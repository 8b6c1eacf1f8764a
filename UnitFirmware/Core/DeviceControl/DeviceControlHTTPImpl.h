#pragma once
// Driver of a slot in "http" mode: each variable is read by a periodic request and set
// by another, built from configured fragments; a read reply becomes a value through an
// optional JSON path and regular expressions. One request of the device is on the
// network at a time, in the order asked. Runs on the slot's driver thread.
#include <QByteArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QTimer>
#include <deque>
#include <vector>

#include "DeviceControl/DeviceControlImpl.h"

class QNetworkAccessManager;
class cDeviceControlHTTPImpl;

// One request of the driver: waiting, on the network or finished.
class cDeviceControlHTTPReply : public QObject {
  Q_OBJECT
public:
  cDeviceControlHTTPReply(cDeviceControlHTTPImpl* driver, const QNetworkRequest& request, const QByteArray& verb,
                          const QByteArray* body);

  unsigned GetHTTPStatusCode() const;
  QNetworkReply::NetworkError Error() const;
  QString ErrorString() const;
  QByteArray ReadAll() const;

signals:
  void finished();

public slots:
  void NetworkReplyFinishedSlot();

private:
  friend class cDeviceControlHTTPImpl;

  cDeviceControlHTTPImpl* mDriver;
  QNetworkRequest mRequest;
  QByteArray mVerb;
  bool mHasBody;
  QByteArray mBody;
  QNetworkReply* mReply;
  bool mFinished;
  bool mRemoved;
  // A request that never reached the network (refused destination, aborted before it
  // was answered) finishes with this error.
  bool mHasOwnError;
  QNetworkReply::NetworkError mOwnError;
  QString mOwnErrorString;
};

class cDeviceControlHTTPImpl : public cDeviceControlPollingImpl {
  Q_OBJECT
public:
  enum eDeviceControlHTTPStringMode : int { HTTP_STRING_DIRECT = 0, HTTP_STRING_PERCENT_ENCODED = 1, HTTP_STRING_BASE64 = 2 };

  struct sDeviceControlHTTPHeader {
    QByteArray mName;
    QByteArray mValue;
  };
  struct sJsonExtraction {
    int mIndex = -1;  // 0 or more: an array step; -1: a key step
    QString mKey;
  };
  struct sDeviceControlHTTPVar : sDeviceControlPolledVar {
    QString mUrlAddition;
    QString mUrlAdditionSet;
    QString mUrlAdditionGet;
    bool mProvisionInContent = true;
    QByteArray mSetTrue;
    QByteArray mSetFalse;
    QByteArray mSetPreString;
    QByteArray mSetPostString;
    eDeviceControlHTTPStringMode mHttpStringMode = HTTP_STRING_DIRECT;
    QByteArray mSetPreNum;
    QByteArray mSetPostNum;
    int mHttpNumDecimalPoints = -1;
    std::vector<sJsonExtraction> mJsonExtraction;
    cDeviceControlHTTPReply* mSetReply = nullptr;
    cDeviceControlHTTPReply* mPollReply = nullptr;
  };


  cDeviceControlHTTPImpl(cDeviceControl* control, const QJsonObject& deviceConfig, QString& error,
                         bool isDeviceEnabled);
  ~cDeviceControlHTTPImpl() override;

  bool SetVar(UWORD index, const sDeviceControlVar& value) override;
  void Activate() override;
  void Deactivate() override;

  cDeviceControlHTTPReply* SendCustomRequest(const QNetworkRequest& request, const QByteArray& verb,
                                             const QByteArray* body);
  // Aborts (a sent request) or unqueues (a waiting one) and deletes later; a second call
  // for the same request does nothing.
  void RemoveAndDelete(cDeviceControlHTTPReply* request);

  static eDeviceControlHTTPStringMode StringModeFromString(const QString& word);
  static QString StringModeToString(eDeviceControlHTTPStringMode mode);
  // The number text of a num set.
  static QByteArray NumberText(float value, int decimals);
  static std::vector<sJsonExtraction> ParseExtraction(const QString& path);
  // Applies steps to body; false when the body is not JSON or a step fails.
  static bool ApplyExtraction(const std::vector<sJsonExtraction>& steps, const QByteArray& body, QJsonValue& found);

  // Turns a read reply of variable index into a value; false when it cannot.
  bool ParseResult(UWORD index, const QByteArray& body, sDeviceControlVar& result);

  const sDeviceControlHTTPVar& GetVar(int index) const { return mVars[size_t(index)]; }
  int GetNumberOfVars() const { return int(mVars.size()); }
  QNetworkAccessManager* GetNetworkAccessManager() const { return mNetworkAccessManager; }

public slots:
  void PollTimeout(UWORD index) override;
  void RequestTimeout(UWORD index) override;
  void RequestFinished(UWORD index);

private:
  friend class cDeviceControlHTTPReply;

  void ReadSection(const QJsonObject& section, QString& error);
  void ReadVariable(const QJsonValue& value, QString& error);
  QNetworkRequest MakeRequest(const QString& url);
  void SendNext();
  void ReplyFinished(cDeviceControlHTTPReply* request);
  void Stop();
  void Log(const QString& text);
  size_t PolledVarCount() const override { return mVars.size(); }
  const sDeviceControlPolledVar& PolledVar(size_t index) const override { return mVars[index]; }
  sDeviceControlPolledVar& MutablePolledVar(size_t index) override { return mVars[index]; }
  bool HasSetRequest(size_t index) const override { return mVars[index].mSetReply != nullptr; }
  bool HasPollRequest(size_t index) const override { return mVars[index].mPollReply != nullptr; }
  int FirstPollMilliseconds(size_t index) const override { return 500 + 10 * int(index); }

  cDeviceControl* mDevice;
  QString mMainUrl;
  bool mIgnoreSSLErrors;
  std::vector<sDeviceControlHTTPHeader> mHeaders;
  QByteArray mGetVerb;
  QByteArray mSetVerb;
  int mServerCodePollSuccess;
  int mServerCodeSetSuccess;
  std::vector<sDeviceControlHTTPVar> mVars;
  QNetworkAccessManager* mNetworkAccessManager;
  cDeviceControlHTTPReply* mReplyInFlight;
  std::deque<cDeviceControlHTTPReply*> mWaitingReplies;
};
