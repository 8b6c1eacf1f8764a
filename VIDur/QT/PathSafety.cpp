/*
 * Checks a name by its text, then joins it to the root and compares the cleaned and, for an
 * existing entry, the link-resolved path with the root's prefix.
 */
#include "PathSafety.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

bool nPathSafety::IsSafeName(const QString& name, eNameRule rule) {
  if (name.isEmpty() || name.contains(QChar(0))) return false;
  if (rule == SINGLE_NAME)
    return name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\'));
  if (name.startsWith(QLatin1Char('/'))) return false;
  for (const QString& part : name.split(QLatin1Char('/')))
    if (part == QLatin1String("..")) return false;
  return true;
}

bool nPathSafety::ResolveUnderRoot(const QString& root, const QString& name, eNameRule rule, eLinkRule links,
                                   QString& path) {
  const QString top = QFileInfo(root).canonicalFilePath();
  // The slash makes the prefix test stop at a folder boundary: with root /a/b, /a/bc/x does not
  // start with /a/b/. A missing root would leave just "/", hence the top.isEmpty() test below.
  const QString below = top + QLatin1Char('/');
  path = QDir::cleanPath(below + name);
  if (top.isEmpty() || !IsSafeName(name, rule) || !path.startsWith(below)) return false;
  const QFileInfo entry(path);
  if (links == REFUSE_LINKS && entry.isSymLink()) return false;
  if (!entry.exists()) return true;
  const QString canonical = entry.canonicalFilePath();
  if (links == FOLLOW_LINKS) path = canonical;
  return canonical.startsWith(below);
}
