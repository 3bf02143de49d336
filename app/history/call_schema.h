// The call history's tables and how a database of an older bench is brought
// up to date. The version is the database's user_version; each step takes
// version N to N+1 in a transaction of its own, so a bench killed during an
// upgrade leaves a database at one version or the next, never between.
#pragma once

#include <string>

#include "app/history/sqlite_db.h"

namespace history {

// The version this bench writes.
constexpr int kCallSchemaVersion = 4;

// Brings the database up to kCallSchemaVersion. A database of a newer bench
// is refused with platform::Error and left as it is: this bench cannot know
// what the newer one keeps in it. `path` is for the error's text.
void UpgradeCallSchema(SqliteDb& db, const std::string& path);

// The database's version as written in it.
int CallSchemaVersion(SqliteDb& db);

}  // namespace history
