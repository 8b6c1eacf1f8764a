/*
 * Stores the settings of one variable and tells QML what changed. Plain setters go through
 * StoreAndNotify, which ignores a write of an equal value, while the three initial-value setters
 * have their own logic because they also decide the variable's type. Reset and CopySettingsFrom
 * write the fields directly and call EmitAll at the end, so a handler sees the finished state and
 * not a mixture. Moves are passed to the owner, which holds the neighbouring variables, and
 * SetVarIndex records a new place.
 */
#include "DeviceControlEditorVarBackend.h"

#include "DeviceControlEditorBackend.h"

using nDeviceControlEdit::StoreAndNotify;

// The owner goes to the base class and is also kept as a typed pointer. The move methods use that
// pointer without a null test, so the owner must exist and outlive this object. The index is
// stored without a range check.
cDeviceControlEditorVarBackend::cDeviceControlEditorVarBackend(cDeviceControlEditorBackend* owner, int index)
    : cQObjectCppOwned(owner), mOwner(owner), mVarIndex(index) {
  // Gives the fields the same values as their initialisers in the header. The signals it emits
  // reach nobody, since nothing can be connected during construction.
  Reset();
}

// Index 0 with the name "Lamp" gives "1: Lamp". The number is filled in first and the name last,
// so a name that itself contains "%1" is shown as typed and not taken for a placeholder.
QString cDeviceControlEditorVarBackend::numberedVarName() const {
  return QStringLiteral("%1: %2").arg(mVarIndex + 1).arg(mVarName);
}

// Type 0 and unknown numbers give an empty text, whereas initialValueAsString answers "Not
// Configured" for the same types.
QString cDeviceControlEditorVarBackend::varTypeString() const {
  switch (mVarType) {
    case 1: return QStringLiteral("Boolean");
    case 2: return QStringLiteral("Number");
    case 3: return QStringLiteral("String");
    default: return QString();
  }
}

// The type picks which of the three stored values is shown; the other two remain stored but
// unseen.
QString cDeviceControlEditorVarBackend::initialValueAsString() const {
  switch (mVarType) {
    case 1: return mInitialBoolValue ? QStringLiteral("true") : QStringLiteral("false");
    // Six significant digits hide the noise of the float: 0.1 is held as about 0.100000001 but
    // shows as "0.1". Large numbers turn to exponent form, 1234567 becoming "1.23457e+06".
    case 2: return QString::number(double(mInitialNumValue), 'g', 6);
    // The quotes make an empty initial string visible as "" and tell a text such as "true" from
    // the Boolean.
    case 3: return QStringLiteral("\"%1\"").arg(mInitialStringValue);
    default: return QStringLiteral("Not Configured");
  }
}

void cDeviceControlEditorVarBackend::setVarName(const QString& value) {
  StoreAndNotify(mVarName, value, this, &cDeviceControlEditorVarBackend::varNameChanged);
}

// Changes the type alone. The stored initial values survive, so going from Number to String and
// back brings the earlier number back.
void cDeviceControlEditorVarBackend::setVarType(int value) {
  StoreAndNotify(mVarType, value, this, &cDeviceControlEditorVarBackend::varTypeChanged);
}

// Giving an initial value also makes the variable a Boolean, whatever it was before.
void cDeviceControlEditorVarBackend::setInitialBoolValue(bool value) {
  // The type is part of the test because the value alone may already match. On an unconfigured
  // variable the stored value is false; writing false must still turn type 0 into 1, and without
  // the second condition it would be dropped.
  if (value == mInitialBoolValue && mVarType == 1) return;
  mInitialBoolValue = value;
  mVarType = 1;
  // Value and type are both set before the first signal, so a handler of either signal reads a
  // matching pair. Both go out even if just one of the two has changed.
  emit varTypeChanged();
  emit initialValueChanged();
}

void cDeviceControlEditorVarBackend::setInitialNumValue(double value) {
  // Narrow before comparing. The double 0.1 differs from the stored float 0.1 once that is
  // widened, so comparing the raw argument would find a change each time 0.1 is written again and
  // would notify without end in a two-way binding.
  const float narrowed = float(value);
  // SameValue treats NaN as different from itself, so writing NaN notifies each time.
  if (nDeviceControlEdit::SameValue(double(narrowed), double(mInitialNumValue)) && mVarType == 2) return;
  mInitialNumValue = narrowed;
  mVarType = 2;
  emit varTypeChanged();
  emit initialValueChanged();
}

// An empty text on an unconfigured variable is not ignored: it makes the variable a String with an
// empty initial value.
void cDeviceControlEditorVarBackend::setInitialStringValue(const QString& value) {
  if (value == mInitialStringValue && mVarType == 3) return;
  mInitialStringValue = value;
  mVarType = 3;
  emit varTypeChanged();
  emit initialValueChanged();
}

// From here on each setter pairs one field with one signal. The signals share one signature, so a
// wrong pairing compiles and shows up merely as a binding that does not refresh; check both names
// when adding a setter.
void cDeviceControlEditorVarBackend::setReadOnly(bool value) { StoreAndNotify(mReadOnly, value, this, &cDeviceControlEditorVarBackend::readOnlyChanged); }
// This and the timeout use the double overload of SameValue. The number is stored as given, with
// no lower or upper bound applied here.
void cDeviceControlEditorVarBackend::setPollSeconds(double value) { StoreAndNotify(mPollSeconds, value, this, &cDeviceControlEditorVarBackend::pollSecondsChanged); }
void cDeviceControlEditorVarBackend::setTimeoutSeconds(double value) { StoreAndNotify(mTimeoutSeconds, value, this, &cDeviceControlEditorVarBackend::timeoutSecondsChanged); }
void cDeviceControlEditorVarBackend::setUrlAddition(const QString& value) { StoreAndNotify(mUrlAddition, value, this, &cDeviceControlEditorVarBackend::urlAdditionChanged); }
void cDeviceControlEditorVarBackend::setUrlAdditionGet(const QString& value) { StoreAndNotify(mUrlAdditionGet, value, this, &cDeviceControlEditorVarBackend::urlAdditionGetChanged); }
void cDeviceControlEditorVarBackend::setUrlAdditionSet(const QString& value) { StoreAndNotify(mUrlAdditionSet, value, this, &cDeviceControlEditorVarBackend::urlAdditionSetChanged); }
void cDeviceControlEditorVarBackend::setProvisionInContent(bool value) { StoreAndNotify(mProvisionInContent, value, this, &cDeviceControlEditorVarBackend::provisionInContentChanged); }
void cDeviceControlEditorVarBackend::setMatchTrue(const QString& value) { StoreAndNotify(mMatchTrue, value, this, &cDeviceControlEditorVarBackend::matchTrueChanged); }
void cDeviceControlEditorVarBackend::setMatchFalse(const QString& value) { StoreAndNotify(mMatchFalse, value, this, &cDeviceControlEditorVarBackend::matchFalseChanged); }
void cDeviceControlEditorVarBackend::setMatchString(const QString& value) { StoreAndNotify(mMatchString, value, this, &cDeviceControlEditorVarBackend::matchStringChanged); }
void cDeviceControlEditorVarBackend::setMatchNum(const QString& value) { StoreAndNotify(mMatchNum, value, this, &cDeviceControlEditorVarBackend::matchNumChanged); }
// The property is called setTrue, so its setter becomes setSetTrue and its signal setTrueChanged.
// The same doubling holds for the other properties whose names begin with "set".
void cDeviceControlEditorVarBackend::setSetTrue(const QString& value) { StoreAndNotify(mSetTrue, value, this, &cDeviceControlEditorVarBackend::setTrueChanged); }
void cDeviceControlEditorVarBackend::setSetFalse(const QString& value) { StoreAndNotify(mSetFalse, value, this, &cDeviceControlEditorVarBackend::setFalseChanged); }
void cDeviceControlEditorVarBackend::setSetPreNum(const QString& value) { StoreAndNotify(mSetPreNum, value, this, &cDeviceControlEditorVarBackend::setPreNumChanged); }
void cDeviceControlEditorVarBackend::setSetPostNum(const QString& value) { StoreAndNotify(mSetPostNum, value, this, &cDeviceControlEditorVarBackend::setPostNumChanged); }
// Named differently from what it stores: QML writes httpNumDecimalPoints and lands here.
// setHttpEncoding below stands in the same relation to httpStringMode.
void cDeviceControlEditorVarBackend::setHttpRounding(int value) { StoreAndNotify(mHttpNumDecimalPoints, value, this, &cDeviceControlEditorVarBackend::httpNumDecimalPointsChanged); }
void cDeviceControlEditorVarBackend::setSetPreString(const QString& value) { StoreAndNotify(mSetPreString, value, this, &cDeviceControlEditorVarBackend::setPreStringChanged); }
void cDeviceControlEditorVarBackend::setSetPostString(const QString& value) { StoreAndNotify(mSetPostString, value, this, &cDeviceControlEditorVarBackend::setPostStringChanged); }
void cDeviceControlEditorVarBackend::setHttpEncoding(int value) { StoreAndNotify(mHttpStringMode, value, this, &cDeviceControlEditorVarBackend::httpStringModeChanged); }
void cDeviceControlEditorVarBackend::setJsonExtraction(const QString& value) { StoreAndNotify(mJsonExtraction, value, this, &cDeviceControlEditorVarBackend::jsonExtractionChanged); }
// Lists are compared element by element, so a new list with the same bytes counts as no change.
void cDeviceControlEditorVarBackend::setTcpGet(const QList<int>& value) { StoreAndNotify(mTcpGet, value, this, &cDeviceControlEditorVarBackend::tcpGetChanged); }
void cDeviceControlEditorVarBackend::setTcpMatchModeHex(bool value) { StoreAndNotify(mTcpMatchModeHex, value, this, &cDeviceControlEditorVarBackend::tcpMatchModeHexChanged); }
void cDeviceControlEditorVarBackend::setTcpMatchString(const QString& value) { StoreAndNotify(mTcpMatchString, value, this, &cDeviceControlEditorVarBackend::tcpMatchStringChanged); }
void cDeviceControlEditorVarBackend::setTcpSetStringPre(const QList<int>& value) { StoreAndNotify(mTcpSetStringPre, value, this, &cDeviceControlEditorVarBackend::tcpSetStringPreChanged); }
void cDeviceControlEditorVarBackend::setTcpSetStringPost(const QList<int>& value) { StoreAndNotify(mTcpSetStringPost, value, this, &cDeviceControlEditorVarBackend::tcpSetStringPostChanged); }
void cDeviceControlEditorVarBackend::setTcpStringMode(int value) { StoreAndNotify(mTcpStringMode, value, this, &cDeviceControlEditorVarBackend::tcpStringModeChanged); }
void cDeviceControlEditorVarBackend::setTcpStringFixedLength(int value) { StoreAndNotify(mTcpStringFixedLength, value, this, &cDeviceControlEditorVarBackend::tcpStringFixedLengthChanged); }
void cDeviceControlEditorVarBackend::setTcpMatchNum(const QString& value) { StoreAndNotify(mTcpMatchNum, value, this, &cDeviceControlEditorVarBackend::tcpMatchNumChanged); }
void cDeviceControlEditorVarBackend::setTcpSetNumPre(const QList<int>& value) { StoreAndNotify(mTcpSetNumPre, value, this, &cDeviceControlEditorVarBackend::tcpSetNumPreChanged); }
void cDeviceControlEditorVarBackend::setTcpSetNumPost(const QList<int>& value) { StoreAndNotify(mTcpSetNumPost, value, this, &cDeviceControlEditorVarBackend::tcpSetNumPostChanged); }
void cDeviceControlEditorVarBackend::setTcpNumType(int value) { StoreAndNotify(mTcpNumType, value, this, &cDeviceControlEditorVarBackend::tcpNumTypeChanged); }
void cDeviceControlEditorVarBackend::setTcpNumBigEndian(bool value) { StoreAndNotify(mTcpNumBigEndian, value, this, &cDeviceControlEditorVarBackend::tcpNumBigEndianChanged); }
void cDeviceControlEditorVarBackend::setTcpNumDecimalPoints(int value) { StoreAndNotify(mTcpNumDecimalPoints, value, this, &cDeviceControlEditorVarBackend::tcpNumDecimalPointsChanged); }
void cDeviceControlEditorVarBackend::setTcpMatchSetOK(const QString& value) { StoreAndNotify(mTcpMatchSetOK, value, this, &cDeviceControlEditorVarBackend::tcpMatchSetOKChanged); }
void cDeviceControlEditorVarBackend::setTcpMatchTrue(const QString& value) { StoreAndNotify(mTcpMatchTrue, value, this, &cDeviceControlEditorVarBackend::tcpMatchTrueChanged); }
void cDeviceControlEditorVarBackend::setTcpMatchFalse(const QString& value) { StoreAndNotify(mTcpMatchFalse, value, this, &cDeviceControlEditorVarBackend::tcpMatchFalseChanged); }
void cDeviceControlEditorVarBackend::setTcpSetTrue(const QList<int>& value) { StoreAndNotify(mTcpSetTrue, value, this, &cDeviceControlEditorVarBackend::tcpSetTrueChanged); }
void cDeviceControlEditorVarBackend::setTcpSetFalse(const QList<int>& value) { StoreAndNotify(mTcpSetFalse, value, this, &cDeviceControlEditorVarBackend::tcpSetFalseChanged); }

void cDeviceControlEditorVarBackend::moveUp() {
  // The first variable has nothing above it, so the request stops here. For index 3 the owner is
  // asked to move variable 3.
  if (mVarIndex > 0) mOwner->MoveVarUp(mVarIndex);
}

// No test is made for the end of the list: the last variable passes its index 127 on as well.
void cDeviceControlEditorVarBackend::moveDown() { mOwner->MoveVarDown(mVarIndex); }

// The fields are assigned directly because the initial-value setters would each change the type
// again: calling setInitialBoolValue(false) after clearing the type would leave a Boolean behind.
// A field added to the class needs a line here, in CopySettingsFrom and in EmitAll.
void cDeviceControlEditorVarBackend::Reset() {
  mVarType = 0;
  mInitialBoolValue = false;
  mInitialNumValue = 0.0f;
  mInitialStringValue.clear();
  mVarName.clear();
  mReadOnly = false;
  mPollSeconds = 5.0;
  mTimeoutSeconds = 10.0;
  mUrlAddition = QString();
  mUrlAdditionGet = QString();
  mUrlAdditionSet = QString();
  mProvisionInContent = true;
  mMatchTrue = QString();
  mMatchFalse = QString();
  mMatchString = QString();
  mMatchNum = QString();
  mSetTrue = QString();
  mSetFalse = QString();
  mSetPreNum = QString();
  mSetPostNum = QString();
  // The HTTP default is -1, whereas the TCP counterpart below starts at 0; the two defaults are
  // not interchangeable.
  mHttpNumDecimalPoints = -1;
  mSetPreString = QString();
  mSetPostString = QString();
  mHttpStringMode = 0;
  mJsonExtraction = QString();
  mTcpGet = QList<int>();
  mTcpMatchModeHex = false;
  mTcpMatchString = QString();
  mTcpSetStringPre = QList<int>();
  mTcpSetStringPost = QList<int>();
  mTcpStringMode = 0;
  mTcpStringFixedLength = 0;
  mTcpMatchNum = QString();
  mTcpSetNumPre = QList<int>();
  mTcpSetNumPost = QList<int>();
  mTcpNumType = 0;
  mTcpNumBigEndian = true;
  mTcpNumDecimalPoints = 0;
  mTcpMatchSetOK = QString();
  mTcpMatchTrue = QString();
  mTcpMatchFalse = QString();
  mTcpSetTrue = QList<int>();
  mTcpSetFalse = QList<int>();
  // The index has kept its value, so its signal is left out.
  EmitAll(false);
}

// Written out field by field because a QObject cannot be assigned. The name is copied too, while
// the index stays: copying "Lamp" from index 2 to index 6 shows "3: Lamp" and "7: Lamp". A field
// forgotten here would silently keep the receiver's old value. Copying a variable onto itself
// changes nothing and just sends the signals.
void cDeviceControlEditorVarBackend::CopySettingsFrom(const cDeviceControlEditorVarBackend& other) {
  mVarType = other.mVarType;
  mInitialBoolValue = other.mInitialBoolValue;
  // Float goes to float, so the number is copied exactly; initialNumValue's widening is not
  // involved.
  mInitialNumValue = other.mInitialNumValue;
  mInitialStringValue = other.mInitialStringValue;
  mVarName = other.mVarName;
  mReadOnly = other.mReadOnly;
  mPollSeconds = other.mPollSeconds;
  mTimeoutSeconds = other.mTimeoutSeconds;
  mUrlAddition = other.mUrlAddition;
  mUrlAdditionGet = other.mUrlAdditionGet;
  mUrlAdditionSet = other.mUrlAdditionSet;
  mProvisionInContent = other.mProvisionInContent;
  mMatchTrue = other.mMatchTrue;
  mMatchFalse = other.mMatchFalse;
  mMatchString = other.mMatchString;
  mMatchNum = other.mMatchNum;
  mSetTrue = other.mSetTrue;
  mSetFalse = other.mSetFalse;
  mSetPreNum = other.mSetPreNum;
  mSetPostNum = other.mSetPostNum;
  mHttpNumDecimalPoints = other.mHttpNumDecimalPoints;
  mSetPreString = other.mSetPreString;
  mSetPostString = other.mSetPostString;
  mHttpStringMode = other.mHttpStringMode;
  mJsonExtraction = other.mJsonExtraction;
  // The byte lists share their data after this, but QList separates them on the first
  // modification, so later edits of one variable do not reach the other.
  mTcpGet = other.mTcpGet;
  mTcpMatchModeHex = other.mTcpMatchModeHex;
  mTcpMatchString = other.mTcpMatchString;
  mTcpSetStringPre = other.mTcpSetStringPre;
  mTcpSetStringPost = other.mTcpSetStringPost;
  mTcpStringMode = other.mTcpStringMode;
  mTcpStringFixedLength = other.mTcpStringFixedLength;
  mTcpMatchNum = other.mTcpMatchNum;
  mTcpSetNumPre = other.mTcpSetNumPre;
  mTcpSetNumPost = other.mTcpSetNumPost;
  mTcpNumType = other.mTcpNumType;
  mTcpNumBigEndian = other.mTcpNumBigEndian;
  mTcpNumDecimalPoints = other.mTcpNumDecimalPoints;
  mTcpMatchSetOK = other.mTcpMatchSetOK;
  mTcpMatchTrue = other.mTcpMatchTrue;
  mTcpMatchFalse = other.mTcpMatchFalse;
  mTcpSetTrue = other.mTcpSetTrue;
  mTcpSetFalse = other.mTcpSetFalse;
  EmitAll(true);
}

// Records a new place without moving anything; whoever calls it must put the object at that place
// in the list.
void cDeviceControlEditorVarBackend::SetVarIndex(int index) {
  mVarIndex = index;
  emit varIndexChanged();
  // The name is unchanged, but numberedVarName contains the index and is announced by this signal.
  // Going from index 4 to 3 turns "5: Lamp" into "4: Lamp", and without this line the old number
  // would stay on screen.
  emit varNameChanged();
}

// Signals without comparing old and new values. Directly connected handlers run inside these
// calls, so callers must have finished all their assignments first.
void cDeviceControlEditorVarBackend::EmitAll(bool withIndex) {
  emit varNameChanged();
  emit varTypeChanged();
  if (withIndex) emit varIndexChanged();
  // One signal serves the three typed initial values and their text form.
  emit initialValueChanged();
  emit urlAdditionChanged();
  emit urlAdditionGetChanged();
  emit urlAdditionSetChanged();
  emit matchTrueChanged();
  emit matchFalseChanged();
  emit matchStringChanged();
  emit matchNumChanged();
  emit setTrueChanged();
  emit setFalseChanged();
  emit setPreNumChanged();
  emit setPostNumChanged();
  emit httpNumDecimalPointsChanged();
  emit setPreStringChanged();
  emit setPostStringChanged();
  emit httpStringModeChanged();
  emit jsonExtractionChanged();
  emit readOnlyChanged();
  emit provisionInContentChanged();
  emit pollSecondsChanged();
  emit timeoutSecondsChanged();
  emit tcpGetChanged();
  emit tcpMatchModeHexChanged();
  emit tcpMatchStringChanged();
  emit tcpSetStringPreChanged();
  emit tcpSetStringPostChanged();
  emit tcpStringModeChanged();
  emit tcpStringFixedLengthChanged();
  emit tcpMatchNumChanged();
  emit tcpSetNumPreChanged();
  emit tcpSetNumPostChanged();
  emit tcpNumTypeChanged();
  emit tcpNumBigEndianChanged();
  emit tcpNumDecimalPointsChanged();
  emit tcpMatchSetOKChanged();
  emit tcpMatchTrueChanged();
  emit tcpMatchFalseChanged();
  emit tcpSetTrueChanged();
  emit tcpSetFalseChanged();
}
