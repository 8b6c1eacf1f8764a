#pragma once
// The one recursive delete of the tree.
#include <QString>

// Deletes path with everything below it: a folder with its contents, or a file. Symbolic
// links are removed, never followed. Failures are traced; whatever can be removed is
// removed. Only path itself goes, never its parents. True when path is gone (or was
// never there).
bool RecursivelyRemoveDirectory(const QString& path);
