// The SQLite file system that machine.db is opened through: SQLite's own "unix" one, except that
// the locks only a writer takes (the journal's write lock, the checkpointer's and the recovery's)
// live in "machine.db-lock", a file that only the service and the administrators may open.
//
// Every user may read machine.db and so open its shared memory; on any file he may open, the
// kernel lets him take a read lock. A read lock on the shared memory's write-lock byte made every
// writer wait the busy limit and fail. The writers' lock file closes that: a reader cannot open
// it, so nothing he holds stands in a writer's way. The read marks and the byte that tells the
// first connection stay in the shared memory, where a reader needs them and where what he can do
// with them holds up no writer (see docs/ARCHITECTURE.md, "Who may write what").
//
// Each connection opens the lock file on its own and locks it with open-file-description locks,
// so that two connections of one process exclude each other as those of two processes do. While
// a writer holds one of these locks it also holds a shared lock on the same byte of the shared
// memory, which keeps out a writer that knows nothing of the lock file (the sqlite3 shell) and
// which no reader's lock can refuse.
#pragma once

#include <filesystem>
#include <string>

namespace platform::detail {

// The name of the file system, registered at the first call.
[[nodiscard]] const char* WritersLockVfs();

// The file control that answers, in the int it points to, 0 when the connection holds the lock
// file open or why it could not open it (an errno); a reader's connection answers 0 and holds no
// lock file.
inline constexpr int kWritersLockStatus = 0x50565701;

// The lock file beside a database.
[[nodiscard]] std::filesystem::path WritersLockPath(const std::filesystem::path& database);

// Takes away a lock file that no writer would use (one that another user owns, or that others
// may open, planted when other users could write the folder) so that the next writer makes a
// new one. Only where this process owns the database or is root.
void RemoveUntrustedWritersLock(const std::filesystem::path& database);

}  // namespace platform::detail
