#pragma once
// Makes the types that cross queued signals or appear in QML known by their names, and
// registers the QML modules of the program. Creates no object.
void RegisterTypes();

class QQmlEngine;
// Gives an engine the image providers the pages' picture ids name.
void AddImageProviders(QQmlEngine* engine);
