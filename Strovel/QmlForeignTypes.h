#pragma once
// Types of the GUI components and of the shared core that QML sees as types of the
// module "ZMXStrovel": those libraries are built without QML macros (the core is built
// for the unit programs too), so each is described here.
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "ContinuousHandle.h"
#include "DoubleClickThief.h"
#include "GraphPaths.h"
#include "IntegerHandle.h"
#include "MeterClipItem.h"
#include "MeterHandle.h"
#include "MultiValueHandle.h"
#include "ParamHandle.h"
#include "ParametricEqRows.h"
#include "Playback.h"
#include "QQmlVariantListModel.h"
#include "QtContinuousControllerDriver.h"
#include "QtMeterDrivers.h"
#include "QtLCDScreenDriver.h"
#include "QtSwitchDrivers.h"
#include "StringHandle.h"
#include "Strovel.h"
#include "SwitchHandle.h"
#include "ThemeColours.h"
#include "UISettings.h"
#include "VXCCFormat.h"

class QJSEngine;
class QQmlEngine;

struct sQtSignalSlotSwitchDriverForQml {
  Q_GADGET
  QML_FOREIGN(cQtSignalSlotSwitchDriver)
  QML_NAMED_ELEMENT(QtSignalSlotSwitchDriver)
};
struct sQtSignalSlotContinuousControllerDriverForQml {
  Q_GADGET
  QML_FOREIGN(cQtSignalSlotContinuousControllerDriver)
  QML_NAMED_ELEMENT(QtSignalSlotContinuousControllerDriver)
};
struct sQtSignalSlotMeterDriverForQml {
  Q_GADGET
  QML_FOREIGN(cQtSignalSlotMeterDriver)
  QML_NAMED_ELEMENT(QtSignalSlotMeterDriver)
};
struct sHistoryMeterDriverForQml {
  Q_GADGET
  QML_FOREIGN(cHistoryMeterDriver)
  QML_NAMED_ELEMENT(HistoryMeterDriver)
  QML_UNCREATABLE("Made by the program")
};
struct sQtIntegerSwitchDriverForQml {
  Q_GADGET
  QML_FOREIGN(cQtIntegerSwitchDriver)
  QML_NAMED_ELEMENT(QtIntegerSwitchDriver)
};
struct sQtBooleanSwitchDriverForQml {
  Q_GADGET
  QML_FOREIGN(cQtBooleanSwitchDriver)
  QML_NAMED_ELEMENT(QtBooleanSwitchDriver)
};
struct sQtSignalSlotLCDScreenDriverForQml {
  Q_GADGET
  QML_FOREIGN(cQtSignalSlotLCDScreenDriver)
  QML_NAMED_ELEMENT(QtSignalSlotLCDScreenDriver)
  QML_UNCREATABLE("Made by a controller simulator")
};
struct sVXCCFormatForQml {
  Q_GADGET
  QML_FOREIGN(cVXCCFormat)
  QML_NAMED_ELEMENT(VXCCFormat)
};
struct sDoubleClickThiefForQml {
  Q_GADGET
  QML_FOREIGN(cDoubleClickThief)
  QML_NAMED_ELEMENT(DoubleClickThief)
};
struct sMeterClipItemForQml {
  Q_GADGET
  QML_FOREIGN(cMeterClipItem)
  QML_NAMED_ELEMENT(MeterClipItem)
};
struct sVariantListModelForQml {
  Q_GADGET
  QML_FOREIGN(QQmlVariantListModel)
  QML_NAMED_ELEMENT(QQmlVariantListModel)
};
struct sPEQScaleTextForQml {
  Q_GADGET
  QML_FOREIGN(cPEQScaleText)
  QML_NAMED_ELEMENT(PEQScaleText)
  QML_UNCREATABLE("This type should not be used directly in qml")
};

// The theme's groups of colours, read through the theme.
struct sGRGraphColoursForQml {
  Q_GADGET
  QML_FOREIGN(cGRGraphColours)
  QML_ANONYMOUS
};
struct sPEQGraphColoursForQml {
  Q_GADGET
  QML_FOREIGN(cPEQGraphColours)
  QML_ANONYMOUS
};
struct sGraphLineColoursForQml {
  Q_GADGET
  QML_FOREIGN(cGraphLineColours)
  QML_ANONYMOUS
};
struct sRotaryColoursForQml {
  Q_GADGET
  QML_FOREIGN(cRotaryColours)
  QML_ANONYMOUS
};
struct sLEDColoursForQml {
  Q_GADGET
  QML_FOREIGN(cLEDColours)
  QML_ANONYMOUS
};
struct sListItemColoursForQml {
  Q_GADGET
  QML_FOREIGN(cListItemColours)
  QML_ANONYMOUS
};
struct sBankViewColoursForQml {
  Q_GADGET
  QML_FOREIGN(cBankViewColours)
  QML_ANONYMOUS
};
struct sAMMColoursForQml {
  Q_GADGET
  QML_FOREIGN(cAMMColours)
  QML_ANONYMOUS
};
// Read through properties only.
struct sPainterPathForQml {
  Q_GADGET
  QML_FOREIGN(QPainterPathWrapper)
  QML_ANONYMOUS
};

// The handle family: made by hubs, typed in QML.
struct sParamHandleForQml {
  Q_GADGET
  QML_FOREIGN(cParamHandle)
  QML_NAMED_ELEMENT(ParamHandle)
  QML_UNCREATABLE("Made by a hub")
};
struct sSwitchHandleForQml {
  Q_GADGET
  QML_FOREIGN(cSwitchHandle)
  QML_NAMED_ELEMENT(SwitchHandle)
  QML_UNCREATABLE("Made by a hub")
};
struct sIntegerHandleForQml {
  Q_GADGET
  QML_FOREIGN(cIntegerHandle)
  QML_NAMED_ELEMENT(IntegerHandle)
  QML_UNCREATABLE("Made by a hub")
};
struct sContinuousHandleForQml {
  Q_GADGET
  QML_FOREIGN(cContinuousHandle)
  QML_NAMED_ELEMENT(ContinuousHandle)
  QML_UNCREATABLE("Made by a hub")
};
struct sStringHandleForQml {
  Q_GADGET
  QML_FOREIGN(cStringHandle)
  QML_NAMED_ELEMENT(StringHandle)
  QML_UNCREATABLE("Made by a hub")
};
struct sMultiValueHandleForQml {
  Q_GADGET
  QML_FOREIGN(cMultiValueHandle)
  QML_NAMED_ELEMENT(MultiValueHandle)
  QML_UNCREATABLE("Made by a hub")
};
struct sMeterHandleForQml {
  Q_GADGET
  QML_FOREIGN(cMeterHandle)
  QML_NAMED_ELEMENT(MeterHandle)
  QML_UNCREATABLE("Made by a hub")
};

// The program's singletons: the engine shows them and does not own them. The shell is
// the one cStrovel::ShowIn gave the engine.
struct sStrovelForQml {
  Q_GADGET
  QML_FOREIGN(cStrovel)
  QML_NAMED_ELEMENT(Strovel)
  QML_SINGLETON

 public:
  static cStrovel* create(QQmlEngine* engine, QJSEngine*) { return cStrovel::ShownIn(engine); }
};
struct sThemeForQml {
  Q_GADGET
  QML_FOREIGN(cThemeColours)
  QML_NAMED_ELEMENT(Theme)
  QML_SINGLETON

 public:
  static cThemeColours* create(QQmlEngine*, QJSEngine*);
};
struct sUISettingsForQml {
  Q_GADGET
  QML_FOREIGN(cUISettings)
  QML_NAMED_ELEMENT(UISettings)
  QML_SINGLETON

 public:
  static cUISettings* create(QQmlEngine*, QJSEngine*);
};

// Enumerations only. cPlayback is a gadget: described as a foreign type it would be a value
// type, whose enumerations qmllint cannot reach by its capitalised name; a namespace
// extended by it can.
namespace nPlaybackForQml {
Q_NAMESPACE
QML_NAMED_ELEMENT(Playback)
Q_CLASSINFO("QML.Creatable", "false")
Q_CLASSINFO("QML.UncreatableReason", "Not creatable as it is an enum type")
QML_NAMESPACE_EXTENDED(cPlayback)
}  // namespace nPlaybackForQml
namespace nPEQForQml {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(nPEQ)
QML_NAMED_ELEMENT(PEQTypes)
Q_CLASSINFO("QML.Creatable", "false")
Q_CLASSINFO("QML.UncreatableReason", "PEQ Enum definitions only")
}  // namespace nPEQForQml
