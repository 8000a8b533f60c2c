// What must reach the disk before the machine's database changes. A thread that gathers its INI
// writes (ProfileWriteGroup) writes them out before its next database write, so that the files and
// the database change in the order the caller changed them: a process killed between the two
// leaves what the caller's own order would have left.
#pragma once

namespace platform::detail {

using WriteBarrier = void (*)();

// The barrier of the files area; set once, before the first gathered write.
void SetWriteBarrier(WriteBarrier barrier);

// Runs the barrier; called before every statement that may change a database.
void BeforeDatabaseWrite();

}  // namespace platform::detail
