#pragma once
// File-system helpers of the unit.
#include <QString>

// Writes all buffered file-system data to storage.
void SyncFS();
// Bytes available to the program on the file system that holds path; -1 when unknown.
qint64 DetermineFreeDiskSpace(const QString& path);
// Deletes the directory path with everything below it. Symbolic links are removed,
// never followed. Failures are traced; whatever can be removed is removed. Only path
// itself goes, never its parents.
void RecursivelyRemoveDirectory(const QString& path);
