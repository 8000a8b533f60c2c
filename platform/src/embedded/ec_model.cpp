// The embedded controller: its items and write log in machine.db, and its firmware methods.
//
// The firmware knows five methods, named by four ASCII characters: "GRDI" reads an item, "GWRI"
// writes one, "GDBG" runs its self-test, "_STA" reports its status and "EBTR" answers the battery
// rows. A write of a radio item moves the radio's devices on or off the bus in the same
// transaction, so that no process sees the radio on and its adapter missing.

#include "ec_model.h"

#include <algorithm>
#include <cstdio>

#include "device_presets.h"
#include "machine_once.h"
#include "platform/database.h"
#include "platform/embedded_controller.h"
#include "platform/machine.h"
#include "platform/power_status.h"

namespace platform::embedded {

namespace {

using namespace notebook;

// A controller item's fixed description: its id, the name EcItemByName matches, its factory state
// and the largest value a write may set.
struct ItemSpec {
    DWORD id;
    const wchar_t* name;
    bool fitted;  // as the notebook leaves the factory
    // The factory value, used whenever machine.db has no row for the item.
    DWORD value;
    // Writes above it fail; a maximum above 1 makes DescribeEmbeddedController show a level
    // instead of on or off.
    DWORD maximum;
    bool radio;  // powers devices of the device tree
};

// The factory notebook: full backlight, every radio on, no Bluetooth radio.
constexpr ItemSpec kItems[] = {
    {kEcBacklight, L"backlight", true, kEcBacklightMax, kEcBacklightMax, false},
    {kEcWireless, L"wireless", true, 1, 1, true},
    {kEcWired, L"wired", true, 1, 1, true},
    {kEcModem, L"3g", true, 1, 1, true},
    {kEcBluetooth, L"bluetooth", false, 0, 1, false},
};

// Linear search over kItems; null for an id that is no item.
const ItemSpec* SpecOf(DWORD id) {
    auto it = std::find_if(std::begin(kItems), std::end(kItems),
                           [id](const ItemSpec& def) { return def.id == id; });
    return it == std::end(kItems) ? nullptr : &*it;
}

// The method names as the request carries them, packed little-endian.
constexpr DWORD Method(const char (&name)[5]) {
    // The first character lands in the lowest byte: "GRDI" gives 0x49445247, with 'G' (0x47) in
    // bits 0 to 7 and 'I' (0x49) in bits 24 to 31.
    return static_cast<DWORD>(static_cast<BYTE>(name[0])) |
           static_cast<DWORD>(static_cast<BYTE>(name[1])) << 8 |
           static_cast<DWORD>(static_cast<BYTE>(name[2])) << 16 |
           static_cast<DWORD>(static_cast<BYTE>(name[3])) << 24;
}
constexpr DWORD kRead = Method("GRDI");
constexpr DWORD kWrite = Method("GWRI");
constexpr DWORD kSelfTest = Method("GDBG");
constexpr DWORD kStatus = Method("_STA");
constexpr DWORD kBatteryRowsMethod = Method("EBTR");

// The self-test passes; the status is an ACPI device's: present, enabled, shown, functioning.
constexpr DWORD kSelfTestPassed = 1;
constexpr DWORD kStatusWorking = 0x0F;

// An entry's position here is both its bit in EcBatteryRows's selector and the index of the word
// it reports: entry 0 is selector bit 0 and the voltage.
const BatteryExtensionField kFields[] = {
    {L"EcWord0", 0, 4, 447, 2, 3, L"voltage, mV"},
    {L"EcWord1", 4, 4, 448, 0, 1, L"current, mA"},
    {L"EcWord2", 8, 4, 449, 4, 5, L"temperature, tenths of a kelvin"},
    {L"EcWord3", 12, 4, 0, 6, 7, L"charge, percent"},
};

// Status byte of row 8.
constexpr DWORD kRowDischarging = 1;
// Bits of one status value: charging on mains gives 2 | 4 = 6, a discharging battery below 5
// percent 1 | 8 = 9.
constexpr DWORD kRowCharging = 2;
constexpr DWORD kRowMains = 4;
constexpr DWORD kRowCritical = 8;

// Little-endian: bytes 5C 2B 00 00 read as 0x2B5C. The caller must ensure four bytes from offset.
DWORD U32(std::span<const BYTE> in, std::size_t offset) {
    DWORD value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<DWORD>(in[offset + i]) << (8 * i);
    return value;
}
void PutU32(std::span<BYTE> out, std::size_t offset, DWORD value) {
    for (int i = 0; i < 4; ++i)
        out[offset + i] = static_cast<BYTE>(value >> (8 * i));
}

// A missing row means the item keeps its factory state from the spec; only a failed query gives
// none, told apart from an empty result by Ok() once Step() returns false.
std::optional<EcItemState> LoadItem(Database& db, const ItemSpec& def) {
    auto st = db.Prepare("SELECT fitted, value FROM ec_items WHERE item = ?");
    st.Bind(1, def.id);
    EcItemState state{def.id, def.name, def.fitted, def.value, def.maximum};
    if (st.Step()) {
        state.fitted = st.Int(0) != 0;
        state.value = static_cast<DWORD>(st.Int(1));
    } else if (!st.Ok()) {
        return std::nullopt;
    }
    return state;
}

// For a radio item the devices are set present exactly when the item is fitted and non-zero, on
// the same database, so a caller's transaction covers row and devices together.
bool StoreItem(Database& db, const EcItemState& state) {
    auto st = db.Prepare(
        "INSERT INTO ec_items (item, fitted, value) VALUES (?, ?, ?) "
        "ON CONFLICT (item) DO UPDATE SET fitted = excluded.fitted, value = excluded.value");
    st.Bind(1, state.id).Bind(2, state.fitted ? 1 : 0).Bind(3, state.value);
    if (!st.Run())
        return false;
    // state.id must name an item of kItems.
    const ItemSpec* def = SpecOf(state.id);
    return !def->radio || detail::PutRadioPresence(db, state.id, state.fitted && state.value != 0);
}

bool LogWrite(Database& db, DWORD item, DWORD value, DWORD answer) {
    auto st = db.Prepare("INSERT INTO ec_writes (item, value, answer) VALUES (?, ?, ?)");
    st.Bind(1, item).Bind(2, value).Bind(3, answer);
    if (!st.Run())
        return false;
    // Deletes every entry whose seq is at most the new row's rowid minus kEcWriteLogLimit, so only
    // the newest writes stay.
    auto trim = db.Prepare("DELETE FROM ec_writes WHERE seq <= ?");
    trim.Bind(1, db.LastInsertRowId() - static_cast<std::int64_t>(kEcWriteLogLimit));
    return trim.Run();
}

DWORD ReadItem(Database& db, DWORD id, DWORD* answer) {
    const ItemSpec* def = SpecOf(id);
    if (!def)
        return ERROR_INVALID_PARAMETER;
    auto state = LoadItem(db, *def);
    if (!state)
        return ERROR_NOT_READY;
    *answer = state->fitted ? state->value : kEcNotFitted;
    return ERROR_SUCCESS;
}

DWORD WriteItem(Database& db, DWORD id, DWORD value, DWORD* answer) {
    const ItemSpec* def = SpecOf(id);
    if (!def)
        return ERROR_INVALID_PARAMETER;
    // Reading, storing and logging share this transaction and are committed together.
    Transaction tx(db);
    if (!tx.Begun())
        return ERROR_NOT_READY;
    auto state = LoadItem(db, *def);
    if (!state)
        return ERROR_NOT_READY;
    // A write to an unfitted item changes nothing but is still logged, with kEcNotFitted as its
    // answer.
    if (!state->fitted) {
        *answer = kEcNotFitted;
    } else {
        // A value above the maximum, such as 2 for the wireless item, fails before anything is
        // stored or logged.
        if (value > def->maximum)
            return ERROR_INVALID_PARAMETER;
        state->value = value;
        if (!StoreItem(db, *state))
            return ERROR_NOT_READY;
        *answer = value;
    }
    if (!LogWrite(db, id, value, *answer) || !tx.Commit())
        return ERROR_NOT_READY;
    return ERROR_SUCCESS;
}

}  // namespace

// INSERT OR IGNORE leaves rows already present, so running this again never resets changed items;
// radio presence is not touched here.
bool AddFactoryEcItems(Database& db) {
    for (const auto& def : kItems) {
        auto st =
            db.Prepare("INSERT OR IGNORE INTO ec_items (item, fitted, value) VALUES (?, ?, ?)");
        st.Bind(1, def.id).Bind(2, def.fitted ? 1 : 0).Bind(3, def.value);
        if (!st.Run())
            return false;
    }
    return true;
}

// True for unknown or non-radio items and when the item cannot be read; otherwise the same rule
// StoreItem uses for presence: fitted and non-zero.
bool RadioPowersDevices(Database& db, DWORD item) {
    const ItemSpec* def = SpecOf(item);
    if (!def || !def->radio)
        return true;
    auto state = LoadItem(db, *def);
    return !state || (state->fitted && state->value != 0);
}

DWORD CallMethod(Database& db, std::span<const BYTE> in, std::span<BYTE> out, DWORD* returned) {
    // A request is four little-endian words: the method, then arguments at offsets 4, 8 and 12;
    // bytes beyond 16 are ignored.
    if (in.size() < 16)
        return ERROR_INVALID_PARAMETER;
    const DWORD method = U32(in, 0);
    const DWORD first = U32(in, 4);
    const DWORD second = U32(in, 8);
    const DWORD third = U32(in, 12);
    if (method == kBatteryRowsMethod) {
        // For the battery rows the first argument must equal the row count and the third is the
        // selector; the second is ignored, and each row takes four bytes of the answer.
        if (first != kEcBatteryRows)
            return ERROR_INVALID_PARAMETER;
        if (out.size() < 4 * kEcBatteryRows)
            return ERROR_INSUFFICIENT_BUFFER;
        auto rows = EcBatteryRows(third);
        for (std::size_t i = 0; i < rows.size(); ++i)
            PutU32(out, 4 * i, rows[i]);
        *returned = 4 * kEcBatteryRows;
        return ERROR_SUCCESS;
    }
    DWORD answer = 0;
    DWORD error = ERROR_SUCCESS;
    // Read and write take the item in the first argument and a write its value in the second;
    // self-test and status answer constants without touching the database.
    switch (method) {
        case kRead:
            error = ReadItem(db, first, &answer);
            break;
        case kWrite:
            error = WriteItem(db, first, second, &answer);
            break;
        case kSelfTest:
            answer = kSelfTestPassed;
            break;
        case kStatus:
            answer = kStatusWorking;
            break;
        default:
            return ERROR_INVALID_FUNCTION;
    }
    if (error != ERROR_SUCCESS)
        return error;
    // The buffer is checked only after the method has run, so a write with under four bytes of
    // room is already committed and logged when this fails.
    if (out.size() < 4)
        return ERROR_INSUFFICIENT_BUFFER;
    PutU32(out, 0, answer);
    *returned = 4;
    return ERROR_SUCCESS;
}

}  // namespace platform::embedded

namespace platform::notebook {

namespace {

using embedded::kItems;

// The current machine with the controller's factory items in place.
Machine* EcMachine() {
    static detail::MachineOnce factory(embedded::AddFactoryEcItems);
    return factory.Get();
}

}  // namespace

// A failed read of any item empties the whole result rather than returning part of it.
std::vector<EcItemState> ReadEcItems() {
    std::vector<EcItemState> items;
    Machine* machine = EcMachine();
    if (!machine)
        return items;
    for (const auto& def : kItems) {
        auto state = embedded::LoadItem(machine->Db(), def);
        if (!state)
            return {};
        items.push_back(*state);
    }
    return items;
}

std::optional<EcItemState> ReadEcItem(DWORD id) {
    Machine* machine = EcMachine();
    const auto* def = embedded::SpecOf(id);
    if (!machine || !def)
        return std::nullopt;
    return embedded::LoadItem(machine->Db(), *def);
}

// Exact, case-sensitive match on the names in kItems, such as "3g".
std::optional<DWORD> EcItemByName(const std::wstring& name) {
    for (const auto& def : kItems) {
        if (name == def.name)
            return def.id;
    }
    return std::nullopt;
}

// Unlike a firmware write, this can change whether an item is fitted, works on unfitted items and
// leaves the write log alone; the value is checked before the database is opened.
bool ChangeEcItem(DWORD id, const EcItemChange& change, std::string* why) {
    auto fail = [why](std::string text) {
        if (why)
            *why = std::move(text);
        return false;
    };
    const auto* def = embedded::SpecOf(id);
    if (!def)
        return fail("no such item of the embedded controller");
    if (change.value && *change.value > def->maximum)
        return fail("the value must be 0 to " + std::to_string(def->maximum));
    Machine* machine = EcMachine();
    if (!machine)
        return fail("no machine");
    Database& db = machine->Db();
    Transaction tx(db);
    auto state = tx.Begun() ? embedded::LoadItem(db, *def) : std::nullopt;
    if (!state)
        return fail(db.LastError());
    if (change.fitted)
        state->fitted = *change.fitted;
    if (change.value)
        state->value = *change.value;
    if (!embedded::StoreItem(db, *state) || !tx.Commit())
        return fail(db.LastError());
    return true;
}

std::vector<EcWrite> ReadEcWrites() {
    std::vector<EcWrite> writes;
    Machine* machine = EcMachine();
    if (!machine)
        return writes;
    auto st = machine->Db().Prepare("SELECT item, value, answer FROM ec_writes ORDER BY seq");
    // Oldest write first; a failing Step ends the list early, indistinguishable from its end.
    while (st.Step()) {
        writes.push_back({static_cast<DWORD>(st.Int(0)), static_cast<DWORD>(st.Int(1)),
                          static_cast<DWORD>(st.Int(2))});
    }
    return writes;
}

bool ClearEcWrites(std::string* why) {
    Machine* machine = EcMachine();
    if (!machine) {
        if (why)
            *why = "no machine";
        return false;
    }
    // Clears only the log; item states stay as they are.
    if (!machine->Db().Exec("DELETE FROM ec_writes")) {
        if (why)
            *why = machine->Db().LastError();
        return false;
    }
    return true;
}

std::span<const BatteryExtensionField> BatteryExtensionFields() {
    return embedded::kFields;
}

std::array<DWORD, kEcBatteryRows> EcBatteryRows(DWORD selector) {
    // All rows stay zero when no power source can be read or no battery is present; otherwise only
    // the first present battery is reported.
    std::array<DWORD, kEcBatteryRows> rows{};
    auto source = ReadPowerSource();
    if (!source)
        return rows;
    auto battery = std::find_if(source->batteries.begin(), source->batteries.end(),
                                [](const Battery& b) { return b.present; });
    if (battery == source->batteries.end())
        return rows;
    const DWORD voltage = battery->Voltage();
    // Computed in 64 bits so the product cannot overflow: rate 15000 at voltage 11100 gives 15000
    // * 1000 / 11100 = 1351. Zero when the battery neither charges nor discharges.
    const DWORD current = voltage == 0 || (!battery->charging && !battery->discharging)
                              ? 0
                              : static_cast<DWORD>(std::uint64_t{battery->rate} * 1000 / voltage);
    // Voltage, current and temperature are clamped to 16 bits; the percentage is not.
    const DWORD words[4] = {std::min<DWORD>(voltage, 0xFFFF), std::min<DWORD>(current, 0xFFFF),
                            std::min<DWORD>(battery->temperature, 0xFFFF), battery->Percent()};
    for (std::size_t w = 0; w < std::size(embedded::kFields); ++w) {
        // Bit w of the selector reports field w: voltage 11100 = 0x2B5C puts 0x2B on the field's
        // high row and 0x5C on its low row; unselected fields' rows stay zero.
        if ((selector & (1u << w)) == 0)
            continue;
        rows[embedded::kFields[w].highRow] = (words[w] >> 8) & 0xFF;
        rows[embedded::kFields[w].lowRow] = words[w] & 0xFF;
    }
    DWORD status = 0;
    if (battery->discharging)
        status |= embedded::kRowDischarging;
    if (battery->charging)
        status |= embedded::kRowCharging;
    if (source->acOnline)
        status |= embedded::kRowMains;
    if (battery->Percent() < 5)
        status |= embedded::kRowCritical;
    // Rows 8 to 11 are written whatever the selector; row 10 counts every present battery, not
    // only the reported one.
    rows[8] = status;
    rows[9] = static_cast<DWORD>(battery->slot);
    rows[10] = static_cast<DWORD>(std::count_if(source->batteries.begin(), source->batteries.end(),
                                                [](const Battery& b) { return b.present; }));
    rows[11] = battery->Percent();
    return rows;
}

std::vector<std::wstring> DescribeEmbeddedController() {
    std::vector<std::wstring> lines;
    lines.emplace_back(L"embedded controller");
    for (const auto& item : ReadEcItems()) {
        wchar_t line[160];
        // Names are left-aligned in ten columns; an item whose maximum exceeds 1 shows its level,
        // any other on or off.
        if (!item.fitted)
            std::swprintf(line, 160, L"  %-10ls not fitted", item.name.c_str());
        else if (item.maximum > 1)
            std::swprintf(line, 160, L"  %-10ls level %u of %u", item.name.c_str(), item.value,
                          item.maximum);
        else
            std::swprintf(line, 160, L"  %-10ls %ls", item.name.c_str(),
                          item.value != 0 ? L"on" : L"off");
        lines.emplace_back(line);
    }
    return lines;
}

}  // namespace platform::notebook
