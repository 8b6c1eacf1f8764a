#pragma once
// The PC's mirror and editor of one zone's source selector on the unit: up to 20
// sources (an input channel, a control group, a preset or all off) with name, colour and
// on level, the two fade times and the current source. A network object with the unit
// object's 86 parameters, linked to it parameter by parameter both ways, and a QML list
// model of the sources in use.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QString>
#include <array>

#include "AdaptingDrivers.h"
#include "NetObject.h"
#include "QObjectCppOwned.h"
#include "QQmlObjectListModel.h"
#include "SourceSelectorRows.h"
#include "VIDurTypes.h"

class cUnitMirror;
class cSourceSelectorBackend;
class cSourceSelectorSourceBackend;

// On level of one source, written through the source item.
class cSourceSelectorOnLevelAdapter : public cAdaptingCCDriver {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  static constexpr int MIN = 0x6C00;
  static constexpr int MAX = 0x8A00;
  explicit cSourceSelectorOnLevelAdapter(cSourceSelectorSourceBackend* source);
  int networkValue() const override;
  void setNetworkValue(int Value) override;

 private:
  cSourceSelectorSourceBackend* mSource;
};

// The selector's fade times: stored, signalled and sent on every write.
class cSourceSelectorOnFadeTimeAdapter : public cAdaptingCCDriver {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  explicit cSourceSelectorOnFadeTimeAdapter(cSourceSelectorBackend* source);
  int networkValue() const override;
  void setNetworkValue(int Value) override;

 private:
  cSourceSelectorBackend* mSource;
};

class cSourceSelectorOffFadeTimeAdapter : public cAdaptingCCDriver {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  explicit cSourceSelectorOffFadeTimeAdapter(cSourceSelectorBackend* source);
  int networkValue() const override;
  void setNetworkValue(int Value) override;

 private:
  cSourceSelectorBackend* mSource;
};

// One source in use; its row in the list is its slot.
class cSourceSelectorSourceBackend : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(SourceSelectorSourceBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(int colourIndex READ colourIndex WRITE setColourIndex NOTIFY colourIndexChanged)
  Q_PROPERTY(int onLevel READ onLevel NOTIFY onLevelChanged)
  Q_PROPERTY(int channel READ channel NOTIFY channelChanged)
  Q_PROPERTY(bool channelOff READ channelOff NOTIFY channelChanged)
  Q_PROPERTY(bool isInputChannel READ isInputChannel NOTIFY channelChanged)
  Q_PROPERTY(bool isGroupChannel READ isGroupChannel NOTIFY channelChanged)
  Q_PROPERTY(QString channelName READ channelName NOTIFY channelChanged)
  Q_PROPERTY(cAdaptingCCDriver* onLevelDriver READ onLevelDriver CONSTANT)
 public:
  cSourceSelectorSourceBackend(cUnitMirror* unitManager, cSourceSelectorBackend* selector, int index, int zone,
                               QObject* parent);
  ~cSourceSelectorSourceBackend() override;

  QString name() const { return mName; }
  void setName(const QString& Name);
  int colourIndex() const { return mColourIndex; }
  void setColourIndex(int Colour);
  int onLevel() const { return mOnLevel; }
  int channel() const { return mChannel; }
  int channelType() const { return mChannelType; }
  bool channelOff() const { return mChannel == 0xFFFF; }
  bool isInputChannel() const { return mChannelType == 0; }
  bool isGroupChannel() const { return mChannelType == 1; }
  QString channelName() const { return QString(); }
  cAdaptingCCDriver* onLevelDriver() const { return mOnLevelDriver; }
  int Index() const { return mIndex; }
  int Zone() const { return mZone; }
  cSourceSelectorBackend* Selector() const { return mSelector; }

  void SetIndex(int index) { mIndex = index; }
  // From the selector's tables: the name and colour signal only when they differ.
  void TakeName(const QString& name);
  void TakeColourIndex(int colour);
  void TakeOnLevel(int level);
  // The on-level driver's write: an equal level changes nothing.
  void WriteOnLevel(int level);

 public slots:
  void setChannel(int ChannelType, int Channel);

 signals:
  void nameChanged();
  void colourIndexChanged();
  void onLevelChanged();
  void channelChanged();

 private:
  cUnitMirror* mUnitManager;
  cSourceSelectorBackend* mSelector;
  int mIndex;
  int mZone;
  QString mName;
  int mColourIndex;
  int mOnLevel;
  int mChannelType;
  int mChannel;
  cSourceSelectorOnLevelAdapter* mOnLevelDriver;
};

class cSourceSelectorBackend : public cQObjectCppOwned, public cNetObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SourceSelectorBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QString info READ info NOTIFY infoChanged)
  Q_PROPERTY(QQmlObjectListModel<cSourceSelectorSourceBackend>* sourcesList READ sourcesList NOTIFY sourcesListChanged)
  Q_PROPERTY(int onFadeTime READ onFadeTime NOTIFY onFadeTimeChanged)
  Q_PROPERTY(int offFadeTime READ offFadeTime NOTIFY offFadeTimeChanged)
  Q_PROPERTY(int currentSource READ currentSource NOTIFY currentSourceChanged)
  Q_PROPERTY(cAdaptingCCDriver* onFadeTimeDriver READ onFadeTimeDriver CONSTANT)
  Q_PROPERTY(cAdaptingCCDriver* offFadeTimeDriver READ offFadeTimeDriver CONSTANT)
 public:
  enum eSourceSelectorChannelTypes { SOURCE_INPUT_CHANNEL = 0, SOURCE_CONTROL_GROUP = 1, SOURCE_PRESET = 2 };
  Q_ENUM(eSourceSelectorChannelTypes)

  typedef sSourceSelectorRows R;
  static constexpr int SLOTS = R::SOURCES;
  static constexpr int NAME_FIELD_BYTES = R::NAME_LENGTH + 1;  // the text and the NUL
  static constexpr int NAME_CHARACTERS = R::NAME_LENGTH;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = R::NUMBER_OF_PARAMETERS;
  static constexpr VX_NET_DATA_SCALE M_SOURCES = R::METHOD_SOURCES;
  static constexpr VX_NET_DATA_SCALE M_LEVEL_BASE = R::METHOD_ON_LEVEL;
  static constexpr VX_NET_DATA_SCALE M_NAME_BASE = R::METHOD_NAME;
  static constexpr VX_NET_DATA_SCALE M_COLOUR_BASE = R::METHOD_COLOUR;
  static constexpr VX_NET_DATA_SCALE M_ON_FADE_TIME = R::METHOD_FADE_IN;
  static constexpr VX_NET_DATA_SCALE M_OFF_FADE_TIME = R::METHOD_FADE_OUT;
  static constexpr VX_NET_DATA_SCALE M_NUMBER_OF_SOURCES = R::METHOD_NUMBER_IN_USE;
  static constexpr VX_NET_DATA_SCALE M_CURRENT_SOURCE = R::METHOD_SELECTED;
  static constexpr int SOURCES_BYTES = SLOTS * 4;
  static constexpr UWORD DEFAULT_ON_LEVEL = 0x8000;
  static constexpr int CHANNEL_OFF = 0xFFFF;

  // "SV Source Select Ctlr %02d" linked to the unit's "Source Select Controller %02d",
  // both with zone + 1, made unit-specific by the unit manager (SourceSelectorOfUnit.cpp).
  cSourceSelectorBackend(cUnitMirror* unitManager, int zone, QObject* parent);
  // Explicit names; a null or empty unit path queues no links. unitManager may be null;
  // the list model and its items take itemParent (the unit manager's QObject) as parent.
  cSourceSelectorBackend(QObject* parent, cUnitMirror* unitManager, int zone, const char* localName,
                         const char* unitPath, QObject* itemParent = nullptr);
  ~cSourceSelectorBackend() override;

  QString info() const { return QStringLiteral("<not configured>"); }
  QQmlObjectListModel<cSourceSelectorSourceBackend>* sourcesList() const { return mSourcesList; }
  int onFadeTime() const { return mOnFadeTime; }
  int offFadeTime() const { return mOffFadeTime; }
  int currentSource() const { return mCurrentSource; }
  cAdaptingCCDriver* onFadeTimeDriver() const { return mOnFadeTimeDriver; }
  cAdaptingCCDriver* offFadeTimeDriver() const { return mOffFadeTimeDriver; }

  int Zone() const { return mZone; }
  int Count() const { return mCount; }
  // Slot tables (all 20 slots, in use or not); out of range reads 0 or empty.
  int SlotOnLevel(int which) const;
  QString SlotName(int which) const;
  int SlotColour(int which) const;
  int SlotChannelType(int which) const;
  int SlotChannel(int which) const;

  Q_INVOKABLE void AppendSource(int channelType, int channel, const QString& name, int colour);
  void SendAllSettings();
  void RenumberSources();
  void RebuildSourcesList();
  void CopyFrom(const cSourceSelectorBackend* other);

  // The 17-byte name field: the local 8-bit form cut at the last whole character that
  // fits in 16 bytes, then zero-filled.
  static void NameField(const QString& name, UBYTE (&field)[NAME_FIELD_BYTES]);

  void EntrypointMessage(cVIDurMessage& message) override;

  Q_INVOKABLE void resetAll();

 public slots:
  void removeSource(int Which);
  void moveSourceUp(int Which);
  void moveSourceDown(int Which);
  void setSourceName(int Which, QString Name);
  void setSourceColourIndex(int Which, UBYTE Colour);
  void setSourceChannel(int Which, int ChannelType, int Channel);
  void setOnFadeTime(UWORD Time);
  void setOffFadeTime(UWORD Time);
  void setSourceOnLevel(int Which, int Gain);
  void setCurrentSource(int Which);

  void sourcesFromNWInternalSlot(QList<int> Sources);
  void sourceNameFromNWInternalSlot(int Which, QString Name);
  void sourceColourIndexFromNWInternalSlot(int Which, int Colour);
  void sourceOnLevelFromNWInternalSlot(int Which, int Level);
  void onFadeTimeFromNWInternalSlot(UWORD Time);
  void offFadeTimeFromNWInternalSlot(UWORD Time);
  void currentSourceFromNWInternalSlot(UBYTE Which);

 signals:
  void infoChanged();
  void sourcesListChanged();
  void onFadeTimeChanged();
  void offFadeTimeChanged();
  void currentSourceChanged();
  void fullSourcesNamesChanged();

  void sourcesFromNWInternalSignal(QList<int> Sources);
  void sourceNameFromNWInternalSignal(int Which, QString Name);
  void sourceColourIndexFromNWInternalSignal(int Which, int Colour);
  void sourceOnLevelFromNWInternalSignal(int Which, int Level);
  void onFadeTimeFromNWInternalSignal(UWORD Time);
  void offFadeTimeFromNWInternalSignal(UWORD Time);
  void currentSourceFromNWInternalSignal(UBYTE Which);

 private:
  void Construct(const char* unitPath);
  void LinkToUnit(const char* unitPath);
  // False after an error trace when which is not a slot.
  bool CheckSlot(int which, const char* operation) const;
  cSourceSelectorSourceBackend* MakeItem(int slot);
  void DiscardItem(cSourceSelectorSourceBackend* item);
  void ExchangeSlots(int a, int b);
  // Each takes the registry lock; SendAllSettings holds it once around all of them.
  void SendSources();
  void SendName(int which);
  void SendColour(int which);
  void SendOnLevel(int which);
  void SendFadeTime(VX_NET_DATA_SCALE method, UWORD time);
  void SendCurrentSource();

  cUnitMirror* mUnitManager;
  QObject* mItemParent;
  int mZone;
  int mCount;
  QQmlObjectListModel<cSourceSelectorSourceBackend>* mSourcesList;
  std::array<UWORD, SLOTS> mOnLevels;
  UWORD mOnFadeTime;
  UWORD mOffFadeTime;
  int mCurrentSource;
  std::array<QString, SLOTS> mNames;
  std::array<UBYTE, SLOTS> mColours;
  std::array<int, SLOTS> mChannelTypes;
  std::array<UWORD, SLOTS> mChannels;
  cSourceSelectorOnFadeTimeAdapter* mOnFadeTimeDriver;
  cSourceSelectorOffFadeTimeAdapter* mOffFadeTimeDriver;
};
