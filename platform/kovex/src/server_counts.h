// The server's live objects and locks, which decide whether DllCanUnloadNow lets it go.
#pragma once

namespace kovex::detail {

void ObjectCreated();
void ObjectDestroyed();
void ServerLocked(bool locked);
bool ServerInUse();

}  // namespace kovex::detail
