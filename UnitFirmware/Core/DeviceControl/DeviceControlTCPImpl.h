/*
 * Declares the driver class, its per-variable record and the conversions between values and bytes.
 * The polling base class reaches the variables through the index-based overrides in the private
 * part, so one index names the same variable in mVars, in the slots and in the request checks.
 * Each variable holds one pointer for a set request and one for a poll request, and whether that
 * pointer is null is what tells the base class if such a request is running.
 */
#pragma once
// Driver of a slot in "tcp" mode: each variable is read by sending configured bytes and
// matching the reply, and set by sending configured bytes with the value coded into them.
// All traffic goes over one cTCPAccessManager, one request at a time. Runs on the slot's
// driver thread.
#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QTimer>
#include <vector>

#include "DeviceControl/DeviceControlImpl.h"
#include "DeviceControl/TCPAccessManager.h"

// Signed and unsigned formats are separate because the same byte reads differently: 0xFF is -1 as
// a signed 8-bit number and 255 as an unsigned one.
enum eDeviceControlTCPNumType : int {
  TCP_NUM_TEXT = 0,
  TCP_NUM_FLOAT32 = 1,
  TCP_NUM_INT8 = 2,
  TCP_NUM_INT16 = 3,
  TCP_NUM_INT32 = 4,
  TCP_NUM_UINT8 = 5,
  TCP_NUM_UINT16 = 6,
  TCP_NUM_UINT32 = 7,
};

enum eDeviceControlTCPStringMode : int {
  TCP_STRING_NUL_EXCLUDED = 0,
  TCP_STRING_NUL_INCLUDED = 1,
  TCP_STRING_FIXED_LENGTH = 2,
};

class cDeviceControlTCPImpl : public cDeviceControlPollingImpl {
  Q_OBJECT
public:
  struct sDeviceControlTCPVar : sDeviceControlPolledVar {
    // Runs after the base part is initialised, so 30 replaces whatever time-out the base sets,
    // until something assigns another.
    sDeviceControlTCPVar() { mTimeoutSeconds = 30; }
    QByteArray mGet;
    QByteArray mSetTrue;
    QByteArray mSetFalse;
    eDeviceControlTCPStringMode mStringMode = TCP_STRING_NUL_EXCLUDED;
    int mStringFixedLength = 0;
    QByteArray mSetStringPre;
    QByteArray mSetStringPost;
    eDeviceControlTCPNumType mNumType = TCP_NUM_TEXT;
    bool mNumBigEndian = false;
    // -1 cannot be a real count of decimals, so it stays distinct from 0, which is one.
    int mNumDecimalPoints = -1;
    QByteArray mSetNumPre;
    QByteArray mSetNumPost;
    bool mMatchModeHex = false;
    // Left as constructed, this is an empty pattern, which is valid and matches any text.
    QRegularExpression mMatchSetOK;
    // Non-null means a set request is outstanding, as HasSetRequest reports. The reply object is a
    // QObject child of the access manager, so the pointer must not be used once that manager is
    // destroyed.
    cTCPReply* mSetReply = nullptr;
    cTCPReply* mPollReply = nullptr;
  };


  // A constructor has no return value, so problems in the configuration are reported through
  // error, which the private Read methods take as well.
  cDeviceControlTCPImpl(cDeviceControl* control, const QJsonObject& deviceConfig, QString& error,
                        bool isDeviceEnabled);
  ~cDeviceControlTCPImpl() override;

  bool SetVar(UWORD index, const sDeviceControlVar& value) override;
  void Activate() override;
  void Deactivate() override;

  bool GetContentForSettingVar(QByteArray& content, const sDeviceControlTCPVar& var, const sDeviceControlVar& value);
  bool ParseResult(UWORD index, const QByteArray& reply, sDeviceControlVar& out);

  static QString MakeSafePrintable(const QByteArray& bytes) { return DeviceControlSafePrintable(bytes); }
  static QList<int> ByteListFromHexString(const QString& text);
  static QByteArray ByteArrayFromHexString(const QString& text);
  static QString HexStringFromByteList(const QList<int>& bytes);
  static eDeviceControlTCPNumType NumTypeFromString(const QString& word);
  static QString NumTypeToString(eDeviceControlTCPNumType type);
  static eDeviceControlTCPStringMode StringModeFromString(const QString& word);
  static QString StringModeToString(eDeviceControlTCPStringMode mode);
  static QByteArray WriteIntToByteArray(int value, int size, bool bigEndian);
  static QByteArray WriteUIntToByteArray(unsigned value, int size, bool bigEndian);
  static QByteArray WriteFloatToByteArray(float value, bool bigEndian);
  static int ReadIntFromByteArray(const QByteArray& bytes, int size, bool bigEndian);
  static unsigned ReadUIntFromByteArray(const QByteArray& bytes, int size, bool bigEndian);
  static float ReadFloatFromByteArray(const QByteArray& bytes, bool bigEndian);
  // The nearest integer, halves up, of a value: its lowest 32 bits, the same on every build.
  static quint32 RoundedLowBits(float value);
  // Milliseconds after activation of the first poll of variable index of count.
  static int FirstPollDelay(size_t index, size_t count, double pollSeconds);

  // There is no range check: index must lie from 0 to GetNumberOfVars() - 1, and a negative one
  // would turn into a huge size_t. The reference is valid as long as mVars is not resized.
  const sDeviceControlTCPVar& GetVar(int index) const { return mVars[size_t(index)]; }
  int GetNumberOfVars() const { return int(mVars.size()); }
  const QHostAddress& GetAddress() const { return mAddress; }
  UWORD GetPort() const { return mPort; }
  bool GetKeepConnected() const { return mKeepConnected; }
  double GetSessionTimeout() const { return mSessionTimeout; }
  const cTCPAccessManagerHandshake& GetHandshake() const { return mHandshake; }
  cTCPAccessManager* GetAccessManager() const { return mTCPAccessManager; }

public slots:
  void PollTimeout(UWORD index) override;
  void RequestTimeout(UWORD index) override;
  // cTCPReply::finished carries no argument, so the index has to be bound when the signal is
  // connected. The signal comes for success and failure alike, so the reply's status decides which
  // it was.
  void RequestFinished(UWORD index);

private:
  void ReadSection(const QJsonObject& section, QString& error);
  void ReadStage(const QJsonValue& entry, QString& error);
  void ReadVariable(const QJsonValue& entry, QString& error);
  // Takes the pointer by reference so that the member itself can be reset, which HasSetRequest and
  // HasPollRequest depend on.
  void Release(cTCPReply*& reply);
  size_t PolledVarCount() const override { return mVars.size(); }
  const sDeviceControlPolledVar& PolledVar(size_t index) const override { return mVars[index]; }
  sDeviceControlPolledVar& MutablePolledVar(size_t index) override { return mVars[index]; }
  bool HasSetRequest(size_t index) const override { return mVars[index].mSetReply != nullptr; }
  bool HasPollRequest(size_t index) const override { return mVars[index].mPollReply != nullptr; }
  int FirstPollMilliseconds(size_t index) const override {
    return FirstPollDelay(index, mVars.size(), mVars[index].mPollSeconds);
  }

  QHostAddress mAddress;
  UWORD mPort = 0;
  bool mKeepConnected = false;
  double mSessionTimeout = 0;
  cTCPAccessManagerHandshake mHandshake;
  std::vector<sDeviceControlTCPVar> mVars;
  cTCPAccessManager* mTCPAccessManager = nullptr;
};
