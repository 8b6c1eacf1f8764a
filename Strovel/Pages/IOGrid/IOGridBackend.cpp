/*
 * Builds a routing grid for one chosen mode and turns clicks on it into changes of the unit's
 * channel mapping. A setFor method translates category text into a patch type and a source type,
 * SetMode stores them, and RefreshCurrentMode rebuilds both axes and the cells while the grid is
 * showing. The cell list is indexed by patch index, so a patch point keeps its cell and a new
 * source merely moves it. Clicks go to the channel mapper and touch no cell; PatchSourceChanged,
 * connected to the mapper's signal, places or hides the cell. Which axis carries the patch points
 * depends on the mode, and PatchAt and CellPlace translate between grid positions and patch
 * indexes.
 */
#include "IOGridBackend.h"

#include <QTimer>
#include <algorithm>

#include "ChannelMapperManager.h"
#include "ChannelStatusBackend.h"
#include "InputChannelBackend.h"
#include "Strovel.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "Trace.h"
#include "InputsPage.h"
#include "SocketHubs.h"
#include "TextChecks.h"
#include "UnitHubRows.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "UnitPage.h"
#include "ZonesPage.h"
#include "UserPermissionsQuery.h"
#include "ZoneChannelBackend.h"

namespace {
const QColor DARK(0, 0, 0);
const QColor LIGHT(0xDD, 0xDD, 0xDD);
// Equals the initial mPatchType of an axis item, so an item that never had SetPatch called counts
// as having no patch point.
const int PATCH_NONE = 10;

struct sIdentifier {
  const char* mText;
  int mType;
};
// Source categories of the input mode; the tie-line inputs leave out "FBA".
const sIdentifier INPUT_IDENTIFIERS[] = {{"Local Inputs", 0}, {"Mix", 2}, {"Serial I/O", 4}, {"SigGen", 5},
                                         {"AEC", 6},          {"FBA", 17}, {"I/O Port", 7},   {"Orvix", 8}};
const sIdentifier OUTPUT_IDENTIFIERS[] = {
    {"Local Outputs", 4}, {"Serial I/O", 5}, {"Orvix", 6}, {"AEC", 8}, {"I/O Port", 7}};

// The type of an accepted identifier, -1 for none.
template <size_t N>
int TypeOf(const sIdentifier (&table)[N], const QString& text, int skipType = -1) {
  // The match is exact and case sensitive. A skipped type is treated as unknown, which lets one
  // table serve modes that accept fewer categories; the default skipType of -1 equals no entry's
  // type and so skips nothing.
  for (const sIdentifier& entry : table)
    if (entry.mType != skipType && text == QLatin1String(entry.mText)) return entry.mType;
  return -1;
}

// Reads the text once, as a snapshot. The result does not follow the driver, so a later name
// change reaches an axis item through a rebuild. A null driver or one of another type gives an
// empty string.
QString DriverText(QObject* driver) {
  const auto* text = qobject_cast<const cParamHubStringDriver*>(driver);
  return text ? text->value() : QString();
}
}  // namespace

// ---- Axis items

cIOGridAxisItemBase::cIOGridAxisItemBase(cUnitMirror* unitManager, int value, const QString& label,
                                         const QString& name, const QColor& colour)
    : cQObjectCppOwned(nullptr),
      mUnitManager(unitManager),
      mValue(value),
      mLabel(label.isEmpty() ? QString::number(value + 1) : label),
      mName(name),
      mColour(colour) {}

// An item with neither source nor patch point, such as a zone or input row, counts as available
// even without a status backend. Otherwise a missing backend means unavailable. A patch point is
// looked up only when no source is set, so a source takes precedence.
bool cIOGridAxisItemBase::available() const {
  if (mSourceType == AUDIO_SOURCE_NONE && mPatchType == PATCH_NONE) return true;
  const cChannelStatusBackend* status = mUnitManager ? mUnitManager->ChannelStatusBackend() : nullptr;
  if (status == nullptr) return false;
  if (mSourceType == AUDIO_SOURCE_NONE) return status->IsPatchAvailable(mPatchType, mPatchChannel);
  return status->IsSourceAvailable(AudioSource(eAudioSourceType(mSourceType), UWORD(mSourceChannel)));
}

void cIOGridAxisItemBase::SetAudioSource(int type, int channel) {
  mSourceType = type;
  mSourceChannel = channel;
  emit audioConfigChanged();
}

void cIOGridAxisItemBase::SetPatch(int type, int channel) {
  mPatchType = type;
  mPatchChannel = channel;
  emit audioConfigChanged();
}

// Call this after SetPatch or SetAudioSource, because the lookup uses the types and channels they
// store. Without a unit or its sockets the driver becomes null and nameHandle supplies the inert
// one.
void cIOGridAxisItemBase::RefreshNameDriver() {
  mNameDriver = mUnitManager && mUnitManager->Sockets() ? mUnitManager->Sockets()->SocketNameDriver(
                                   mPatchType, mPatchChannel, AudioSource(eAudioSourceType(mSourceType), UWORD(mSourceChannel)))
                             : nullptr;
  emit nameDriverChanged();
}

cParamHubStringDriver* cIOGridAxisItemBase::nameHandle() const {
  if (mNameDriver) return mNameDriver;
  // Created on the first read that needs it and then kept, so repeated reads by QML get the same
  // object. The const_cast is needed because the getter is const while the new driver is given
  // this item as a non-const argument.
  if (!mNoName) mNoName = InertDriver<cParamHubStringDriver>(const_cast<cIOGridAxisItemBase*>(this));
  return mNoName;
}

// ---- Cells

cIOGridCellBackend::cIOGridCellBackend(QObject* parent)
    : cQObjectCppOwned(parent), mColour(DARK), mTextColour(LIGHT) {}

// Sets the active flag and the matching colours but leaves mDisplayed, the row and the column
// alone. The signals go out after the three fields are set, so a listener never sees the new flag
// with old colours.
void cIOGridCellBackend::Reset(bool active) {
  mActive = active;
  mColour = active ? LIGHT : DARK;
  mTextColour = active ? DARK : LIGHT;
  emit activeChanged();
  emit colourChanged();
  emit textColourChanged();
}

void cIOGridCellBackend::SetText(const QString& text) {
  if (text == mText) return;
  mText = text;
  emit textChanged();
}

void cIOGridCellBackend::Place(int row, int column) {
  // A cell that is already active just moves, which spares QML the colour signals.
  if (!mActive) Reset(true);
  mDisplayed = true;
  mRow = row;
  mColumn = column;
  emit rowChanged();
  emit columnChanged();
  emit displayedChanged();
}

// Colours, row and column keep their last values. That is enough because mActive is now false, so
// the next Place goes through Reset and sets the colours again.
void cIOGridCellBackend::Hide() {
  mActive = false;
  mDisplayed = false;
  emit activeChanged();
  emit displayedChanged();
}

// ---- Categories

QStringList cIOGridBackend::CategoryList(eCategoryList list, bool titles, const sCategoryConditions& conditions) {
  struct sEntry {
    const char* mIdentifier;
    const char* mTitle;
    bool mPresent;
  };
  // The identifiers must stay equal to the texts in INPUT_IDENTIFIERS and OUTPUT_IDENTIFIERS, as
  // those are what the setFor methods accept. Titles are for display and may differ: "Serial I/O"
  // is titled "Playback". Identifiers and titles come from the same filtered entries, so index i
  // of one list belongs to index i of the other for equal conditions.
  const bool orvix = conditions.mSupportsOrvix;
  const bool aec = conditions.mAllowAECDirectRouting;
  QList<sEntry> entries;
  if (list == INPUT_SOURCES) {
    entries = {{"Local Inputs", "Local Inputs", true},
               {"Serial I/O", "Playback", conditions.mHasPlayback},
               {"Orvix", "Orvix Inputs", orvix},
               {"I/O Port", "I/O Port Inputs", true},
               {"SigGen", "SigGen", true},
               {"AEC", "AEC-O", aec}};
  } else {
    entries = {{"Local Outputs", "Local Outputs", true},
               {"Orvix", "Orvix Outputs", orvix},
               {"I/O Port", "I/O Port Outputs", true}};
    // Listen outputs get no AEC entry, in line with setForListenOut, which rejects that type. Zone
    // and direct output targets share the same list.
    if (list != LISTEN_TARGETS) entries.append({"AEC", "AEC-I", aec});
  }
  QStringList out;
  // With the three conditions false, the input identifiers come out as "Local Inputs", "I/O Port"
  // and "SigGen", in table order.
  for (const sEntry& entry : entries)
    if (entry.mPresent) out.append(QString::fromLatin1(titles ? entry.mTitle : entry.mIdentifier));
  return out;
}

cIOGridBackend::sCategoryConditions cIOGridBackend::Conditions() const {
  // Without a unit the conditional categories stay out and just the unconditional ones are listed.
  sCategoryConditions conditions{false, false, false};
  if (mUnitManager == nullptr) return conditions;
  conditions.mHasPlayback = mUnitManager->Session() && mUnitManager->Session()->connectedToUnit();
  conditions.mSupportsOrvix = mUnitManager->unitPage()->connectedUnitSupportsOrvix();
  // The application never routes to or from the echo cancellers directly.
  conditions.mAllowAECDirectRouting = false;
  return conditions;
}

int cIOGridBackend::permissionNeeded() const { return cUserPermissionsEnum::ASSIGN_IO_PERMISSION; }

// ---- Grid

cIOGridBackend::cIOGridBackend(cUnitMirror* unitManager)
    : cQObjectCppOwned(unitManager),
      mUnitManager(unitManager),
      mLeftAxis(new QQmlObjectListModel<cIOGridLeftAxisItemBackend>(this)),
      mTopAxis(new QQmlObjectListModel<cIOGridTopAxisItemBackend>(this)) {
  emit patchTypeChanged();
  // A mapping change moves a single cell through this slot and needs no rebuild. The connections
  // are skipped when there is no unit or no such backend.
  if (cChannelMapperManager* mapper = unitManager ? unitManager->ChannelMapperManager() : nullptr)
    connect(mapper, &cChannelMapperManager::PatchSourceChanged, this, &cIOGridBackend::PatchSourceChanged);
  if (cChannelStatusBackend* status = unitManager ? unitManager->ChannelStatusBackend() : nullptr) {
    connect(status, &cChannelStatusBackend::audioSourcePresencesChanged, this, &cIOGridBackend::popupDetailsChanged);
    connect(status, &cChannelStatusBackend::audioSourceInputTypesChanged, this, &cIOGridBackend::popupDetailsChanged);
  }
}

QString cIOGridBackend::AssignmentText(const sAudioSource& source, int patchType, int index) const {
  const cChannelStatusBackend* status = mUnitManager ? mUnitManager->ChannelStatusBackend() : nullptr;
  const cChannelMapperManager* mapper = mUnitManager ? mUnitManager->ChannelMapperManager() : nullptr;
  if (status == nullptr || mapper == nullptr) return QString();
  // With no source given, the text describes the patch point. PATCH_NONE is tested first so that
  // the status backend is not asked about a patch type that stands for nothing.
  if (source.mSourceType == AUDIO_SOURCE_NONE) {
    const bool available = patchType != PATCH_NONE && status->IsPatchAvailable(patchType, index);
    return mapper->PatchAssignmentText(patchType, index, available);
  }
  return mapper->SourceAssignmentText(source, status->IsSourceAvailable(source));
}

cIOGridBackend::~cIOGridBackend() = default;

// A hidden grid just remembers the mode; setShowing(true) builds it later. Callers validate the
// texts first, so a rejected text leaves the former mode in force.
void cIOGridBackend::SetMode(int patchType, int sourceType, bool tieLine) {
  mPatchType = patchType;
  emit patchTypeChanged();
  mSourceType = sourceType;
  mTieLine = tieLine;
  if (mShowing) RefreshCurrentMode();
}

void cIOGridBackend::setForInput(QString WhichType) {
  const int source = TypeOf(INPUT_IDENTIFIERS, WhichType);
  if (source < 0) {
    ERR_TRACE("Invalid param '%s' to cIOGridBackend::setForInput", WhichType.toLocal8Bit().constData());
    return;
  }
  // The patch side is fixed to the input channels here; in the zone, direct output and listen
  // modes the source side is fixed instead, and a tie line chooses both.
  SetMode(cChannelMapperDiscovery::PATCH_INPUT_CHANNEL, source, false);
}

void cIOGridBackend::setForZone(QString WhichType) {
  const int patch = TypeOf(OUTPUT_IDENTIFIERS, WhichType);
  if (patch < 0) {
    ERR_TRACE("Invalid param '%s' to cIOGridBackend::setForZone", WhichType.toLocal8Bit().constData());
    return;
  }
  SetMode(patch, AUDIO_SOURCE_ZONE_OUTPUT, false);
}

void cIOGridBackend::setForDirectOut(QString WhichType) {
  const int patch = TypeOf(OUTPUT_IDENTIFIERS, WhichType);
  if (patch < 0) {
    ERR_TRACE("Invalid param '%s' to cIOGridBackend::setForDirectOut", WhichType.toLocal8Bit().constData());
    return;
  }
  SetMode(patch, AUDIO_SOURCE_DIRECT_OUTPUT, false);
}

void cIOGridBackend::setForListenOut(QString WhichType) {
  const int patch = TypeOf(OUTPUT_IDENTIFIERS, WhichType, cChannelMapperDiscovery::PATCH_AEC_CHANNEL);
  if (patch < 0) {
    ERR_TRACE("Invalid param '%s' to cIOGridBackend::setForListenOut", WhichType.toLocal8Bit().constData());
    return;
  }
  SetMode(patch, AUDIO_SOURCE_LISTEN, false);
}

void cIOGridBackend::setForTieLine(QString WhichInputType, QString WhichOutputType) {
  const int source = TypeOf(INPUT_IDENTIFIERS, WhichInputType, AUDIO_SOURCE_EXPANDER_FBA);
  const int patch = TypeOf(OUTPUT_IDENTIFIERS, WhichOutputType);
  if (source < 0 || patch < 0) {
    ERR_TRACE("Invalid param '%s' or '%s' to cIOGridBackend::setForTieLine", WhichOutputType.toLocal8Bit().constData(),
              WhichInputType.toLocal8Bit().constData());
    return;
  }
  SetMode(patch, source, true);
}

// Use the two counts only when the result is true, because a failing call may already have written
// -1 to one of them. The patch count becomes the number of cells; the source count sets the number
// of columns when the rows are patch points.
bool cIOGridBackend::ModeCounts(int* sources, int* patches) {
  auto sourceList = [this]() {
    // The -1 of the default case marks a type that has no layout, which the checks below trace and
    // turn into false.
    switch (mSourceType) {
      case AUDIO_SOURCE_UNIT_ANALOGUE: return mUnitManager->unitNumberOfMicPres();
      case AUDIO_SOURCE_MIXER_OUTPUT: return mUnitManager->unitNumberOfMixes();
      case AUDIO_SOURCE_SERIAL_IO: return 2;
      case AUDIO_SOURCE_MONITOR_SIG_GEN: return 8;
      case AUDIO_SOURCE_EXPANDER_AEC: return 256;
      case AUDIO_SOURCE_PORT_B:
      case AUDIO_SOURCE_EXPANSION_PORT: return 128;
      default: return -1;
    }
  };
  auto patchList = [this](bool listen) {
    switch (mPatchType) {
      case cChannelMapperDiscovery::PATCH_LOCAL_OUTPUT: return mUnitManager->unitNumberOfLocalOutputs();
      case cChannelMapperDiscovery::PATCH_IMX6_CHANNEL: return 2;
      case cChannelMapperDiscovery::PATCH_ORVIX_OUTPUT:
      case cChannelMapperDiscovery::PATCH_IO_PORT_OUTPUT: return 128;
      case cChannelMapperDiscovery::PATCH_AEC_CHANNEL: return listen ? -1 : 256;
      default: return -1;
    }
  };
  // In these two modes sources run along the top. The input mode takes its patch count from the
  // unit's inputs, both halves of a stereo pair included, although such a pair shares one row.
  if (mTieLine || mPatchType == cChannelMapperDiscovery::PATCH_INPUT_CHANNEL) {
    if (mTieLine) {
      *patches = patchList(false);
      if (*patches < 0) {
        ERR_TRACE("Invalid PatchType for IO Grid for output target");
        return false;
      }
    } else {
      *patches = mUnitManager->unitNumberOfInputs();
    }
    *sources = sourceList();
    if (*sources < 0) {
      ERR_TRACE("Invalid SourceType for IO Grid for input patch");
      return false;
    }
    return true;
  }
  if (mSourceType == AUDIO_SOURCE_LISTEN) {
    *sources = 2;
    *patches = patchList(true);
    if (*patches < 0) {
      ERR_TRACE("Invalid PatchType for IO Grid for Listens target");
      return false;
    }
    return true;
  }
  *sources = mSourceType == AUDIO_SOURCE_ZONE_OUTPUT ? mUnitManager->zones()->numberOfZones()
                                                     : mUnitManager->unitNumberOfInputs();
  *patches = patchList(false);
  if (*patches < 0) {
    ERR_TRACE("Invalid PatchType for IO Grid for output target");
    return false;
  }
  return true;
}

// deleteLater postpones destruction to the event loop, so the pointers are still valid while the
// models are cleared. mCells and mCellObjects hold the same cells and must be emptied together, or
// QML would be handed deleted objects.
void cIOGridBackend::ClearGrid() {
  for (cIOGridLeftAxisItemBackend* item : mLeftAxis->toList()) item->deleteLater();
  for (cIOGridTopAxisItemBackend* item : mTopAxis->toList()) item->deleteLater();
  mLeftAxis->clear();
  mTopAxis->clear();
  for (cIOGridCellBackend* cell : mCells) cell->deleteLater();
  mCells.clear();
  mCellObjects.clear();
  mRowIndex.clear();
}

cIOGridLeftAxisItemBackend* cIOGridBackend::AddLeftRow(int value, const QString& label, const QString& name,
                                                       const QColor& colour) {
  // The row is appended at once, so a caller can record its position as count() - 1 straight
  // afterwards.
  auto* item = new cIOGridLeftAxisItemBackend(mUnitManager, value, label, name, colour);
  mLeftAxis->append(item);
  return item;
}

bool cIOGridBackend::InputIsStereoLeft(int input) const {
  const cStrovelMixerConfigurationDiscovery* configuration = mUnitManager->MixerConfiguration();
  return configuration && configuration->InputIsStereoLeft(input);
}

// Adds the rows for one zone, or for a stereo pair when the zone is its left half. Each row is
// keyed in mRowIndex by zone number, or by zone * 256 + 63 + way for a crossover way. For zone 2,
// way 1 has key 2 * 256 + 64 = 576, which is source number 512 plus XOVER_KEY_BASE. CellPlace and
// clicked rely on the same arithmetic, so the three must change together.
void cIOGridBackend::AddZoneRows(int zone) {
  // Names and colours from the zone's backend once it has one.
  const auto* backend = qobject_cast<const cZoneChannelBackend*>(mUnitManager->zones()->zoneChannelBackend(zone));
  const cStrovelMixerConfigurationDiscovery* configuration = mUnitManager->MixerConfiguration();
  const bool pair = configuration && configuration->ZoneIsStereoLeft(zone);
  const int ways = configuration ? configuration->ZoneXOverWays(zone) : 0;
  const bool monoSub = configuration && configuration->ZoneXOverMonoSub(zone);
  QString name;
  QString numbered;
  QColor colour;
  if (backend) {
    name = backend->name();
    numbered = backend->numberedName();
    colour = backend->colour();
  } else if (mUnitManager->Hub(cUnitMirror::ZONE_NAMES_HUB)) {
    // Until the zone has a backend: its name and colour from the unit's zone names.
    const sObjectContract& names = nUnitHubRows::ZONE_NAMES;
    if (auto* text = mUnitManager->KeyedDriver<cParamHubStringDriver>(names, "name", zone)) name = text->value();
    // Without a colour driver the colour stays invalid, which the axis item reports as having
    // none.
    if (auto* index = mUnitManager->KeyedDriver<cParamHubUBYTEDriver>(names, "colour", zone))
      colour = cTextChecks::colourForIndex(index->value());
  }
  if (!backend) {
    // Zones are shown counting from 1, so zone 2 named Bar reads "3: Bar", or "3/4: Bar" as a
    // pair. The name is inserted last, so a percent marker inside it is not taken for a
    // placeholder.
    numbered = pair ? QStringLiteral("%1/%2: %3").arg(zone + 1).arg(zone + 2).arg(name)
                    : QStringLiteral("%1: %2").arg(zone + 1).arg(name);
  }
  auto row = [&](int key, const QString& label) {
    AddLeftRow(key, label, name, colour);
    mRowIndex.insert(key, mLeftAxis->count() - 1);
  };
  // A mono zone 2 with two ways gets three rows, with keys 2, 576 and 577.
  if (!pair) {
    row(zone, numbered);
    for (int w = 1; w <= ways; ++w) row(zone * 256 + 63 + w, numbered + QStringLiteral(" X%1").arg(w));
    return;
  }
  row(zone, numbered + QStringLiteral(" L"));
  row(zone + 1, numbered + QStringLiteral(" R"));
  for (int w = 1; w <= ways; ++w) {
    // With a mono sub the pair shares its first way, so one X1 row keyed to the left zone replaces
    // LX1 and RX1. For the pair 2/3 with two ways, the way rows are X1 (576), LX2 (577) and RX2
    // (833).
    if (monoSub && w == 1) {
      row(zone * 256 + 64, numbered + QStringLiteral(" X1"));
      continue;
    }
    row(zone * 256 + 63 + w, numbered + QStringLiteral(" LX%1").arg(w));
    row((zone + 1) * 256 + 63 + w, numbered + QStringLiteral(" RX%1").arg(w));
  }
}

// Fills the rows for the mode. mRowIndex is filled in the input and zone modes alone, where a row
// number can differ from the channel or key; the other modes work with the row number directly.
void cIOGridBackend::BuildLeftAxis(int patches) {
  auto input = [this](int i) { return qobject_cast<cInputChannelBackend*>(mUnitManager->inputs()->inputChannelBackend(i)); };
  const int inputs = mUnitManager->unitNumberOfInputs();
  if (mTieLine) {
    for (int i = 0; i < patches; ++i) {
      cIOGridLeftAxisItemBackend* item = AddLeftRow(i, QString(), QString(), QColor());
      item->SetPatch(mPatchType, i);
      item->RefreshNameDriver();
      ConnectPatchAvailability(item);
    }
  } else if (mPatchType == cChannelMapperDiscovery::PATCH_INPUT_CHANNEL) {
    for (int w = 0; w < inputs; ++w) {
      cInputChannelBackend* backend = input(w);
      if (backend == nullptr) continue;
      // The right half of a pair gets no row of its own but is indexed to the row added last. With
      // inputs 0 and 1 paired and 2 mono, mRowIndex becomes 0 to 0, 1 to 0 and 2 to 1. The count
      // test gives a right half with no row above it its own row, as index -1 would be
      // meaningless.
      if (backend->isStereoRHS() && mLeftAxis->count() > 0) {
        mRowIndex.insert(w, mLeftAxis->count() - 1);
        continue;
      }
      AddLeftRow(w, backend->numberedName(), DriverText(backend->name()), backend->colour());
      mRowIndex.insert(w, mLeftAxis->count() - 1);
    }
  } else if (mSourceType == AUDIO_SOURCE_ZONE_OUTPUT) {
    const cStrovelMixerConfigurationDiscovery* configuration = mUnitManager->MixerConfiguration();
    const int zones = mUnitManager->zones()->numberOfZones();
    for (int z = 0; z < zones;) {
      AddZoneRows(z);
      // AddZoneRows has already added the right half of a pair, so the loop steps over it;
      // visiting it again would duplicate its rows.
      z += configuration && configuration->ZoneIsStereoLeft(z) ? 2 : 1;
    }
  } else if (mSourceType == AUDIO_SOURCE_DIRECT_OUTPUT) {
    for (int i = 0; i < inputs; ++i) {
      cInputChannelBackend* backend = input(i);
      if (backend == nullptr) continue;
      // Direct outputs treat the two halves of a pair as separate sources, so each gets a row,
      // told apart by its suffix.
      const QString side =
          backend->isStereoLHS() ? QStringLiteral(" L") : backend->isStereoRHS() ? QStringLiteral(" R") : QString();
      AddLeftRow(i, backend->numberedName() + side, DriverText(backend->name()), backend->colour());
    }
  } else if (mSourceType == AUDIO_SOURCE_LISTEN) {
    AddLeftRow(0, QStringLiteral("Monitor L"), QString(), QColor());
    AddLeftRow(1, QStringLiteral("Monitor R"), QString(), QColor());
  }
}

// Columns are sources when the rows are patch points and patch points otherwise. The items are
// configured first and appended in one go, so the model receives finished columns.
void cIOGridBackend::BuildTopAxis(int sources, int patches) {
  QList<cIOGridTopAxisItemBackend*> items;
  if (mRowsArePatchPoints) {
    for (int i = 0; i < sources; ++i) {
      auto* item = new cIOGridTopAxisItemBackend(mUnitManager, i, QString(), QString(), QColor());
      item->SetAudioSource(mSourceType, i);
      item->RefreshNameDriver();
      ConnectSourceAvailability(item);
      items.append(item);
    }
  } else {
    for (int i = 0; i < patches; ++i) {
      auto* item = new cIOGridTopAxisItemBackend(mUnitManager, i, QString(), QString(), QColor());
      item->SetPatch(mPatchType, i);
      item->RefreshNameDriver();
      ConnectPatchAvailability(item);
      items.append(item);
    }
  }
  mTopAxis->append(items);
}

void cIOGridBackend::ConnectPatchAvailability(cIOGridAxisItemBase* item) {
  // The item is the receiver, so Qt drops the connection when a rebuild destroys the item and no
  // explicit disconnect is needed.
  if (cChannelStatusBackend* status = mUnitManager->ChannelStatusBackend())
    connect(status, &cChannelStatusBackend::outputChannelPresencesChanged, item, &cIOGridAxisItemBase::availableChanged);
}

void cIOGridBackend::ConnectSourceAvailability(cIOGridAxisItemBase* item) {
  if (cChannelStatusBackend* status = mUnitManager->ChannelStatusBackend()) {
    // Both signals matter here, as a change of presence or of input type makes QML read the item's
    // availability again.
    connect(status, &cChannelStatusBackend::audioSourcePresencesChanged, item, &cIOGridAxisItemBase::availableChanged);
    connect(status, &cChannelStatusBackend::audioSourceInputTypesChanged, item, &cIOGridAxisItemBase::availableChanged);
  }
}

// Returns the value the row was built with. In the zone mode that is the row's key rather than an
// input number, and clicked uses it that way.
int cIOGridBackend::InputOfRow(int row) const {
  const cIOGridLeftAxisItemBackend* item = mLeftAxis->at(row);
  return item ? item->Value() : -1;
}

bool cIOGridBackend::CellPlace(int patch, int sourceType, int sourceNumber, int* row, int* column) const {
  // The zone mode shows two source types at once, plain zones and crossover ways, so it cannot use
  // the single type comparison below. Ways are shifted by XOVER_KEY_BASE to keep them apart from
  // zones: way source 512 looks up key 576. A source whose key has no row gets no place.
  if (!mTieLine && mSourceType == AUDIO_SOURCE_ZONE_OUTPUT) {
    int key = -1;
    if (sourceType == AUDIO_SOURCE_ZONE_OUTPUT) key = sourceNumber;
    if (sourceType == AUDIO_SOURCE_XOVER_WAY) key = sourceNumber + XOVER_KEY_BASE;
    if (key < 0 || !mRowIndex.contains(key)) return false;
    *row = mRowIndex.value(key);
    *column = patch;
    return true;
  }
  // A patch point fed by a source of another category has no position in this grid.
  if (sourceType != mSourceType) return false;
  if (mTieLine) {
    *row = patch;
    *column = sourceNumber;
  } else if (mPatchType == cChannelMapperDiscovery::PATCH_INPUT_CHANNEL) {
    // The index lookup puts the right half of a stereo pair on the shared row of its left half.
    if (!mRowIndex.contains(patch)) return false;
    *row = mRowIndex.value(patch);
    *column = sourceNumber;
  } else {
    *row = sourceNumber;
    *column = patch;
  }
  return true;
}

// Rebuilds everything from the current mode. The order matters: mRowsArePatchPoints is set before
// BuildTopAxis reads it, and the left axis fills mRowIndex before CellPlace looks rows up. A mode
// with no layout returns before anything is cleared.
void cIOGridBackend::RefreshCurrentMode() {
  if (!mShowing || mUnitManager == nullptr) return;
  mRefreshPending = false;
  int sources = 0;
  int patches = 0;
  if (!ModeCounts(&sources, &patches)) return;
  mRowsArePatchPoints = mTieLine || mPatchType == cChannelMapperDiscovery::PATCH_INPUT_CHANNEL;
  ClearGrid();
  BuildLeftAxis(patches);
  BuildTopAxis(sources, patches);
  const cIOGridTopAxisItemBackend* first = mTopAxis->at(0);
  // The first column decides for the whole axis. The test uses nameDriver(), which can be null,
  // because nameHandle() would supply an inert driver and always pass.
  mUseLargerTopAxis = first && first->nameDriver();
  emit useLargerTopAxisChanged();

  const cChannelMapperManager* mapper = mUnitManager->ChannelMapperManager();
  // Makes one cell for each patch index, in order, even if its source has no place in the grid.
  // valueAt and PatchSourceChanged index mCells by patch, so skipping an unplaced one would shift
  // the cells after it.
  for (int w = 0; w < patches; ++w) {
    auto* cell = new cIOGridCellBackend(this);
    const sAudioSource source =
        mapper ? mapper->GetSourceForPatch(cChannelMapperDiscovery::ePatchType(mPatchType), UWORD(w))
               : AudioSource(AUDIO_SOURCE_NONE, 0);
    int row = 0;
    int column = 0;
    if (CellPlace(w, int(source.mSourceType), int(source.mSourceNumber), &row, &column))
      cell->Place(row, column);
    else if (!mTieLine && mSourceType == AUDIO_SOURCE_ZONE_OUTPUT &&
             (source.mSourceType == AUDIO_SOURCE_ZONE_OUTPUT || source.mSourceType == AUDIO_SOURCE_XOVER_WAY))
      cell->Hide();
    mCells.append(cell);
    mCellObjects.append(cell);
  }
  // Sent once the list is complete, so QML reads the finished set instead of a half-built one.
  emit cellsChanged();
}

// With patch points along the top, the column is the patch index. In the input mode the row must
// be translated through its item, since paired inputs share rows; in a tie line the row is the
// index itself.
int cIOGridBackend::PatchAt(int row, int column) const {
  if (!mRowsArePatchPoints) return column;
  if (!mTieLine && mPatchType == cChannelMapperDiscovery::PATCH_INPUT_CHANNEL) return InputOfRow(row);
  return row;
}

bool cIOGridBackend::valueAt(int Row, int Column) const {
  const int patch = PatchAt(Row, Column);
  if (patch < 0 || patch >= mCells.size()) return false;
  // A stereo pair's sources come in pairs: the left one's column holds the cell.
  if (!mTieLine && mPatchType == cChannelMapperDiscovery::PATCH_INPUT_CHANNEL && InputIsStereoLeft(patch) &&
      mSourceType != AUDIO_SOURCE_MONITOR_SIG_GEN && Column % 2 == 1)
    --Column;
  const cIOGridCellBackend* cell = mCells.at(patch);
  // The patch index already fixes one coordinate, so comparing the other one is enough.
  return cell->active() && (mRowsArePatchPoints ? cell->column() == Column : cell->row() == Row);
}

QString cIOGridBackend::textAt(int Row, int Column) const {
  Q_UNUSED(Row);
  Q_UNUSED(Column);
  return QString();
}

QString cIOGridBackend::assignmentTextAt(int Row, int Column) const {
  if (Row < 0 || Row >= mLeftAxis->count() || Column < 0 || Column >= mTopAxis->count()) return QString();
  const int patch = PatchAt(Row, Column);
  if (patch < 0 || patch >= mCells.size()) return QString();
  // Passing no source makes AssignmentText describe the patch point, whichever axis it lies on.
  return AssignmentText(AudioSource(AUDIO_SOURCE_NONE, 0), mPatchType, patch);
}

// Toggles the assignment at a position: a source that already feeds the patch point is replaced by
// none, another one takes over. The result is false on success as well, so it does not tell
// whether anything was assigned.
bool cIOGridBackend::clicked(int Row, int Column) {
  if (Row < 0 || Row >= mLeftAxis->count() || Column < 0 || Column >= mTopAxis->count()) return false;
  const int patch = PatchAt(Row, Column);
  int number = mRowsArePatchPoints ? Column : Row;
  sAudioSource source;
  if (!mTieLine && mPatchType == cChannelMapperDiscovery::PATCH_INPUT_CHANNEL) {
    // Clearing the lowest bit selects the left source of a pair, so a click on column 5 assigns
    // source 4.
    if (InputIsStereoLeft(patch) && mSourceType != AUDIO_SOURCE_MONITOR_SIG_GEN) number &= ~1;
    source = AudioSource(eAudioSourceType(mSourceType), UWORD(number));
  } else if (!mTieLine && mSourceType == AUDIO_SOURCE_ZONE_OUTPUT) {
    const int key = InputOfRow(Row);
    // Reverses the key made in AddZoneRows: key 3 is zone 3, and key 576 is crossover source 512.
    // This holds as long as zone numbers stay below XOVER_KEY_BASE.
    source = key < XOVER_KEY_BASE ? AudioSource(AUDIO_SOURCE_ZONE_OUTPUT, UWORD(key))
                                  : AudioSource(AUDIO_SOURCE_XOVER_WAY, UWORD(key - XOVER_KEY_BASE));
  } else {
    source = AudioSource(eAudioSourceType(mSourceType), UWORD(number));
  }
  cChannelMapperManager* mapper = mUnitManager->ChannelMapperManager();
  if (mapper == nullptr || patch < 0 || patch >= mCells.size()) return false;
  const auto type = cChannelMapperDiscovery::ePatchType(mPatchType);
  const sAudioSource current = mapper->GetSourceForPatch(type, UWORD(patch));
  const bool same = current.mSourceType == source.mSourceType && current.mSourceNumber == source.mSourceNumber;
  mapper->SetSourceForPatch(type, UWORD(patch), same ? AudioSource(AUDIO_SOURCE_NONE, 0) : source);
  return false;
}

// Gives 0 when every position of the line is set and 1 as soon as one is not; an empty line gives
// 0. If the lists differ in length, the surplus entries are ignored.
int cIOGridBackend::getLineColour(QList<int> Rows, QList<int> Columns) const {
  const int n = int(std::min(Rows.size(), Columns.size()));
  for (int i = 0; i < n; ++i)
    if (!valueAt(Rows.at(i), Columns.at(i))) return 1;
  return 0;
}

int cIOGridBackend::getBoxColour(int MinRow, int MinColumn, int Rows, int Columns) const {
  Q_UNUSED(MinRow);
  Q_UNUSED(MinColumn);
  Q_UNUSED(Rows);
  Q_UNUSED(Columns);
  // The same value getLineColour gives for a line that is not fully set; shiftBoxPermitted returns
  // false.
  return 1;
}

cGridSelectionTabsBackend* cIOGridBackend::shiftLineClick(QList<int> Rows, QList<int> Columns) {
  // Decided once before any click, because the clicks may change what valueAt returns. A line that
  // is set, unset, set is filled by one click on the middle position; a line set throughout is
  // cleared by clicking each position.
  const bool fill = getLineColour(Rows, Columns) == 1;
  const int n = int(std::min(Rows.size(), Columns.size()));
  // clicked toggles, so positions that already have the wanted state must be skipped or they would
  // flip the wrong way.
  for (int i = 0; i < n; ++i)
    if (valueAt(Rows.at(i), Columns.at(i)) != fill) clicked(Rows.at(i), Columns.at(i));
  return nullptr;
}

void cIOGridBackend::PatchSourceChanged(int PatchType, int IndexNumber, int SourceType, int SourceNumber,
                                        int PriorSourceType, int PriorSourceNumber) {
  Q_UNUSED(PriorSourceType);
  Q_UNUSED(PriorSourceNumber);
  // Changes of other patch types have no cell here. Changes that arrive while hidden can be
  // ignored, because showing the grid rebuilds it from the mapper.
  if (!mShowing || PatchType != mPatchType || IndexNumber < 0 || IndexNumber >= mCells.size()) return;
  cIOGridCellBackend* cell = mCells.at(IndexNumber);
  int row = 0;
  int column = 0;
  if (CellPlace(IndexNumber, SourceType, SourceNumber, &row, &column))
    cell->Place(row, column);
  else
    cell->Hide();
}

// The flag is set first because RefreshCurrentMode does nothing while it is false, and the signal
// comes last so listeners find the grid built. Hiding keeps the axes and cells, but they are no
// longer updated.
void cIOGridBackend::setShowing(bool showing) {
  mShowing = showing;
  if (showing) RefreshCurrentMode();
  emit showingChanged();
}

void cIOGridBackend::ScheduleRefresh() {
  // The timer is not restarted by later calls, so the delay counts from the first change: calls at
  // 0, 20 and 40 ms lead to one rebuild at about 50 ms.
  if (!mShowing || mRefreshPending) return;
  mRefreshPending = true;
  QTimer::singleShot(REFRESH_MS, this, &cIOGridBackend::TimerSlotRefreshCurrentMode);
}

void cIOGridBackend::TimerSlotRefreshCurrentMode() {
  // Cleared here as well as in RefreshCurrentMode, which is not called if the grid was hidden
  // during the delay.
  mRefreshPending = false;
  if (mShowing) RefreshCurrentMode();
}
