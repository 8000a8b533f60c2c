// Whether a configuration-file or machine-database write failed during an operation.
//
// Many of the engine's operations write several keys through helpers that answer only a value;
// a write that the disk or the folder refused must still fail the request that made it, rather
// than be answered as done. Every failed write of the configuration classes is counted for the
// thread that made it, as the platform counts the writes to the machine's database (the registry,
// the power schemes) that could not be stored, and an operation compares both before and after.
#pragma once

class CWriteWatch {
  public:
    CWriteWatch();
    CWriteWatch(const CWriteWatch&) = delete;
    CWriteWatch& operator=(const CWriteWatch&) = delete;

    // True when a write of this thread failed since the watch was made.
    [[nodiscard]] bool Failed() const;

    // Counts one failed write of the calling thread.
    static void NoteFailure();

  private:
    unsigned long long m_nFailedBefore;
    unsigned long long m_nStoreFailedBefore;
};
