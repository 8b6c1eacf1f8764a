#pragma once
// Names that come from outside (a peer, an archive, a setting) and the paths they give
// under a root folder: one check of the name, one of where the path lands.
#include <QString>

namespace nPathSafety {

enum eNameRule {
  SINGLE_NAME,    // one name: not empty, "." or ".."; no '/', '\\' or NUL
  RELATIVE_PATH,  // names joined by '/': not empty or absolute, no ".." name, no NUL
};
bool IsSafeName(const QString& name, eNameRule rule);

enum eLinkRule {
  FOLLOW_LINKS,  // an existing entry is taken where its links lead
  REFUSE_LINKS,  // the entry itself must not be a link
};

// Joins name onto root's canonical path (cleaned) and tells whether the result is safe:
// root exists, name passes rule, the path lies below the root and, where the entry
// exists, so does its canonical path. With FOLLOW_LINKS an existing entry's path is its
// canonical path. path is filled even when refused, for the caller's trace.
bool ResolveUnderRoot(const QString& root, const QString& name, eNameRule rule, eLinkRule links, QString& path);

}  // namespace nPathSafety
