#pragma once
// Makes the value format's pointer and enumerations known by their names (QML sees
// "VXCCFormat" as a type of the program's module).
void RegisterValueFormatTypes();
