// Rows that a machine must hold before an area reads it, added once per process and machine.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <utility>

#include "platform/database.h"
#include "platform/machine.h"

namespace platform::detail {

class MachineOnce {
  public:
    // prepare runs inside a transaction; its statements must be INSERT OR IGNORE or the like, so
    // that processes meeting a new machine at the same moment add the rows once.
    explicit MachineOnce(std::function<bool(Database&)> prepare) : m_prepare(std::move(prepare)) {}

    // The current machine with the rows in place; null without a machine or when they cannot be
    // added (they are tried again on the next call).
    Machine* Get() {
        Machine* machine = Machine::Current();
        if (!machine)
            return nullptr;
        std::lock_guard lock(m_mutex);
        if (!m_ready.contains(machine->Generation())) {
            Transaction tx(machine->Db());
            if (!tx.Begun() || !m_prepare(machine->Db()) || !tx.Commit())
                return nullptr;
            m_ready.insert(machine->Generation());
        }
        return machine;
    }

  private:
    std::function<bool(Database&)> m_prepare;
    std::mutex m_mutex;
    std::set<unsigned> m_ready;  // by machine generation
};

}  // namespace platform::detail
