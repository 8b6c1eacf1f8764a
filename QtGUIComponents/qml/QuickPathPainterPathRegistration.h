#pragma once
// Registers "PathPainterPath" of module "Vosker" 1.0 (kept apart from the private headers).
void RegisterPathPainterPath();
