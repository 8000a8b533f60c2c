/*
 * Keeps physical memory and the I/O port space as sparse byte rows in the database, one row per
 * written byte, keyed by address or by port. Both public pairs share ReadBytes and WriteBytes,
 * which take a ByteTable giving the table, its key column and the exclusive end of the space. A
 * read zero-fills the caller's buffer and then copies in whatever rows exist in the half-open
 * range, so unwritten bytes read as zero. A write upserts byte by byte in one transaction and
 * commits only after every byte is stored.
 */
#include "memory_ports.h"

#include <cstring>
#include <string>

#include "platform/database.h"

namespace platform::hardware {

namespace {

// Exclusive ends of the two spaces, 2^32 bytes of memory and 0x10000 ports, so the last valid
// address is one less.
constexpr std::uint64_t kMemoryEnd = std::uint64_t{1} << 32;
constexpr std::uint64_t kPortEnd = 0x10000;

struct ByteTable {
    const char* table;
    const char* column;
    std::uint64_t end;
};

constexpr ByteTable kMemory{"memory_bytes", "address", kMemoryEnd};
constexpr ByteTable kPorts{"port_bytes", "port", kPortEnd};

// The check compares length with end minus address, so it never computes address + length and
// cannot overflow. With end 0x10000, port 0xFFFE and length 2 fit exactly and length 3 fails; a
// zero length at address == end also fits.
bool Fits(const ByteTable& space, std::uint64_t address, DWORD length) {
    return address <= space.end && length <= space.end - address;
}

DWORD ReadBytes(Database& db, const ByteTable& space, std::uint64_t address, BYTE* data,
                DWORD length) {
    if (!Fits(space, address, length))
        return ERROR_INVALID_PARAMETER;
    // The zero fill is what makes bytes without a row read as zero, because the query returns only
    // written bytes.
    std::memset(data, 0, length);
    auto st = db.Prepare(std::string("SELECT ") + space.column + ", value FROM " + space.table +
                         " WHERE " + space.column + " >= ? AND " + space.column + " < ?");
    st.Bind(1, static_cast<std::int64_t>(address))
        .Bind(2, static_cast<std::int64_t>(address + length));
    // Every returned key is at least address and below address + length, so key minus address
    // always indexes inside the buffer.
    while (st.Step())
        data[static_cast<std::uint64_t>(st.Int(0)) - address] = static_cast<BYTE>(st.Int(1));
    return st.Ok() ? ERROR_SUCCESS : ERROR_READ_FAULT;
}

DWORD WriteBytes(Database& db, const ByteTable& space, std::uint64_t address, const BYTE* data,
                 DWORD length) {
    if (!Fits(space, address, length))
        return ERROR_INVALID_PARAMETER;
    Transaction tx(db);
    auto st = db.Prepare(std::string("INSERT INTO ") + space.table + " (" + space.column +
                         ", value) VALUES (?, ?) ON CONFLICT (" + space.column +
                         ") DO UPDATE SET value = excluded.value");
    // Reset before each rebind reuses one prepared statement for every byte. The first failed byte
    // returns at once, before Commit.
    for (DWORD i = 0; i < length; ++i) {
        st.Reset();
        st.Bind(1, static_cast<std::int64_t>(address + i)).Bind(2, data[i]);
        if (!st.Run())
            return ERROR_WRITE_FAULT;
    }
    return tx.Commit() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

}  // namespace

// These wrappers only choose the memory table or the port table. The port number widens to 64 bits
// so it can use the shared range check.
DWORD ReadPhysicalMemory(Database& db, std::uint64_t address, BYTE* data, DWORD length) {
    return ReadBytes(db, kMemory, address, data, length);
}

DWORD WritePhysicalMemory(Database& db, std::uint64_t address, const BYTE* data, DWORD length) {
    return WriteBytes(db, kMemory, address, data, length);
}

DWORD ReadPorts(Database& db, DWORD port, BYTE* data, DWORD size) {
    return ReadBytes(db, kPorts, port, data, size);
}

DWORD WritePorts(Database& db, DWORD port, const BYTE* data, DWORD size) {
    return WriteBytes(db, kPorts, port, data, size);
}

}  // namespace platform::hardware
