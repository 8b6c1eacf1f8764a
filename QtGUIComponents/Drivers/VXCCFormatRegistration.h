#pragma once
// Makes "VXCCFormat" known to QML in the module "VXDrivers" 1.0.
void RegisterValueFormatTypes();
