/*
 * Models a device's settings as private fields that QML forms read and write through properties,
 * with a change signal to refresh the bindings. What belongs to one variable lives in a list of
 * variable editors; each of those holds a pointer back to this object and asks it to be moved,
 * because the order of the list is kept here. Whole configurations pass through LoadFromJson,
 * Reset and ToJsonDocument instead of the single setters' interface. Copying between variables
 * starts with a grid selection made here, and the choice comes back through gridItemChosen or
 * gridItemsChosen.
 */
#pragma once
// The PC's scratch copy of one device's control configuration while the user edits it:
// the settings of both transports and 128 variable editors. The device backends load a
// device's configuration into it, and read and write the configuration document.
#include <QtQml/qqmlregistration.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include "DeviceControlEditorVarBackend.h"
#include "QObjectCppOwned.h"
#include "QQmlObjectListModel.h"

// The header handles this type by pointer, so includers need no more than its name. The code moc
// generates needs the complete type to register the return type of the invokables, which is what
// Q_MOC_INCLUDE in the class supplies.
class cGridSelectionTabsBackend;
class cUnitMirror;

// Some properties borrow another property's signal. numberedDeviceName is announced by
// deviceNameChanged, so code that changes the index has to emit that signal too for a binding on
// the numbered name to refresh; deviceModeString and isConfigured both follow deviceModeChanged.
// editorVarBackends is CONSTANT, which promises QML that the list pointer stays the same for the
// life of the object: change the list's content, not the pointer.
class cDeviceControlEditorBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(DeviceControlEditorBackend)
  QML_UNCREATABLE("Made by the program")
  Q_MOC_INCLUDE("GridSelectionBackend.h")
  Q_PROPERTY(QString deviceName READ deviceName WRITE setDeviceName NOTIFY deviceNameChanged)
  Q_PROPERTY(int deviceIndex READ deviceIndex NOTIFY deviceIndexChanged)
  Q_PROPERTY(QString numberedDeviceName READ numberedDeviceName NOTIFY deviceNameChanged)
  Q_PROPERTY(int deviceMode READ deviceMode WRITE setDeviceMode NOTIFY deviceModeChanged)
  Q_PROPERTY(QString deviceModeString READ deviceModeString NOTIFY deviceModeChanged)
  Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY deviceModeChanged)
  Q_PROPERTY(QQmlObjectListModel<cDeviceControlEditorVarBackend>* editorVarBackends READ editorVarBackends CONSTANT)
  Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
  Q_PROPERTY(QString getVerb READ getVerb WRITE setGetVerb NOTIFY getVerbChanged)
  Q_PROPERTY(QString setVerb READ setVerb WRITE setSetVerb NOTIFY setVerbChanged)
  Q_PROPERTY(QString header0Name READ header0Name WRITE setHeader0Name NOTIFY header0NameChanged)
  Q_PROPERTY(QString header0Value READ header0Value WRITE setHeader0Value NOTIFY header0ValueChanged)
  Q_PROPERTY(QString header1Name READ header1Name WRITE setHeader1Name NOTIFY header1NameChanged)
  Q_PROPERTY(QString header1Value READ header1Value WRITE setHeader1Value NOTIFY header1ValueChanged)
  Q_PROPERTY(QString header2Name READ header2Name WRITE setHeader2Name NOTIFY header2NameChanged)
  Q_PROPERTY(QString header2Value READ header2Value WRITE setHeader2Value NOTIFY header2ValueChanged)
  Q_PROPERTY(QString header3Name READ header3Name WRITE setHeader3Name NOTIFY header3NameChanged)
  Q_PROPERTY(QString header3Value READ header3Value WRITE setHeader3Value NOTIFY header3ValueChanged)
  Q_PROPERTY(QString header4Name READ header4Name WRITE setHeader4Name NOTIFY header4NameChanged)
  Q_PROPERTY(QString header4Value READ header4Value WRITE setHeader4Value NOTIFY header4ValueChanged)
  Q_PROPERTY(int serverCodePollSuccess READ serverCodePollSuccess WRITE setServerCodePollSuccess NOTIFY serverCodePollSuccessChanged)
  Q_PROPERTY(int serverCodeSetSuccess READ serverCodeSetSuccess WRITE setServerCodeSetSuccess NOTIFY serverCodeSetSuccessChanged)
  Q_PROPERTY(bool ignoreSSLErrors READ ignoreSSLErrors WRITE setIgnoreSSLErrors NOTIFY ignoreSSLErrorsChanged)
  Q_PROPERTY(QString tcpAddress READ tcpAddress WRITE setTcpAddress NOTIFY tcpAddressChanged)
  Q_PROPERTY(int tcpPort READ tcpPort WRITE setTcpPort NOTIFY tcpPortChanged)
  Q_PROPERTY(bool tcpKeepConnected READ tcpKeepConnected WRITE setTcpKeepConnected NOTIFY tcpKeepConnectedChanged)
  Q_PROPERTY(double tcpSessionTimeout READ tcpSessionTimeout WRITE setTcpSessionTimeout NOTIFY tcpSessionTimeoutChanged)
  Q_PROPERTY(int tcpHandshakeType READ tcpHandshakeType WRITE setTcpHandshakeType NOTIFY tcpHandshakeTypeChanged)
  Q_PROPERTY(QString tcpPassword READ tcpPassword WRITE setTcpPassword NOTIFY tcpPasswordChanged)
  Q_PROPERTY(int tcpPJLinkSecurityLevel READ tcpPJLinkSecurityLevel WRITE setTcpPJLinkSecurityLevel NOTIFY tcpPJLinkSecurityLevelChanged)
  Q_PROPERTY(bool tcpHandshakeModeHex READ tcpHandshakeModeHex WRITE setTcpHandshakeModeHex NOTIFY tcpHandshakeModeHexChanged)
  Q_PROPERTY(QList<int> tcpHandshake0Request READ tcpHandshake0Request WRITE setTcpHandshake0Request NOTIFY tcpHandshake0RequestChanged)
  Q_PROPERTY(QString tcpHandshake0Match READ tcpHandshake0Match WRITE setTcpHandshake0Match NOTIFY tcpHandshake0MatchChanged)
  Q_PROPERTY(QList<int> tcpHandshake1Request READ tcpHandshake1Request WRITE setTcpHandshake1Request NOTIFY tcpHandshake1RequestChanged)
  Q_PROPERTY(QString tcpHandshake1Match READ tcpHandshake1Match WRITE setTcpHandshake1Match NOTIFY tcpHandshake1MatchChanged)
  Q_PROPERTY(QList<int> tcpHandshake2Request READ tcpHandshake2Request WRITE setTcpHandshake2Request NOTIFY tcpHandshake2RequestChanged)
  Q_PROPERTY(QString tcpHandshake2Match READ tcpHandshake2Match WRITE setTcpHandshake2Match NOTIFY tcpHandshake2MatchChanged)
  Q_PROPERTY(QList<int> tcpHandshake3Request READ tcpHandshake3Request WRITE setTcpHandshake3Request NOTIFY tcpHandshake3RequestChanged)
  Q_PROPERTY(QString tcpHandshake3Match READ tcpHandshake3Match WRITE setTcpHandshake3Match NOTIFY tcpHandshake3MatchChanged)

 public:
  // Variable indexes run from 0 to 127 in code, while the user sees 1 to 128, since the variable
  // editors add one in their numbered names.
  static const int VARIABLES = 128;

  // mirror: the unit whose user's permissions the copy popups check; may be null.
  explicit cDeviceControlEditorBackend(QObject* parent, cUnitMirror* mirror = nullptr);
  ~cDeviceControlEditorBackend() override;

  QString deviceName() const { return mDeviceName; }
  void setDeviceName(const QString& value);
  // There is no setter and no WRITE accessor: an index comes in as an argument of LoadFromJson,
  // together with the document it belongs to.
  int deviceIndex() const { return mDeviceIndex; }
  QString numberedDeviceName() const;
  int deviceMode() const { return mDeviceMode; }
  void setDeviceMode(int value);
  QString deviceModeString() const;
  // Mode 0 stands for a device that is not set up. The test is for zero alone, so a mode number
  // this class has no text for would still count as configured.
  bool isConfigured() const { return mDeviceMode != 0; }
  QQmlObjectListModel<cDeviceControlEditorVarBackend>* editorVarBackends() const { return mVarEditors; }
  QString tcpPassword() const { return mTcpPassword; }
  void setTcpPassword(const QString& value);
  // This is not a Q_PROPERTY, so QML can bind to the plain password but not to this form. It has
  // no signal of its own; C++ callers fetch it when they need it.
  QString tcpPasswordEncoded() const { return mTcpPasswordEncoded; }
  QString url() const { return mUrl; }
  void setUrl(const QString& value);
  QString getVerb() const { return mGetVerb; }
  void setGetVerb(const QString& value);
  QString setVerb() const { return mSetVerb; }
  void setSetVerb(const QString& value);
  QString header0Name() const { return mHeader0Name; }
  void setHeader0Name(const QString& value);
  QString header0Value() const { return mHeader0Value; }
  void setHeader0Value(const QString& value);
  QString header1Name() const { return mHeader1Name; }
  void setHeader1Name(const QString& value);
  QString header1Value() const { return mHeader1Value; }
  void setHeader1Value(const QString& value);
  QString header2Name() const { return mHeader2Name; }
  void setHeader2Name(const QString& value);
  QString header2Value() const { return mHeader2Value; }
  void setHeader2Value(const QString& value);
  QString header3Name() const { return mHeader3Name; }
  void setHeader3Name(const QString& value);
  QString header3Value() const { return mHeader3Value; }
  void setHeader3Value(const QString& value);
  QString header4Name() const { return mHeader4Name; }
  void setHeader4Name(const QString& value);
  QString header4Value() const { return mHeader4Value; }
  void setHeader4Value(const QString& value);
  int serverCodePollSuccess() const { return mServerCodePollSuccess; }
  void setServerCodePollSuccess(int value);
  int serverCodeSetSuccess() const { return mServerCodeSetSuccess; }
  void setServerCodeSetSuccess(int value);
  bool ignoreSSLErrors() const { return mIgnoreSSLErrors; }
  void setIgnoreSSLErrors(bool value);
  QString tcpAddress() const { return mTcpAddress; }
  void setTcpAddress(const QString& value);
  int tcpPort() const { return mTcpPort; }
  void setTcpPort(int value);
  bool tcpKeepConnected() const { return mTcpKeepConnected; }
  void setTcpKeepConnected(bool value);
  double tcpSessionTimeout() const { return mTcpSessionTimeout; }
  void setTcpSessionTimeout(double value);
  int tcpHandshakeType() const { return mTcpHandshakeType; }
  void setTcpHandshakeType(int value);
  int tcpPJLinkSecurityLevel() const { return mTcpPJLinkSecurityLevel; }
  void setTcpPJLinkSecurityLevel(int value);
  bool tcpHandshakeModeHex() const { return mTcpHandshakeModeHex; }
  void setTcpHandshakeModeHex(bool value);
  // Requests are lists of int so that QML can handle them as number arrays. The element type does
  // not itself hold the values to 0..255. Returning by value is cheap, because QList shares its
  // data until one of the copies is modified.
  QList<int> tcpHandshake0Request() const { return mTcpHandshake0Request; }
  void setTcpHandshake0Request(const QList<int>& value);
  QString tcpHandshake0Match() const { return mTcpHandshake0Match; }
  void setTcpHandshake0Match(const QString& value);
  QList<int> tcpHandshake1Request() const { return mTcpHandshake1Request; }
  void setTcpHandshake1Request(const QList<int>& value);
  QString tcpHandshake1Match() const { return mTcpHandshake1Match; }
  void setTcpHandshake1Match(const QString& value);
  QList<int> tcpHandshake2Request() const { return mTcpHandshake2Request; }
  void setTcpHandshake2Request(const QList<int>& value);
  QString tcpHandshake2Match() const { return mTcpHandshake2Match; }
  void setTcpHandshake2Match(const QString& value);
  QList<int> tcpHandshake3Request() const { return mTcpHandshake3Request; }
  void setTcpHandshake3Request(const QList<int>& value);
  QString tcpHandshake3Match() const { return mTcpHandshake3Match; }
  void setTcpHandshake3Match(const QString& value);

  // A variable that is still empty is a sensible place to copy to, so the grid is asked for
  // without the restriction to configured variables.
  Q_INVOKABLE cGridSelectionTabsBackend* createCopyToVarGridSelection(int VarIndex) {
    return CreateVarGridSelection(VarIndex, false);
  }
  // Copying from an empty variable would merely clear the receiver, so here the restriction to
  // configured variables is switched on.
  Q_INVOKABLE cGridSelectionTabsBackend* createCopyFromVarGridSelection(int VarIndex) {
    return CreateVarGridSelection(VarIndex, true);
  }
  // The last parameter has no name here, but QML must still pass three integers, or the call fails
  // for want of arguments. One Source arrives here, whereas gridItemsChosen takes a list of
  // Targets, so the direction of the copy follows from which of the two is called.
  Q_INVOKABLE void gridItemChosen(int VarIndex, int Source, int);
  Q_INVOKABLE void gridItemsChosen(int VarIndex, QList<int> Targets);
  Q_INVOKABLE void setServerCodePollSuccessFromText(const QString& Text);
  Q_INVOKABLE void setServerCodeSetSuccessFromText(const QString& Text);
  // Byte lists as the dialogs show and take them: the document's hexadecimal text.
  Q_INVOKABLE QString hexTextOf(const QList<int>& Bytes) const;
  // The counterpart of hexTextOf. A list is its one result, so there is no separate channel to
  // report text that cannot be read.
  Q_INVOKABLE QList<int> bytesOfHexText(const QString& Text) const;

  // Every setting but the index to its default, all signals but deviceIndexChanged, then
  // the 128 variables.
  void Reset();
  // Header pair 0..4, name first.
  void SetHeader(int index, const QString& name, const QString& value);
  // The variable editor's own moveUp calls this with its index, and does so for indexes above 0.
  void MoveVarUp(int index);
  void MoveVarDown(int index);
  // Both invokables above hand this pointer straight to QML. Qt lets the JavaScript engine delete
  // a parentless object returned from an invokable unless C++ ownership has been set on it, so a
  // change to how the selection is made must keep its parent or ownership settled.
  cGridSelectionTabsBackend* CreateVarGridSelection(int VarIndex, bool configuredOnly);
  cDeviceControlEditorVarBackend* Var(int index) const;

  // The configuration document of the editor's content.
  QJsonDocument ToJsonDocument() const;
  // Loads document for deviceIndex; the empty text, or what stopped the reading.
  QString LoadFromJson(int deviceIndex, const QJsonDocument& document);

 signals:
  // The signals carry no values; a listener reads the getter again. A field must therefore hold
  // its new value before its signal goes out.
  void deviceIndexChanged();
  void deviceNameChanged();
  void deviceModeChanged();
  void urlChanged();
  void getVerbChanged();
  void setVerbChanged();
  void serverCodePollSuccessChanged();
  void serverCodeSetSuccessChanged();
  void ignoreSSLErrorsChanged();
  void header0NameChanged();
  void header0ValueChanged();
  void header1NameChanged();
  void header1ValueChanged();
  void header2NameChanged();
  void header2ValueChanged();
  void header3NameChanged();
  void header3ValueChanged();
  void header4NameChanged();
  void header4ValueChanged();
  void tcpAddressChanged();
  void tcpPortChanged();
  void tcpKeepConnectedChanged();
  void tcpSessionTimeoutChanged();
  void tcpHandshakeTypeChanged();
  void tcpPasswordChanged();
  void tcpPJLinkSecurityLevelChanged();
  void tcpHandshakeModeHexChanged();
  void tcpHandshake0RequestChanged();
  void tcpHandshake0MatchChanged();
  void tcpHandshake1RequestChanged();
  void tcpHandshake1MatchChanged();
  void tcpHandshake2RequestChanged();
  void tcpHandshake2MatchChanged();
  void tcpHandshake3RequestChanged();
  void tcpHandshake3MatchChanged();

 private:
  // Static, so the result depends on the text alone and parsing cannot alter the editor. Both
  // FromText invokables have a text to turn into the int that the code settings hold.
  static int ServerCodeFromText(const QString& text);
  QString ReadDeviceConfig(const QJsonObject& config);
  QString ReadVariable(cDeviceControlEditorVarBackend& var, const QJsonObject& object);

  // QPointer turns null by itself when the unit is destroyed, so a test at construction is not
  // enough: check it at each use.
  QPointer<cUnitMirror> mMirror;
  int mDeviceIndex = 0;
  QString mDeviceName;
  // Starts at 0, so a fresh editor reports isConfigured as false.
  int mDeviceMode = 0;
  // The one plain pointer among these fields and the one without an initial value here, so the
  // constructor has to set it before anything reads the list.
  QQmlObjectListModel<cDeviceControlEditorVarBackend>* mVarEditors;
  QString mTcpPassword;
  QString mTcpPasswordEncoded;
  QString mUrl;
  // The verbs start filled in, unlike the other texts of this class: GET is HTTP's method for
  // reading and PUT its method for replacing a resource.
  QString mGetVerb = QStringLiteral("GET");
  QString mSetVerb = QStringLiteral("PUT");
  // The five pairs are separate fields because each name and value is a property with its own
  // signal. SetHeader is the way to reach them by number: index 2 means mHeader2Name and
  // mHeader2Value.
  QString mHeader0Name;
  QString mHeader0Value;
  QString mHeader1Name;
  QString mHeader1Value;
  QString mHeader2Name;
  QString mHeader2Value;
  QString mHeader3Name;
  QString mHeader3Value;
  QString mHeader4Name;
  QString mHeader4Value;
  // 200 is HTTP's OK status. Polling and setting have separate codes because a server may answer
  // them differently, for example 204 without content after a set.
  int mServerCodePollSuccess = 200;
  int mServerCodeSetSuccess = 200;
  bool mIgnoreSSLErrors = false;
  QString mTcpAddress;
  // 0 is no port a client can connect to, so it can stand for a port not yet entered. The int is
  // wider than the 16 bits of a TCP port, and the field itself sets no limit at 65535.
  int mTcpPort = 0;
  bool mTcpKeepConnected = true;
  double mTcpSessionTimeout = 60.0;
  int mTcpHandshakeType = 0;
  int mTcpPJLinkSecurityLevel = 1;
  bool mTcpHandshakeModeHex = false;
  // Each handshake step is a pair under one number: the request as a byte list and the expected
  // answer as text. All four pairs start empty.
  QList<int> mTcpHandshake0Request;
  QString mTcpHandshake0Match;
  QList<int> mTcpHandshake1Request;
  QString mTcpHandshake1Match;
  QList<int> mTcpHandshake2Request;
  QString mTcpHandshake2Match;
  QList<int> mTcpHandshake3Request;
  QString mTcpHandshake3Match;
};
