// The processor: its cores, the affinity functions and the model-specific registers.
//
// Per core the performance control register (ratio in bits 8-12, voltage id in bits 0-5) and the
// clock modulation register (bit 4 on, bits 1-3 the duty in eighths) are kept; the status
// registers are computed from them and from the machine's ratio and voltage range.

#include "processor_model.h"

#include <algorithm>
#include <bit>

#include "hardware_store.h"
#include "platform/database.h"
#include "platform/hardware.h"
#include "platform/machine.h"

namespace platform {

namespace hardware {

namespace {

// 0 until the thread sets a mask of its own.
thread_local DWORD_PTR t_affinity = 0;

struct Range {
    unsigned minRatio;
    unsigned maxRatio;
    unsigned minVid;
    unsigned maxVid;
};

// Each bound falls back to its factory value when its setting is missing.
Range ReadRange(Machine& machine) {
    return {SettingNumber(machine, kMinRatioSetting, kFactoryMinRatio),
            SettingNumber(machine, kMaxRatioSetting, kFactoryMaxRatio),
            SettingNumber(machine, kMinVidSetting, kFactoryMinVid),
            SettingNumber(machine, kMaxVidSetting, kFactoryMaxVid)};
}

// Ratio 12 with vid 0x20 gives 0x0C20. Bits beyond each field are dropped, so ratio 33 is stored
// as 1.
std::uint64_t ControlFor(unsigned ratio, unsigned vid) {
    return (static_cast<std::uint64_t>(ratio & 0x1F) << 8) | (vid & 0x3F);
}

struct CoreRow {
    std::uint64_t control = 0;
    std::uint64_t modulation = 0;
};

// False when no row exists for the core.
bool ReadCore(Database& db, unsigned core, CoreRow* row) {
    auto st = db.Prepare("SELECT control, modulation FROM cpu_cores WHERE core = ?");
    st.Bind(1, core);
    if (!st.Step())
        return false;
    row->control = static_cast<std::uint64_t>(st.Int(0));
    row->modulation = static_cast<std::uint64_t>(st.Int(1));
    return true;
}

// True only when exactly one row changed, so a core without a row fails.
bool WriteCoreColumn(Database& db, unsigned core, const char* column, std::uint64_t value) {
    auto st = db.Prepare(std::string("UPDATE cpu_cores SET ") + column + " = ? WHERE core = ?");
    st.Bind(1, static_cast<std::int64_t>(value)).Bind(2, core);
    return st.Run() && db.Changes() == 1;
}

}  // namespace

// A core count outside 1 to kMaxCores falls back to the factory count, as does having no machine.
unsigned ProcessorCores() {
    Machine* machine = Machine::Current();
    if (!machine)
        return kFactoryCores;
    DWORD cores = SettingNumber(*machine, kCoresSetting, kFactoryCores);
    return cores >= 1 && cores <= kMaxCores ? cores : kFactoryCores;
}

// The cores occupy the low bits: 4 cores give 0xF. 32 or more give 0xFFFFFFFF directly, so no
// shift by 32 is ever done.
DWORD_PTR ProcessMask() {
    unsigned cores = ProcessorCores();
    return cores >= 32 ? DWORD_PTR{0xFFFFFFFF} : (DWORD_PTR{1} << cores) - 1;
}

// The thread's own mask limited to the present cores. If that leaves nothing, as when no mask was
// set or the core count shrank below it, the whole process mask is used.
DWORD_PTR CurrentThreadAffinity() {
    DWORD_PTR process = ProcessMask();
    DWORD_PTR mask = t_affinity & process;
    return mask != 0 ? mask : process;
}

// Rows exist for all kMaxCores cores whatever the current count, so raising the count later finds
// rows ready. OR IGNORE keeps rows that are already present.
bool AddFactoryCores(Database& db) {
    // Every core the machine may be given starts at the highest ratio without modulation.
    auto st =
        db.Prepare("INSERT OR IGNORE INTO cpu_cores (core, control, modulation) VALUES (?, ?, 0)");
    for (unsigned core = 0; core < kMaxCores; ++core) {
        st.Reset();
        st.Bind(1, core).Bind(
            2, static_cast<std::int64_t>(ControlFor(kFactoryMaxRatio, kFactoryMaxVid)));
        if (!st.Run())
            return false;
    }
    return true;
}

// A core at or above the current count is refused even though its row exists.
DWORD ReadMsr(unsigned core, DWORD msr, std::uint64_t* value) {
    Machine* machine = HardwareMachine();
    if (!machine)
        return ERROR_NOT_READY;
    Range range = ReadRange(*machine);
    CoreRow row;
    if (core >= ProcessorCores() || !ReadCore(machine->Db(), core, &row))
        return ERROR_INVALID_PARAMETER;
    switch (msr) {
        // Low dword: the current ratio in bits 8-12, the current vid in bits 0-5 and the minimum
        // ratio in bits 24-28. High dword: the maximum ratio in bits 8-12 and the maximum vid in
        // bits 0-5. With control 0x0C20, ratios 6 to 16 and maximum vid 0x2C, the value is
        // 0x102C_06000C20.
        case kPerfStatus: {
            std::uint64_t ratio = (row.control >> 8) & 0x1F;
            std::uint64_t lower = (ratio << 8) | (row.control & 0x3F) |
                                  (static_cast<std::uint64_t>(range.minRatio & 0x1F) << 24);
            std::uint64_t upper =
                (static_cast<std::uint64_t>(range.maxRatio & 0x1F) << 8) | (range.maxVid & 0x3F);
            *value = (upper << 32) | lower;
            return ERROR_SUCCESS;
        }
        case kPerfControl:
            *value = row.control;
            return ERROR_SUCCESS;
        case kClockModulation:
            *value = row.modulation;
            return ERROR_SUCCESS;
        case kMinVidStatus:
            *value = range.minVid & 0x3F;
            return ERROR_SUCCESS;
        default:
            return ERROR_INVALID_PARAMETER;
    }
}

// Only the ratio of a control value is checked against the range; the vid and all other bits are
// stored as given.
DWORD WriteMsr(unsigned core, DWORD msr, std::uint64_t value) {
    Machine* machine = HardwareMachine();
    if (!machine)
        return ERROR_NOT_READY;
    if (core >= ProcessorCores())
        return ERROR_INVALID_PARAMETER;
    auto& db = machine->Db();
    switch (msr) {
        case kPerfControl: {
            Range range = ReadRange(*machine);
            unsigned ratio = static_cast<unsigned>((value >> 8) & 0x1F);
            if (ratio < range.minRatio || ratio > range.maxRatio)
                return ERROR_INVALID_PARAMETER;
            return WriteCoreColumn(db, core, "control", value) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
        }
        case kClockModulation:
            // Only the enable bit and the duty exist; the reserved bits must be zero.
            if ((value & ~std::uint64_t{0x1E}) != 0)
                return ERROR_INVALID_PARAMETER;
            return WriteCoreColumn(db, core, "modulation", value) ? ERROR_SUCCESS
                                                                  : ERROR_WRITE_FAULT;
        default:
            return ERROR_INVALID_PARAMETER;
    }
}

}  // namespace hardware

BOOL GetProcessAffinityMask(HANDLE process, PDWORD_PTR processAffinityMask,
                            PDWORD_PTR systemAffinityMask) {
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!processAffinityMask || !systemAffinityMask) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *processAffinityMask = *systemAffinityMask = hardware::ProcessMask();
    return TRUE;
}

// Returns the previous effective mask, which is the process mask when the thread never set one. A
// zero mask or any bit outside the present cores is refused.
DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR affinityMask) {
    if (thread != GetCurrentThread()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    DWORD_PTR process = hardware::ProcessMask();
    if (affinityMask == 0 || (affinityMask & ~process) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD_PTR previous = hardware::CurrentThreadAffinity();
    // Stored per thread, so the cores of other threads are not affected.
    hardware::t_affinity = affinityMask;
    return previous;
}

namespace notebook {

// Fails as a whole if any present core lacks a row.
std::optional<ProcessorState> ReadProcessor() {
    Machine* machine = hardware::HardwareMachine();
    if (!machine)
        return std::nullopt;
    auto range = hardware::ReadRange(*machine);
    ProcessorState state{range.minRatio, range.maxRatio, range.minVid, range.maxVid, {}};
    for (unsigned core = 0; core < hardware::ProcessorCores(); ++core) {
        hardware::CoreRow row;
        if (!hardware::ReadCore(machine->Db(), core, &row))
            return std::nullopt;
        // A duty of 8 means the core is not modulated. A modulated core reports its eighths from 0
        // to 7.
        bool modulated = (row.modulation & 0x10) != 0;
        state.cores.push_back({core, static_cast<unsigned>((row.control >> 8) & 0x1F),
                               static_cast<unsigned>(row.control & 0x3F),
                               modulated ? static_cast<unsigned>((row.modulation >> 1) & 7) : 8u});
    }
    return state;
}

// Fields that are not given keep their current values. Every check runs before anything is
// written. The settings and the core controls then go into one transaction that commits only at
// the end.
bool ChangeProcessor(const ProcessorChange& change, std::string* why) {
    auto fail = [&](std::string text) {
        if (why)
            *why = std::move(text);
        return false;
    };
    Machine* machine = hardware::HardwareMachine();
    if (!machine)
        return fail("no machine");
    auto range = hardware::ReadRange(*machine);
    unsigned minRatio = change.minRatio.value_or(range.minRatio);
    unsigned maxRatio = change.maxRatio.value_or(range.maxRatio);
    unsigned minVid = change.minVid.value_or(range.minVid);
    unsigned maxVid = change.maxVid.value_or(range.maxVid);
    if (change.cores && (*change.cores < 1 || *change.cores > hardware::kMaxCores))
        return fail("a processor has 1 to 32 cores");
    if (minRatio < 1 || maxRatio > 31 || minRatio > maxRatio)
        return fail("the ratios are 1 to 31, the lowest not above the highest");
    if (minVid > 63 || maxVid > 63)
        return fail("voltage ids are 0 to 63");
    if (change.ratio && (*change.ratio < minRatio || *change.ratio > maxRatio))
        return fail("the ratio lies outside " + std::to_string(minRatio) + " to " +
                    std::to_string(maxRatio));
    auto& db = machine->Db();
    Transaction tx(db);
    bool stored = (!change.cores ||
                   machine->SetSetting(hardware::kCoresSetting, std::to_wstring(*change.cores))) &&
                  machine->SetSetting(hardware::kMinRatioSetting, std::to_wstring(minRatio)) &&
                  machine->SetSetting(hardware::kMaxRatioSetting, std::to_wstring(maxRatio)) &&
                  machine->SetSetting(hardware::kMinVidSetting, std::to_wstring(minVid)) &&
                  machine->SetSetting(hardware::kMaxVidSetting, std::to_wstring(maxVid));
    if (!stored)
        return fail(db.LastError());
    // A core left outside a narrowed range runs at its nearest end of it.
    std::optional<unsigned> ratio = change.ratio;
    // Every row is read into a vector before any update, so the select has finished stepping
    // before the writes begin. This covers all stored cores, including those above the current
    // count.
    auto st = db.Prepare("SELECT core, control FROM cpu_cores");
    std::vector<std::pair<unsigned, std::uint64_t>> cores;
    while (st.Step())
        cores.emplace_back(static_cast<unsigned>(st.Int(0)), static_cast<std::uint64_t>(st.Int(1)));
    for (auto [core, control] : cores) {
        unsigned current = static_cast<unsigned>((control >> 8) & 0x1F);
        // With an explicit ratio, every core takes it. Otherwise a core moves only when clamping
        // changes it: with range 8 to 16, a core at 20 moves to 16 and a core at 10 stays.
        unsigned next = ratio.value_or(std::clamp(current, minRatio, maxRatio));
        if (next == current && !ratio)
            continue;
        // The vid is interpolated linearly between the ends of the range. With ratios 8 to 16,
        // vids 20 to 36 and next 12, it is 20 + 16 * 4 / 8 = 28. Equal ratios take minVid, which
        // avoids a division by zero.
        unsigned vid =
            maxRatio == minRatio
                ? minVid
                : static_cast<unsigned>(static_cast<int>(minVid) +
                                        (static_cast<int>(maxVid) - static_cast<int>(minVid)) *
                                            static_cast<int>(next - minRatio) /
                                            static_cast<int>(maxRatio - minRatio));
        // Keeps the control bits outside the ratio and vid fields (mask 0x1F3F) and replaces only
        // those two fields.
        std::uint64_t updated =
            (control & ~std::uint64_t{0x1F3F}) | hardware::ControlFor(next, vid);
        if (!hardware::WriteCoreColumn(db, core, "control", updated))
            return fail(db.LastError());
    }
    if (!tx.Commit())
        return fail(db.LastError());
    return true;
}

}  // namespace notebook

}  // namespace platform
