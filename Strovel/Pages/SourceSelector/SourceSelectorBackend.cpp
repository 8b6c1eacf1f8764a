/*
 * Keeps one table per setting, indexed by slot, and a list model whose items copy the slots in
 * use, so that row n shows slot n and mCount equals the number of rows. Edits enter through an
 * adapter, an item or a selector slot, change the tables and then go to the network if the object
 * is registered. Values from the unit are decoded on the message delivery thread, cross to the
 * object's own thread through queued signals, and are applied there without being sent back. Code
 * that reorders or replaces slots has to change the tables first, then bring the rows, their
 * indexes and the unit into line.
 */
#include "SourceSelectorBackend.h"

#include <algorithm>
#include <cstring>

#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"
#include "VIDurMessage.h"

// --- Adapters

cSourceSelectorOnLevelAdapter::cSourceSelectorOnLevelAdapter(cSourceSelectorSourceBackend* source)
    : cAdaptingCCDriver(source, MIN, MAX, false), mSource(source) {}

int cSourceSelectorOnLevelAdapter::networkValue() const { return mSource->onLevel(); }

// Goes through the item to the selector, so a driver write updates the item, the table and the
// unit together.
void cSourceSelectorOnLevelAdapter::setNetworkValue(int Value) { mSource->WriteOnLevel(Value); }

cSourceSelectorOnFadeTimeAdapter::cSourceSelectorOnFadeTimeAdapter(cSourceSelectorBackend* source)
    : cAdaptingCCDriver(source, 0, 500, false), mSource(source) {}

int cSourceSelectorOnFadeTimeAdapter::networkValue() const { return mSource->onFadeTime(); }

// The driver's range of 0 to 500 passes the mask unchanged; the mask only matters for values wider
// than 16 bits.
void cSourceSelectorOnFadeTimeAdapter::setNetworkValue(int Value) { mSource->setOnFadeTime(UWORD(Value & 0xFFFF)); }

cSourceSelectorOffFadeTimeAdapter::cSourceSelectorOffFadeTimeAdapter(cSourceSelectorBackend* source)
    : cAdaptingCCDriver(source, 0, 500, false), mSource(source) {}

int cSourceSelectorOffFadeTimeAdapter::networkValue() const { return mSource->offFadeTime(); }

void cSourceSelectorOffFadeTimeAdapter::setNetworkValue(int Value) {
  mSource->setOffFadeTime(UWORD(Value & 0xFFFF));
}

// --- Source item

cSourceSelectorSourceBackend::cSourceSelectorSourceBackend(cUnitMirror* unitManager, cSourceSelectorBackend* selector,
                                                           int index, int zone, QObject* parent)
    : cQObjectCppOwned(parent),
      mUnitManager(unitManager),
      mSelector(selector),
      mIndex(index),
      mZone(zone),
      mColourIndex(0),
      mOnLevel(0),
      mChannelType(0),
      mChannel(0),
      mOnLevelDriver(new cSourceSelectorOnLevelAdapter(this)) {
  // Announces every level change to the driver, whether it came from the unit or from an edit.
  connect(this, &cSourceSelectorSourceBackend::onLevelChanged, mOnLevelDriver,
          &cAdaptingCCDriver::networkValueChanged);
}

cSourceSelectorSourceBackend::~cSourceSelectorSourceBackend() = default;

// Stores the shortened name before calling the selector, because setSourceName updates the table
// and the unit but not this item. An equal name stops here, so nothing is sent.
void cSourceSelectorSourceBackend::setName(const QString& Name) {
  const QString name = Name.left(cSourceSelectorBackend::NAME_CHARACTERS);
  if (name == mName) return;
  mName = name;
  mSelector->setSourceName(mIndex, name);
  emit nameChanged();
}

// Works like setName: the item updates its own copy and signals, while the selector stores the
// colour in its table and sends it.
void cSourceSelectorSourceBackend::setColourIndex(int Colour) {
  if (Colour == mColourIndex) return;
  mColourIndex = Colour;
  mSelector->setSourceColourIndex(mIndex, UBYTE(Colour));
  emit colourIndexChanged();
}

// The Take functions change only the item's copy and signal. They never call the selector, which
// is what keeps a value received from the unit from being sent back to it.
void cSourceSelectorSourceBackend::TakeName(const QString& name) {
  if (name == mName) return;
  mName = name;
  emit nameChanged();
}

void cSourceSelectorSourceBackend::TakeColourIndex(int colour) {
  if (colour == mColourIndex) return;
  mColourIndex = colour;
  emit colourIndexChanged();
}

void cSourceSelectorSourceBackend::TakeOnLevel(int level) {
  mOnLevel = level;
  emit onLevelChanged();
}

// The new level is stored first because setSourceOnLevel calls back into TakeOnLevel on this same
// item. If the table already holds the level, the selector returns early and the signal below is
// the one that tells the driver.
void cSourceSelectorSourceBackend::WriteOnLevel(int level) {
  if (level == mOnLevel) return;
  mOnLevel = level;
  mSelector->setSourceOnLevel(mIndex, level);
  emit onLevelChanged();
}

// Changes the item only. To change a source's channel on the unit as well, call the selector's
// setSourceChannel, which calls this.
void cSourceSelectorSourceBackend::setChannel(int ChannelType, int Channel) {
  mChannelType = ChannelType;
  mChannel = Channel;
  emit channelChanged();
}

// --- Selector

cSourceSelectorBackend::cSourceSelectorBackend(QObject* parent, cUnitMirror* unitManager, int zone,
                                               const char* localName, const char* unitPath, QObject* itemParent)
    : cQObjectCppOwned(parent),
      cNetObject(localName, NUMBER_OF_PARAMETERS),
      mUnitManager(unitManager),
      mItemParent(itemParent),
      mZone(zone),
      mCount(0),
      mSourcesList(nullptr),
      mOnFadeTime(0),
      mOffFadeTime(0),
      mCurrentSource(0),
      mOnFadeTimeDriver(nullptr),
      mOffFadeTimeDriver(nullptr) {
  Construct(unitPath);
}

void cSourceSelectorBackend::Construct(const char* unitPath) {
  // The constructor leaves these arrays uninitialised, so they are cleared before anything can
  // read them. The names need no such step, as each QString starts empty.
  mOnLevels.fill(0);
  mColours.fill(0);
  mChannelTypes.fill(0);
  mChannels.fill(0);
  mOnFadeTimeDriver = new cSourceSelectorOnFadeTimeAdapter(this);
  mOffFadeTimeDriver = new cSourceSelectorOffFadeTimeAdapter(this);
  connect(this, &cSourceSelectorBackend::onFadeTimeChanged, mOnFadeTimeDriver,
          &cAdaptingCCDriver::networkValueChanged);
  connect(this, &cSourceSelectorBackend::offFadeTimeChanged, mOffFadeTimeDriver,
          &cAdaptingCCDriver::networkValueChanged);
  mSourcesList = new QQmlObjectListModel<cSourceSelectorSourceBackend>(mItemParent);
  LinkToUnit(unitPath);

  // The signals below are emitted on the message delivery thread. A queued connection copies the
  // arguments and runs the slot later in this object's own thread, so the tables and the list
  // model are not touched from the delivery thread.
  connect(this, &cSourceSelectorBackend::sourcesFromNWInternalSignal, this,
          &cSourceSelectorBackend::sourcesFromNWInternalSlot, Qt::QueuedConnection);
  connect(this, &cSourceSelectorBackend::sourceNameFromNWInternalSignal, this,
          &cSourceSelectorBackend::sourceNameFromNWInternalSlot, Qt::QueuedConnection);
  connect(this, &cSourceSelectorBackend::sourceColourIndexFromNWInternalSignal, this,
          &cSourceSelectorBackend::sourceColourIndexFromNWInternalSlot, Qt::QueuedConnection);
  connect(this, &cSourceSelectorBackend::sourceOnLevelFromNWInternalSignal, this,
          &cSourceSelectorBackend::sourceOnLevelFromNWInternalSlot, Qt::QueuedConnection);
  connect(this, &cSourceSelectorBackend::onFadeTimeFromNWInternalSignal, this,
          &cSourceSelectorBackend::onFadeTimeFromNWInternalSlot, Qt::QueuedConnection);
  connect(this, &cSourceSelectorBackend::offFadeTimeFromNWInternalSignal, this,
          &cSourceSelectorBackend::offFadeTimeFromNWInternalSlot, Qt::QueuedConnection);
  connect(this, &cSourceSelectorBackend::currentSourceFromNWInternalSignal, this,
          &cSourceSelectorBackend::currentSourceFromNWInternalSlot, Qt::QueuedConnection);
}

// Links each parameter to the one with the same number on the unit. With 20 slots that makes 4
// single parameters and 3 x 20 per-slot ones, 64 links. The number of sources in use has no link
// here; it is derived from the flags in M_SOURCES.
void cSourceSelectorBackend::LinkToUnit(const char* unitPath) {
  if (gSystemBuilder == nullptr || unitPath == nullptr || unitPath[0] == '\0') return;
  sParameterLinkingCommand link;
  link.SetSourcePath(unitPath);
  link.SetDestinationPath(GetName());
  link.mDataGram = false;
  link.mSync = true;
  link.mRemove = false;
  // One command is reused for all links; only the parameter number changes between calls.
  auto add = [&link](VX_NET_DATA_SCALE parameter) {
    link.mSourceParameter = parameter;
    link.mDestinationParameter = parameter;
    gSystemBuilder->AddLinkCommandToList(link, true);
  };
  add(M_SOURCES);
  add(M_ON_FADE_TIME);
  add(M_OFF_FADE_TIME);
  add(M_CURRENT_SOURCE);
  for (VX_NET_DATA_SCALE n = 0; n < VX_NET_DATA_SCALE(SLOTS); ++n) {
    add(M_LEVEL_BASE + n);
    add(M_NAME_BASE + n);
    add(M_COLOUR_BASE + n);
  }
}

cSourceSelectorBackend::~cSourceSelectorBackend() {
  // The item pointers are copied out first, since the model that holds them is deleted below.
  const QList<cSourceSelectorSourceBackend*> items = mSourcesList->toList();
  for (cSourceSelectorSourceBackend* item : items)
    if (item) item->deleteLater();
  delete mSourcesList;
  // Without a parent the driver cannot be deleted as a child by the QObject destructor, so its
  // deletion is left to the event loop.
  mOnFadeTimeDriver->setParent(nullptr);
  mOnFadeTimeDriver->deleteLater();
  mOffFadeTimeDriver->setParent(nullptr);
  mOffFadeTimeDriver->deleteLater();
}

// Accepts every slot of the tables, in use or not. Callers therefore test against mCount
// separately before they touch a row of the list.
bool cSourceSelectorBackend::CheckSlot(int which, const char* operation) const {
  if (which >= 0 && which < SLOTS) return true;
  ERR_TRACE("%s: %s of source slot %d refused, slots are 0 to %d", GetName(), operation, which, SLOTS - 1);
  return false;
}

// The range is tested before the cast, because -1 converted to size_t would become a huge index.
// The other slot readers do the same.
int cSourceSelectorBackend::SlotOnLevel(int which) const {
  return which >= 0 && which < SLOTS ? mOnLevels[size_t(which)] : 0;
}
QString cSourceSelectorBackend::SlotName(int which) const {
  return which >= 0 && which < SLOTS ? mNames[size_t(which)] : QString();
}
int cSourceSelectorBackend::SlotColour(int which) const {
  return which >= 0 && which < SLOTS ? mColours[size_t(which)] : 0;
}
int cSourceSelectorBackend::SlotChannelType(int which) const {
  return which >= 0 && which < SLOTS ? mChannelTypes[size_t(which)] : 0;
}
int cSourceSelectorBackend::SlotChannel(int which) const {
  return which >= 0 && which < SLOTS ? mChannels[size_t(which)] : 0;
}

// Fills a new item from the tables, so the slot's values have to be stored before the call. It
// uses the Take functions and setChannel, which send nothing. The caller adds the item to the
// model.
cSourceSelectorSourceBackend* cSourceSelectorBackend::MakeItem(int slot) {
  auto* item = new cSourceSelectorSourceBackend(mUnitManager, this, slot, mZone,
                                                mItemParent);
  const size_t s = size_t(slot);
  item->TakeName(mNames[s]);
  item->TakeColourIndex(mColours[s]);
  item->TakeOnLevel(mOnLevels[s]);
  item->setChannel(mChannelTypes[s], mChannels[s]);
  return item;
}

// Deletion waits for the event loop, so code still running with the item can finish. Take the item
// out of the model before calling this.
void cSourceSelectorBackend::DiscardItem(cSourceSelectorSourceBackend* item) {
  if (item) item->deleteLater();
}

// --- Receiving (message delivery thread: decode and emit only)

void cSourceSelectorBackend::EntrypointMessage(cVIDurMessage& message) {
  // The method number selects the parameter; for per-slot parameters the distance from the base is
  // the slot, so M_LEVEL_BASE + 3 is the level of slot 3.
  const VX_NET_DATA_SCALE id = message.mMethod;
  const VX_NET_DATA_SCALE length = message.GetLength();
  // Only a message that is too short is dropped; extra bytes are ignored.
  auto fits = [&](VX_NET_DATA_SCALE needed) {
    if (length >= needed) return true;
    ERR_TRACE("%s: message 0x%X of %u bytes is short of %u, dropped", GetName(), unsigned(id), unsigned(length),
              unsigned(needed));
    return false;
  };
  if (id == M_SOURCES) {
    if (!fits(SOURCES_BYTES)) return;
    QList<int> sources;
    for (VX_NET_DATA_SCALE slot = 0; slot < VX_NET_DATA_SCALE(SLOTS); ++slot) {
      const VX_NET_DATA_SCALE at = slot * 4;
      // Sources in use are taken to fill the slots from 0 without gaps, so the first clear flag
      // ends the list and later entries are ignored. Slot 3, for example, has its flag at byte 12,
      // its type at 13 and its channel at 14.
      if (message.GetDataBufferUBYTE(at) == 0) break;
      // Type and channel are appended in turn, so two sources give a list of four numbers.
      sources.append(message.GetDataBufferUBYTE(at + 1));
      sources.append(message.GetDataBufferUWORD(at + 2));
    }
    emit sourcesFromNWInternalSignal(sources);
  } else if (id >= M_LEVEL_BASE && id < M_LEVEL_BASE + SLOTS) {
    if (!fits(2)) return;
    emit sourceOnLevelFromNWInternalSignal(int(id - M_LEVEL_BASE), message.GetDataBufferUWORD(0));
  } else if (id >= M_NAME_BASE && id < M_NAME_BASE + SLOTS) {
    const char* text = reinterpret_cast<const char*>(message.GetDataBuffer());
    // The text ends at the first NUL or at the end of the message, so a name without a NUL cannot
    // be read past the buffer. A missing buffer gives an empty name.
    const size_t bytes = text ? size_t(std::find(text, text + length, '\0') - text) : 0;
    emit sourceNameFromNWInternalSignal(int(id - M_NAME_BASE), QString::fromUtf8(text, int(bytes)));
  } else if (id >= M_COLOUR_BASE && id < M_COLOUR_BASE + SLOTS) {
    if (!fits(1)) return;
    emit sourceColourIndexFromNWInternalSignal(int(id - M_COLOUR_BASE), message.GetDataBufferUBYTE(0));
  } else if (id == M_ON_FADE_TIME || id == M_OFF_FADE_TIME) {
    if (!fits(2)) return;
    if (id == M_ON_FADE_TIME)
      emit onFadeTimeFromNWInternalSignal(message.GetDataBufferUWORD(0));
    else
      emit offFadeTimeFromNWInternalSignal(message.GetDataBufferUWORD(0));
  } else if (id == M_CURRENT_SOURCE) {
    if (!fits(1)) return;
    emit currentSourceFromNWInternalSignal(message.GetDataBufferUBYTE(0));
  } else {
    // Methods not handled above are left to the base class.
    cNetObject::EntrypointMessage(message);
  }
}

// --- Applying unit values (GUI thread)

void cSourceSelectorBackend::sourcesFromNWInternalSlot(QList<int> Sources) {
  // Two list entries make one source, so six numbers give a count of 3. The count is capped at the
  // size of the tables.
  const int count = std::min(int(Sources.size()) / 2, int(SLOTS));
  mCount = count;
  // Surplus rows go from the end, which leaves the remaining rows on their slots. The pointer is
  // fetched before the removal, as the row is gone afterwards.
  while (mSourcesList->count() > count) {
    cSourceSelectorSourceBackend* last = mSourcesList->at(mSourcesList->count() - 1);
    mSourcesList->remove(mSourcesList->count() - 1);
    DiscardItem(last);
  }
  while (mSourcesList->count() < count) mSourcesList->append(MakeItem(mSourcesList->count()));
  // Refreshes every row, not just the new ones: rows that were kept may now have another channel,
  // and new ones were made before their channel reached the tables.
  for (int i = 0; i < count; ++i) {
    const size_t s = size_t(i);
    mChannelTypes[s] = Sources.at(2 * i);
    mChannels[s] = UWORD(Sources.at(2 * i + 1));
    cSourceSelectorSourceBackend* item = mSourcesList->at(i);
    item->SetIndex(i);
    item->TakeName(mNames[s]);
    item->TakeColourIndex(mColours[s]);
    item->TakeOnLevel(mOnLevels[s]);
    item->setChannel(mChannelTypes[s], mChannels[s]);
  }
  emit fullSourcesNamesChanged();
}

// A name for a slot not in use is still stored. If the name of slot 5 arrives while mCount is 2, a
// later source list that includes slot 5 makes its item with that name, so the order of arrival
// does not matter.
void cSourceSelectorBackend::sourceNameFromNWInternalSlot(int Which, QString Name) {
  if (Which < 0 || Which >= SLOTS) return;
  mNames[size_t(Which)] = Name;
  if (Which < mCount) mSourcesList->at(Which)->TakeName(Name);
  emit fullSourcesNamesChanged();
}

void cSourceSelectorBackend::sourceColourIndexFromNWInternalSlot(int Which, int Colour) {
  if (Which < 0 || Which >= SLOTS) return;
  mColours[size_t(Which)] = UBYTE(Colour);
  if (Which < mCount) mSourcesList->at(Which)->TakeColourIndex(Colour);
}

// Stores and shows the level without sending it, unlike setSourceOnLevel.
void cSourceSelectorBackend::sourceOnLevelFromNWInternalSlot(int Which, int Level) {
  if (Which < 0 || Which >= SLOTS) return;
  mOnLevels[size_t(Which)] = UWORD(Level);
  if (Which < mCount) mSourcesList->at(Which)->TakeOnLevel(Level);
}

// Stores and signals only; setOnFadeTime is the path that also sends.
void cSourceSelectorBackend::onFadeTimeFromNWInternalSlot(UWORD Time) {
  mOnFadeTime = Time;
  emit onFadeTimeChanged();
}

void cSourceSelectorBackend::offFadeTimeFromNWInternalSlot(UWORD Time) {
  mOffFadeTime = Time;
  emit offFadeTimeChanged();
}

// The number is kept as received and not compared with mCount, so it may arrive before the source
// list that covers it.
void cSourceSelectorBackend::currentSourceFromNWInternalSlot(UBYTE Which) {
  mCurrentSource = Which;
  emit currentSourceChanged();
}

// --- Sending (under the registry lock)

void cSourceSelectorBackend::NameField(const QString& name, UBYTE (&field)[NAME_FIELD_BYTES]) {
  // Clearing the whole field first guarantees the closing NUL, since at most NAME_FIELD_BYTES - 1
  // bytes are copied over it.
  std::memset(field, 0, sizeof(field));
  // The unit reads a name up to its first NUL.
  QString text = name.left(NAME_CHARACTERS);
  const qsizetype nul = text.indexOf(QChar(0));
  if (nul >= 0) text.truncate(nul);
  // The cut counts UTF-16 units and can split a surrogate pair. With 15 letters followed by an
  // emoji, the cut at 16 keeps only the first half of the emoji, which is dropped here.
  if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
  QByteArray bytes = text.toLocal8Bit();
  // Shortens the text rather than the bytes, so no multi-byte character is cut in the middle; a
  // surrogate pair goes as a whole. In a UTF-8 locale 16 letters of two bytes each take 32 bytes
  // and are trimmed to 8 letters.
  while (bytes.size() > NAME_FIELD_BYTES - 1) {
    text.chop(text.size() >= 2 && text.back().isLowSurrogate() && text.at(text.size() - 2).isHighSurrogate() ? 2 : 1);
    bytes = text.toLocal8Bit();
  }
  std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

// Sends all slots in one block of four bytes each: in-use flag, type, then channel with the high
// byte first. Slot 2 in use with type 1 and channel 0x0102 puts 1, 1, 1, 2 in bytes 8 to 11. Slots
// past mCount keep their type and channel but have a clear flag.
void cSourceSelectorBackend::SendSources() {
  UBYTE bytes[SOURCES_BYTES];
  for (int i = 0; i < SLOTS; ++i) {
    UBYTE* entry = bytes + 4 * i;
    entry[0] = i < mCount ? 1 : 0;
    entry[1] = UBYTE(mChannelTypes[size_t(i)]);
    entry[2] = UBYTE(mChannels[size_t(i)] >> 8);
    entry[3] = UBYTE(mChannels[size_t(i)]);
  }
  // Registration is tested and used under the same hold of the lock. An unregistered object sends
  // nothing, but its tables keep the edit.
  cSyscallLocker lock;
  if (IsRegistered()) InformOwnBytes(M_SOURCES, bytes, SOURCES_BYTES);
}

// Does not check the slot; callers pass one that is within the tables. The same holds for
// SendColour and SendOnLevel.
void cSourceSelectorBackend::SendName(int which) {
  UBYTE field[NAME_FIELD_BYTES];
  NameField(mNames[size_t(which)], field);
  cSyscallLocker lock;
  if (IsRegistered()) InformOwnBytes(M_NAME_BASE + VX_NET_DATA_SCALE(which), field, NAME_FIELD_BYTES);
}

void cSourceSelectorBackend::SendColour(int which) {
  cSyscallLocker lock;
  if (IsRegistered()) InformOwnUBYTE(M_COLOUR_BASE + VX_NET_DATA_SCALE(which), mColours[size_t(which)]);
}

void cSourceSelectorBackend::SendOnLevel(int which) {
  cSyscallLocker lock;
  if (IsRegistered()) InformOwnUWORD(M_LEVEL_BASE + VX_NET_DATA_SCALE(which), mOnLevels[size_t(which)]);
}

void cSourceSelectorBackend::SendFadeTime(VX_NET_DATA_SCALE method, UWORD time) {
  cSyscallLocker lock;
  if (IsRegistered()) InformOwnUWORD(method, time);
}

void cSourceSelectorBackend::SendCurrentSource() {
  cSyscallLocker lock;
  if (IsRegistered()) InformOwnUBYTE(M_CURRENT_SOURCE, UBYTE(mCurrentSource));
}

// The functions called here lock again on the same thread, so the lock has to allow nesting. Fade
// times and the current source are not included; they are sent by their own setters.
void cSourceSelectorBackend::SendAllSettings() {
  cSyscallLocker lock;
  SendSources();
  for (int n = 0; n < SLOTS; ++n) SendName(n);
  for (int n = 0; n < SLOTS; ++n) SendColour(n);
  for (int n = 0; n < SLOTS; ++n) SendOnLevel(n);
}

// --- Editing (GUI thread)

void cSourceSelectorBackend::setSourceChannel(int Which, int ChannelType, int Channel) {
  if (!CheckSlot(Which, "channel")) return;
  const size_t s = size_t(Which);
  // The table holds 16 bits, so the new channel is narrowed the same way before the comparison.
  if (mChannelTypes[s] == ChannelType && mChannels[s] == UWORD(Channel)) return;
  if (Which < mCount) mSourcesList->at(Which)->setChannel(ChannelType, Channel);
  mChannelTypes[s] = ChannelType;
  mChannels[s] = UWORD(Channel);
  // A channel has no parameter of its own, so the whole source block is sent for a change to one
  // slot.
  SendSources();
}

void cSourceSelectorBackend::setSourceColourIndex(int Which, UBYTE Colour) {
  if (!CheckSlot(Which, "colour")) return;
  if (mColours[size_t(Which)] == Colour) return;
  mColours[size_t(Which)] = Colour;
  SendColour(Which);
}

// Does not update the item in the list: the item's setName has already done so before it calls
// this.
void cSourceSelectorBackend::setSourceName(int Which, QString Name) {
  if (!CheckSlot(Which, "name")) return;
  if (mNames[size_t(Which)] == Name) return;
  mNames[size_t(Which)] = Name;
  SendName(Which);
  emit fullSourcesNamesChanged();
}

void cSourceSelectorBackend::setSourceOnLevel(int Which, int Gain) {
  if (!CheckSlot(Which, "on level")) return;
  if (mOnLevels[size_t(Which)] == UWORD(Gain)) return;
  // Needed when the level is set on the selector directly. When the call comes from the item's
  // WriteOnLevel, the item already holds this level.
  if (Which < mCount) mSourcesList->at(Which)->TakeOnLevel(Gain);
  mOnLevels[size_t(Which)] = UWORD(Gain);
  SendOnLevel(Which);
}

void cSourceSelectorBackend::setOnFadeTime(UWORD Time) {
  mOnFadeTime = Time;
  emit onFadeTimeChanged();
  SendFadeTime(M_ON_FADE_TIME, Time);
}

void cSourceSelectorBackend::setOffFadeTime(UWORD Time) {
  mOffFadeTime = Time;
  emit offFadeTimeChanged();
  SendFadeTime(M_OFF_FADE_TIME, Time);
}

// Only a source in use can be selected; any other number is ignored without a trace. This also
// keeps the value within the single byte that is sent.
void cSourceSelectorBackend::setCurrentSource(int Which) {
  if (Which < 0 || Which >= mCount) return;
  mCurrentSource = Which;
  emit currentSourceChanged();
  SendCurrentSource();
}

// Swaps the tables only. The caller still has to move the row, renumber the items and send the
// settings.
void cSourceSelectorBackend::ExchangeSlots(int a, int b) {
  std::swap(mOnLevels[size_t(a)], mOnLevels[size_t(b)]);
  std::swap(mNames[size_t(a)], mNames[size_t(b)]);
  std::swap(mColours[size_t(a)], mColours[size_t(b)]);
  std::swap(mChannelTypes[size_t(a)], mChannelTypes[size_t(b)]);
  std::swap(mChannels[size_t(a)], mChannels[size_t(b)]);
}

void cSourceSelectorBackend::moveSourceUp(int Which) {
  // The first source has no neighbour above it, and slots not in use cannot be moved.
  if (Which <= 0 || Which >= mCount) return;
  ExchangeSlots(Which, Which - 1);
  SendAllSettings();
  mSourcesList->move(Which, Which - 1);
  RenumberSources();
  emit fullSourcesNamesChanged();
}

void cSourceSelectorBackend::moveSourceDown(int Which) {
  // The last source has nothing below it: with three sources, slot 2 is refused because 2 + 1
  // reaches mCount.
  if (Which < 0 || Which + 1 >= mCount) return;
  ExchangeSlots(Which, Which + 1);
  SendAllSettings();
  // The row below moves up: the same exchange of two neighbours.
  mSourcesList->move(Which + 1, Which);
  RenumberSources();
  emit fullSourcesNamesChanged();
}

void cSourceSelectorBackend::removeSource(int Which) {
  if (Which < 0 || Which >= mCount) return;
  // Closes the gap so that the sources in use stay contiguous. With four sources and slot 1
  // removed, slots 2 and 3 move to 1 and 2. The names are swapped along, so the removed name ends
  // up in slot 3, which is no longer in use.
  for (int i = Which + 1; i < mCount; ++i) {
    const size_t to = size_t(i - 1), from = size_t(i);
    mOnLevels[to] = mOnLevels[from];
    mColours[to] = mColours[from];
    mChannelTypes[to] = mChannelTypes[from];
    mChannels[to] = mChannels[from];
    std::swap(mNames[to], mNames[from]);
  }
  cSourceSelectorSourceBackend* item = mSourcesList->at(Which);
  mSourcesList->remove(Which);
  DiscardItem(item);
  // Has to come before the sending, which derives the in-use flags from mCount.
  --mCount;
  RenumberSources();
  SendAllSettings();
  emit fullSourcesNamesChanged();
}

// Does nothing when all slots are taken. The tables are filled before MakeItem reads them, and
// mCount is raised before the settings are sent so that the new slot is flagged as in use.
void cSourceSelectorBackend::AppendSource(int channelType, int channel, const QString& name, int colour) {
  if (mCount >= SLOTS) return;
  const size_t s = size_t(mCount);
  mNames[s] = name.left(NAME_CHARACTERS);
  mColours[s] = UBYTE(colour);
  mOnLevels[s] = DEFAULT_ON_LEVEL;
  mChannelTypes[s] = channelType;
  mChannels[s] = UWORD(channel);
  mSourcesList->append(MakeItem(mCount));
  ++mCount;
  SendAllSettings();
  emit fullSourcesNamesChanged();
}

void cSourceSelectorBackend::resetAll() {
  setOnFadeTime(0);
  setOffFadeTime(0);
  // Only the count is cleared. The tables keep their old values, which are sent again with every
  // in-use flag clear.
  mCount = 0;
  RebuildSourcesList();
  SendAllSettings();
  emit fullSourcesNamesChanged();
}

// Copies the tables whole, including slots not in use, and the fade times. The zone and the
// current source stay as they are. Copying from null or from itself does nothing.
void cSourceSelectorBackend::CopyFrom(const cSourceSelectorBackend* other) {
  if (other == nullptr || other == this) return;
  setOnFadeTime(other->mOnFadeTime);
  setOffFadeTime(other->mOffFadeTime);
  mOnLevels = other->mOnLevels;
  mNames = other->mNames;
  mColours = other->mColours;
  mChannelTypes = other->mChannelTypes;
  mChannels = other->mChannels;
  mCount = other->mCount;
  RebuildSourcesList();
  SendAllSettings();
}

// Replaces all items with new ones made from the tables, so pointers to earlier items must not be
// kept across this call. mCount and the tables have to be final before it runs.
void cSourceSelectorBackend::RebuildSourcesList() {
  const QList<cSourceSelectorSourceBackend*> old = mSourcesList->toList();
  mSourcesList->clear();
  for (cSourceSelectorSourceBackend* item : old) DiscardItem(item);
  QList<cSourceSelectorSourceBackend*> items;
  for (int slot = 0; slot < mCount; ++slot) items.append(MakeItem(slot));
  mSourcesList->append(items);
  emit fullSourcesNamesChanged();
}

// An item passes its index to the selector with every edit, so after a move or removal a stale
// index would change another source's slot.
void cSourceSelectorBackend::RenumberSources() {
  for (int row = 0; row < mSourcesList->count(); ++row) mSourcesList->at(row)->SetIndex(row);
}
