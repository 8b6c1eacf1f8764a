#include "RegisterTypes.h"

#include <QJSEngine>
#include <QList>
#include <QMetaType>
#include <QPainterPath>
#include <QQmlEngine>
#include <string>

#include "EmbeddedLoopSearcher.h"
#include "EventRecord.h"
#include "ParametricEqRows.h"
#include "QMLFactoryImageProvider.h"
#include "QmlForeignTypes.h"
#include "QuickPathPainterPathRegistration.h"
#include "ControllerTypes.h"
#include "MeterHub.h"
#include "UnitFinder.h"
#include "UnitTypeEnum.h"
#include "UserProfile.h"
#include "VIDurTypes.h"
#include "VXCCFormatRegistration.h"

// The module's own registration, generated from the QML macros of zmx_strovel's types.
void qml_register_types_ZMXStrovel();

// The program's singletons stay the program's: the engine must not delete them.
cThemeColours* sThemeForQml::create(QQmlEngine*, QJSEngine*) {
  cThemeColours* theme = cThemeColours::Instance();
  if (theme) QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
  return theme;
}

cUISettings* sUISettingsForQml::create(QQmlEngine*, QJSEngine*) {
  cUISettings* settings = cUISettings::Instance();
  if (settings) QJSEngine::setObjectOwnership(settings, QJSEngine::CppOwnership);
  return settings;
}

void RegisterTypes() {
  // Value types that cross queued signals or that properties name by a typedef.
  qRegisterMetaType<UBYTE>("UBYTE");
  qRegisterMetaType<UWORD>("UWORD");
  qRegisterMetaType<VX_NET_DATA_SCALE>("VX_NET_DATA_SCALE");
  qRegisterMetaType<std::string>("std::string");
  qRegisterMetaType<GAIN>("GAIN");
  qRegisterMetaType<sTraceEvent>("sTraceEvent");
  qRegisterMetaType<QList<sTraceEvent>>("QList<sTraceEvent>");
  qRegisterMetaType<SLONG>("SLONG");
  qRegisterMetaType<cMeterHubDriver*>("cMeterHubDriver*");
  qRegisterMetaType<nZMXUnitType::eZMXUnitType>("nZMXUnitType::eZMXUnitType");
  qRegisterMetaType<nEmbeddedRecall::eLoopSearcherStatus>("nEmbeddedRecall::eLoopSearcherStatus");
  qRegisterMetaType<cUserProfile::ePermission>("cUserProfile::ePermission");
  qRegisterMetaType<QList<cUserProfile::ePermission>>("QList<cUserProfile::ePermission>");
  qRegisterMetaType<cUserProfile>("cUserProfile");
  qRegisterMetaType<nPEQ::eParametricEqType>("nPEQ::eParametricEqType");
  qRegisterMetaType<QPainterPath>("QPainterPath");
  qRegisterMetaType<sUnit>("sUnit");
  qRegisterMetaType<nStrovelControllers::eControllerType>("nStrovelControllers::eControllerType");
  RegisterValueFormatTypes();

  // The QML types are the module's, from their macros, registered before the path
  // element (it builds on Qt Quick's private API outside this library and joins the module
  // by hand): once the module is known, an import no longer registers its types.
  qml_register_types_ZMXStrovel();
  RegisterPathPainterPath();
}

void AddImageProviders(QQmlEngine* engine) {
  engine->addImageProvider(QStringLiteral("graphicsfactory"), new cQMLFactoryImageProvider());
}
