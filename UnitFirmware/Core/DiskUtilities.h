#pragma once
// File-system helpers of the unit; the recursive delete with them.
#include <QString>

#include "DirectoryRemoval.h"

// Writes all buffered file-system data to storage.
void SyncFS();
// Bytes available to the program on the file system that holds path; -1 when unknown.
qint64 DetermineFreeDiskSpace(const QString& path);
