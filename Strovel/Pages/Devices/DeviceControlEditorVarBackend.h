/*
 * Supplies the compare, store and notify helper behind the plain setters, and the QML-facing
 * object that uses it. Inline getters read private fields, while changes go through setters that
 * announce them, so bindings follow edits from either side. Reset, CopySettingsFrom and
 * SetVarIndex are the bulk operations the C++ side uses; QML gets deleteVar and the two moves,
 * which act on the object's own index. The object keeps a pointer to its editor because a move
 * involves neighbours it does not know.
 */
#pragma once
// One variable of the device editor: the settings of both transports, its type and its
// initial value. The editor owns 128 of them, one per variable index.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QString>
#include <cmath>

#include "QObjectCppOwned.h"

// The editor's header includes this one, so including it back would be circular. A pointer needs
// no more than the declaration.
class cDeviceControlEditorBackend;

namespace nDeviceControlEdit {
// Setters store and notify only on a change; doubles differ when either is NaN.
inline bool SameValue(double a, double b) { return !(a != b || std::isnan(a) || std::isnan(b)); }
// Two doubles choose the plain function above, since a non-template wins over an equally good
// template. Two floats would choose this template, as it fits them without conversion;
// setInitialNumValue widens both sides to get the double version.
template <class T>
bool SameValue(const T& a, const T& b) {
  return a == b;
}
// T is deduced from both field and value, so the two must have the same type, and the signal must
// be declared in the object's own class for O to match. Both SameValue overloads have to stand
// above this template: for built-in types such as double, a later overload would not be found.
template <class T, class O>
void StoreAndNotify(T& field, const T& value, O* object, void (O::*notify)()) {
  // This stops feedback between a form and its property: the field writes 5, the signal makes the
  // binding read 5, and a second write of 5 ends here. A NaN is not stopped, because it does not
  // equal itself.
  if (SameValue(field, value)) return;
  // Store first, since handlers of the signal read the new value through the getter.
  field = value;
  (object->*notify)();
}
}  // namespace nDeviceControlEdit

// Several properties share a signal: varNameChanged also covers numberedVarName, varTypeChanged
// covers varTypeString and isConfigured, and initialValueChanged covers the three typed values and
// their text. QML cannot create instances, because each one needs an owner and an index from C++.
class cDeviceControlEditorVarBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(DeviceControlEditorVarBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QString varName READ varName WRITE setVarName NOTIFY varNameChanged)
  Q_PROPERTY(int varIndex READ varIndex NOTIFY varIndexChanged)
  Q_PROPERTY(QString numberedVarName READ numberedVarName NOTIFY varNameChanged)
  Q_PROPERTY(int varType READ varType WRITE setVarType NOTIFY varTypeChanged)
  Q_PROPERTY(QString varTypeString READ varTypeString NOTIFY varTypeChanged)
  Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY varTypeChanged)
  Q_PROPERTY(bool initialBoolValue READ initialBoolValue WRITE setInitialBoolValue NOTIFY initialValueChanged)
  Q_PROPERTY(double initialNumValue READ initialNumValue WRITE setInitialNumValue NOTIFY initialValueChanged)
  Q_PROPERTY(QString initialStringValue READ initialStringValue WRITE setInitialStringValue NOTIFY initialValueChanged)
  Q_PROPERTY(QString initialValueAsString READ initialValueAsString NOTIFY initialValueChanged)
  Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly NOTIFY readOnlyChanged)
  Q_PROPERTY(double pollSeconds READ pollSeconds WRITE setPollSeconds NOTIFY pollSecondsChanged)
  Q_PROPERTY(double timeoutSeconds READ timeoutSeconds WRITE setTimeoutSeconds NOTIFY timeoutSecondsChanged)
  Q_PROPERTY(QString urlAddition READ urlAddition WRITE setUrlAddition NOTIFY urlAdditionChanged)
  Q_PROPERTY(QString urlAdditionGet READ urlAdditionGet WRITE setUrlAdditionGet NOTIFY urlAdditionGetChanged)
  Q_PROPERTY(QString urlAdditionSet READ urlAdditionSet WRITE setUrlAdditionSet NOTIFY urlAdditionSetChanged)
  Q_PROPERTY(bool provisionInContent READ provisionInContent WRITE setProvisionInContent NOTIFY provisionInContentChanged)
  Q_PROPERTY(QString matchTrue READ matchTrue WRITE setMatchTrue NOTIFY matchTrueChanged)
  Q_PROPERTY(QString matchFalse READ matchFalse WRITE setMatchFalse NOTIFY matchFalseChanged)
  Q_PROPERTY(QString matchString READ matchString WRITE setMatchString NOTIFY matchStringChanged)
  Q_PROPERTY(QString matchNum READ matchNum WRITE setMatchNum NOTIFY matchNumChanged)
  Q_PROPERTY(QString setTrue READ setTrue WRITE setSetTrue NOTIFY setTrueChanged)
  Q_PROPERTY(QString setFalse READ setFalse WRITE setSetFalse NOTIFY setFalseChanged)
  Q_PROPERTY(QString setPreNum READ setPreNum WRITE setSetPreNum NOTIFY setPreNumChanged)
  Q_PROPERTY(QString setPostNum READ setPostNum WRITE setSetPostNum NOTIFY setPostNumChanged)
  Q_PROPERTY(int httpNumDecimalPoints READ httpNumDecimalPoints WRITE setHttpRounding NOTIFY httpNumDecimalPointsChanged)
  Q_PROPERTY(QString setPreString READ setPreString WRITE setSetPreString NOTIFY setPreStringChanged)
  Q_PROPERTY(QString setPostString READ setPostString WRITE setSetPostString NOTIFY setPostStringChanged)
  Q_PROPERTY(int httpStringMode READ httpStringMode WRITE setHttpEncoding NOTIFY httpStringModeChanged)
  Q_PROPERTY(QString jsonExtraction READ jsonExtraction WRITE setJsonExtraction NOTIFY jsonExtractionChanged)
  Q_PROPERTY(QList<int> tcpGet READ tcpGet WRITE setTcpGet NOTIFY tcpGetChanged)
  Q_PROPERTY(bool tcpMatchModeHex READ tcpMatchModeHex WRITE setTcpMatchModeHex NOTIFY tcpMatchModeHexChanged)
  Q_PROPERTY(QString tcpMatchString READ tcpMatchString WRITE setTcpMatchString NOTIFY tcpMatchStringChanged)
  Q_PROPERTY(QList<int> tcpSetStringPre READ tcpSetStringPre WRITE setTcpSetStringPre NOTIFY tcpSetStringPreChanged)
  Q_PROPERTY(QList<int> tcpSetStringPost READ tcpSetStringPost WRITE setTcpSetStringPost NOTIFY tcpSetStringPostChanged)
  Q_PROPERTY(int tcpStringMode READ tcpStringMode WRITE setTcpStringMode NOTIFY tcpStringModeChanged)
  Q_PROPERTY(int tcpStringFixedLength READ tcpStringFixedLength WRITE setTcpStringFixedLength NOTIFY tcpStringFixedLengthChanged)
  Q_PROPERTY(QString tcpMatchNum READ tcpMatchNum WRITE setTcpMatchNum NOTIFY tcpMatchNumChanged)
  Q_PROPERTY(QList<int> tcpSetNumPre READ tcpSetNumPre WRITE setTcpSetNumPre NOTIFY tcpSetNumPreChanged)
  Q_PROPERTY(QList<int> tcpSetNumPost READ tcpSetNumPost WRITE setTcpSetNumPost NOTIFY tcpSetNumPostChanged)
  Q_PROPERTY(int tcpNumType READ tcpNumType WRITE setTcpNumType NOTIFY tcpNumTypeChanged)
  Q_PROPERTY(bool tcpNumBigEndian READ tcpNumBigEndian WRITE setTcpNumBigEndian NOTIFY tcpNumBigEndianChanged)
  Q_PROPERTY(int tcpNumDecimalPoints READ tcpNumDecimalPoints WRITE setTcpNumDecimalPoints NOTIFY tcpNumDecimalPointsChanged)
  Q_PROPERTY(QString tcpMatchSetOK READ tcpMatchSetOK WRITE setTcpMatchSetOK NOTIFY tcpMatchSetOKChanged)
  Q_PROPERTY(QString tcpMatchTrue READ tcpMatchTrue WRITE setTcpMatchTrue NOTIFY tcpMatchTrueChanged)
  Q_PROPERTY(QString tcpMatchFalse READ tcpMatchFalse WRITE setTcpMatchFalse NOTIFY tcpMatchFalseChanged)
  Q_PROPERTY(QList<int> tcpSetTrue READ tcpSetTrue WRITE setTcpSetTrue NOTIFY tcpSetTrueChanged)
  Q_PROPERTY(QList<int> tcpSetFalse READ tcpSetFalse WRITE setTcpSetFalse NOTIFY tcpSetFalseChanged)

 public:
  // The index counts from 0, and the owner must not be null, as the moves call it directly.
  cDeviceControlEditorVarBackend(cDeviceControlEditorBackend* owner, int index);

  QString varName() const { return mVarName; }
  void setVarName(const QString& value);
  int varIndex() const { return mVarIndex; }
  QString numberedVarName() const;
  // 0 is unconfigured, 1 Boolean, 2 Number and 3 String. setVarType takes an int as it comes, so
  // other numbers can be stored.
  int varType() const { return mVarType; }
  void setVarType(int value);
  QString varTypeString() const;
  // A number outside the known types also counts: type 7 would be configured yet have an empty
  // varTypeString.
  bool isConfigured() const { return mVarType != 0; }
  // The typed getters do not look at varType. Check the type first; on a String variable this
  // returns whatever Boolean was stored before, or false.
  bool initialBoolValue() const { return mInitialBoolValue; }
  void setInitialBoolValue(bool value);
  // Widening keeps the float's rounding, so a stored 0.1 comes back as about 0.100000001 and
  // should not be compared with the double 0.1.
  double initialNumValue() const { return double(mInitialNumValue); }
  // The stored float without the detour through double, for C++ callers; it is not a property.
  float initialNumFloat() const { return mInitialNumValue; }
  // Also turns the variable into a Number. The value is rounded to a float's 24 significant bits,
  // so 16777217 is stored as 16777216.
  void setInitialNumValue(double value);
  QString initialStringValue() const { return mInitialStringValue; }
  void setInitialStringValue(const QString& value);
  QString initialValueAsString() const;
  bool readOnly() const { return mReadOnly; }
  void setReadOnly(bool value);
  double pollSeconds() const { return mPollSeconds; }
  void setPollSeconds(double value);
  double timeoutSeconds() const { return mTimeoutSeconds; }
  void setTimeoutSeconds(double value);
  QString urlAddition() const { return mUrlAddition; }
  void setUrlAddition(const QString& value);
  QString urlAdditionGet() const { return mUrlAdditionGet; }
  void setUrlAdditionGet(const QString& value);
  QString urlAdditionSet() const { return mUrlAdditionSet; }
  void setUrlAdditionSet(const QString& value);
  bool provisionInContent() const { return mProvisionInContent; }
  void setProvisionInContent(bool value);
  QString matchTrue() const { return mMatchTrue; }
  void setMatchTrue(const QString& value);
  QString matchFalse() const { return mMatchFalse; }
  void setMatchFalse(const QString& value);
  QString matchString() const { return mMatchString; }
  void setMatchString(const QString& value);
  QString matchNum() const { return mMatchNum; }
  void setMatchNum(const QString& value);
  // A getter despite its name: it takes no argument and changes nothing. The same goes for the
  // other members that begin with "set" and have no parameter.
  QString setTrue() const { return mSetTrue; }
  void setSetTrue(const QString& value);
  QString setFalse() const { return mSetFalse; }
  void setSetFalse(const QString& value);
  QString setPreNum() const { return mSetPreNum; }
  void setSetPreNum(const QString& value);
  QString setPostNum() const { return mSetPostNum; }
  void setSetPostNum(const QString& value);
  int httpNumDecimalPoints() const { return mHttpNumDecimalPoints; }
  // The WRITE accessor of httpNumDecimalPoints, although the names do not match. Renaming it means
  // changing the Q_PROPERTY line too.
  void setHttpRounding(int value);
  QString setPreString() const { return mSetPreString; }
  void setSetPreString(const QString& value);
  QString setPostString() const { return mSetPostString; }
  void setSetPostString(const QString& value);
  int httpStringMode() const { return mHttpStringMode; }
  void setHttpEncoding(int value);
  QString jsonExtraction() const { return mJsonExtraction; }
  void setJsonExtraction(const QString& value);
  // For TCP, what is sent is held as a list of byte values, whereas what is looked for in the
  // answer is held as text.
  QList<int> tcpGet() const { return mTcpGet; }
  void setTcpGet(const QList<int>& value);
  bool tcpMatchModeHex() const { return mTcpMatchModeHex; }
  void setTcpMatchModeHex(bool value);
  QString tcpMatchString() const { return mTcpMatchString; }
  void setTcpMatchString(const QString& value);
  QList<int> tcpSetStringPre() const { return mTcpSetStringPre; }
  void setTcpSetStringPre(const QList<int>& value);
  QList<int> tcpSetStringPost() const { return mTcpSetStringPost; }
  void setTcpSetStringPost(const QList<int>& value);
  int tcpStringMode() const { return mTcpStringMode; }
  void setTcpStringMode(int value);
  int tcpStringFixedLength() const { return mTcpStringFixedLength; }
  void setTcpStringFixedLength(int value);
  QString tcpMatchNum() const { return mTcpMatchNum; }
  void setTcpMatchNum(const QString& value);
  QList<int> tcpSetNumPre() const { return mTcpSetNumPre; }
  void setTcpSetNumPre(const QList<int>& value);
  QList<int> tcpSetNumPost() const { return mTcpSetNumPost; }
  void setTcpSetNumPost(const QList<int>& value);
  int tcpNumType() const { return mTcpNumType; }
  void setTcpNumType(int value);
  bool tcpNumBigEndian() const { return mTcpNumBigEndian; }
  void setTcpNumBigEndian(bool value);
  int tcpNumDecimalPoints() const { return mTcpNumDecimalPoints; }
  void setTcpNumDecimalPoints(int value);
  QString tcpMatchSetOK() const { return mTcpMatchSetOK; }
  void setTcpMatchSetOK(const QString& value);
  QString tcpMatchTrue() const { return mTcpMatchTrue; }
  void setTcpMatchTrue(const QString& value);
  QString tcpMatchFalse() const { return mTcpMatchFalse; }
  void setTcpMatchFalse(const QString& value);
  QList<int> tcpSetTrue() const { return mTcpSetTrue; }
  void setTcpSetTrue(const QList<int>& value);
  QList<int> tcpSetFalse() const { return mTcpSetFalse; }
  void setTcpSetFalse(const QList<int>& value);

  // Empties the variable but does not destroy the object: it keeps its index and its place in the
  // list, so pointers and bindings to it stay valid. Afterwards varType is 0 and isConfigured is
  // false.
  Q_INVOKABLE void deleteVar() { Reset(); }
  // Takes no index because the object passes its own; at index 0 the call does nothing.
  Q_INVOKABLE void moveUp();
  Q_INVOKABLE void moveDown();

  // Every setting but the index to its default; every signal but varIndexChanged.
  void Reset();
  // Every setting but the index from other; all signals.
  void CopySettingsFrom(const cDeviceControlEditorVarBackend& other);
  // Public for C++ but not invokable, so QML cannot renumber a variable. It must agree with the
  // object's place in the owner's list, because the moves send this number to the owner.
  void SetVarIndex(int index);

 signals:
  // Also sent when the index changes, since the numbered name depends on both.
  void varNameChanged();
  void varTypeChanged();
  void varIndexChanged();
  // The initial-value setters send this together with varTypeChanged, because writing a value can
  // change the type as well.
  void initialValueChanged();
  void urlAdditionChanged();
  void urlAdditionGetChanged();
  void urlAdditionSetChanged();
  void matchTrueChanged();
  void matchFalseChanged();
  void matchStringChanged();
  void matchNumChanged();
  void setTrueChanged();
  void setFalseChanged();
  void setPreNumChanged();
  void setPostNumChanged();
  void httpNumDecimalPointsChanged();
  void setPreStringChanged();
  void setPostStringChanged();
  void httpStringModeChanged();
  void jsonExtractionChanged();
  void readOnlyChanged();
  void provisionInContentChanged();
  void pollSecondsChanged();
  void timeoutSecondsChanged();
  void tcpGetChanged();
  void tcpMatchModeHexChanged();
  void tcpMatchStringChanged();
  void tcpSetStringPreChanged();
  void tcpSetStringPostChanged();
  void tcpStringModeChanged();
  void tcpStringFixedLengthChanged();
  void tcpMatchNumChanged();
  void tcpSetNumPreChanged();
  void tcpSetNumPostChanged();
  void tcpNumTypeChanged();
  void tcpNumBigEndianChanged();
  void tcpNumDecimalPointsChanged();
  void tcpMatchSetOKChanged();
  void tcpMatchTrueChanged();
  void tcpMatchFalseChanged();
  void tcpSetTrueChanged();
  void tcpSetFalseChanged();

 private:
  // withIndex decides on varIndexChanged alone: Reset passes false, CopySettingsFrom true.
  void EmitAll(bool withIndex);

  // Set once by the constructor and not changeable afterwards. It is a plain pointer that would
  // not turn null if the editor were gone.
  cDeviceControlEditorBackend* const mOwner;
  // Has no initial value here because the constructor supplies it. It is the one setting that
  // Reset and CopySettingsFrom leave alone.
  int mVarIndex;
  // The constructor calls Reset, which assigns the defaults again, so the values in Reset are the
  // ones that count. Changing a default here alone has no effect.
  int mVarType = 0;
  bool mInitialBoolValue = false;
  // A float, although QML sees a double; the setter narrows its argument before it compares and
  // stores.
  float mInitialNumValue = 0.0f;
  QString mInitialStringValue;
  QString mVarName;
  bool mReadOnly = false;
  double mPollSeconds = 5.0;
  // By default the timeout of 10 seconds is longer than the polling interval of 5.
  double mTimeoutSeconds = 10.0;
  QString mUrlAddition;
  QString mUrlAdditionGet;
  QString mUrlAdditionSet;
  bool mProvisionInContent = true;
  QString mMatchTrue;
  QString mMatchFalse;
  QString mMatchString;
  QString mMatchNum;
  QString mSetTrue;
  QString mSetFalse;
  QString mSetPreNum;
  QString mSetPostNum;
  int mHttpNumDecimalPoints = -1;
  QString mSetPreString;
  QString mSetPostString;
  int mHttpStringMode = 0;
  QString mJsonExtraction;
  QList<int> mTcpGet;
  bool mTcpMatchModeHex = false;
  QString mTcpMatchString;
  QList<int> mTcpSetStringPre;
  QList<int> mTcpSetStringPost;
  int mTcpStringMode = 0;
  int mTcpStringFixedLength = 0;
  QString mTcpMatchNum;
  QList<int> mTcpSetNumPre;
  QList<int> mTcpSetNumPost;
  int mTcpNumType = 0;
  // Big endian puts the most significant byte first: 258 as a two-byte number is 01 02, and 02 01
  // with this off.
  bool mTcpNumBigEndian = true;
  int mTcpNumDecimalPoints = 0;
  QString mTcpMatchSetOK;
  QString mTcpMatchTrue;
  QString mTcpMatchFalse;
  // Both lists start empty, and assigning a list with the same elements sends no signal.
  QList<int> mTcpSetTrue;
  QList<int> mTcpSetFalse;
};
