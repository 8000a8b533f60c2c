// Device information lists over the device tree, and the class installer's state changes.

#include "platform/setupapi.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "device_store.h"
#include "platform/machine.h"
#include "platform/text.h"

namespace platform {

namespace {

using detail::DeviceRow;

// One entry of a list: a device of the tree named by its DevInst, with class-installer parameters
// for that device alone, which SetupDiChangeState prefers over the list's own.
struct Element {
    DWORD devInst = 0;
    std::optional<SP_PROPCHANGE_PARAMS> params;
};

// Every access to classGuid, elements or params holds mutex. classGuid, when set, limits which
// devices SetupDiOpenDeviceInfoW adds, and elements keep the order they were added in, which is
// the order SetupDiEnumDeviceInfo indexes.
struct DeviceInfoList {
    std::mutex mutex;
    std::optional<GUID> classGuid;
    std::vector<Element> elements;
    std::optional<SP_PROPCHANGE_PARAMS> params;  // the list's own, for elements without any
};

// The process's lists. A handle is a number of this table, never reused, so a destroyed list's
// handle cannot reach a newer one.
class ListTable {
  public:
    // Hands out the next number shifted left four bits, so every handle it issues has its low four
    // bits clear: the first list gets 0x5D01 << 4 = 0x5D010, the next 0x5D020.
    HDEVINFO Insert(std::shared_ptr<DeviceInfoList> list) {
        std::lock_guard lock(m_mutex);
        std::uintptr_t number = m_next++;
        m_lists.emplace(number, std::move(list));
        return reinterpret_cast<HDEVINFO>(number << 4);
    }
    // Reverses Insert's shift; a handle with any low bit set, such as 0x5D013, is rejected even
    // though shifting it would name list 0x5D01.
    std::shared_ptr<DeviceInfoList> Find(HDEVINFO handle) {
        std::lock_guard lock(m_mutex);
        auto it = m_lists.find(reinterpret_cast<std::uintptr_t>(handle) >> 4);
        if (it == m_lists.end() || (reinterpret_cast<std::uintptr_t>(handle) & 0xF) != 0)
            return nullptr;
        return it->second;
    }
    // Erases only the table's reference; a caller that has already found the list keeps it alive
    // through its shared_ptr until it returns.
    bool Remove(HDEVINFO handle) {
        std::lock_guard lock(m_mutex);
        if ((reinterpret_cast<std::uintptr_t>(handle) & 0xF) != 0)
            return false;
        return m_lists.erase(reinterpret_cast<std::uintptr_t>(handle) >> 4) != 0;
    }

  private:
    std::mutex m_mutex;
    std::uintptr_t m_next = 0x5D01;
    std::map<std::uintptr_t, std::shared_ptr<DeviceInfoList>> m_lists;
};

// Allocated on first use and never deleted, so the table stays usable while other static objects
// are being destroyed.
ListTable& Lists() {
    static ListTable* table = new ListTable;
    return *table;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

GUID ClassOf(const DeviceRow& device) {
    GUID guid{};
    // A stored class that does not read as a GUID is no class.
    if (!device.classGuid.empty() && !GuidFromString(device.classGuid, &guid))
        guid = GUID{};
    return guid;
}

// Reserved holds the element's index plus one, so element 0 is reported with Reserved 1.
void FillDevice(PSP_DEVINFO_DATA device, const DeviceRow& row, std::size_t index) {
    device->ClassGuid = ClassOf(row);
    device->DevInst = row.devInst;
    device->Reserved = index + 1;
}

// The list and the element a caller names. The element is found by its DevInst, which the
// caller's record carries; its index in Reserved is only a hint.
struct Target {
    std::shared_ptr<DeviceInfoList> list;
    Element* element = nullptr;
};

// On success *list holds a reference that keeps the list alive even if another thread destroys its
// handle meanwhile; on failure the last error is ERROR_INVALID_HANDLE.
bool FindList(HDEVINFO handle, std::shared_ptr<DeviceInfoList>* list) {
    *list = Lists().Find(handle);
    if (!*list) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

// Locks nothing: the caller holds the list's mutex.
Element* FindElement(DeviceInfoList& list, PSP_DEVINFO_DATA device) {
    if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(device ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Matches on DevInst alone and returns the first hit; a DevInst that is no element of this
    // list fails with ERROR_INVALID_PARAMETER even when the device exists in the tree.
    for (auto& element : list.elements) {
        if (element.devInst == device->DevInst)
            return &element;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// The tree's row of an element; ERROR_NO_SUCH_DEVINST when it has gone.
std::optional<DeviceRow> RowOfElement(const Element& element) {
    // Without the device database this returns none without setting a last error itself.
    Database* db = detail::DeviceDatabase();
    if (!db)
        return std::nullopt;
    auto row = detail::DeviceById(*db, element.devInst);
    if (!row)
        SetLastError(ERROR_NO_SUCH_DEVINST);
    return row;
}

// The tree's row of the element a caller names in a list; none with the last error set.
std::optional<DeviceRow> RowOfElement(HDEVINFO handle, PSP_DEVINFO_DATA device) {
    std::shared_ptr<DeviceInfoList> list;
    if (!FindList(handle, &list))
        return std::nullopt;
    // The element pointer points into a vector that SetupDiOpenDeviceInfoW may grow, so it is used
    // only while the lock is held, through the database query.
    std::lock_guard lock(list->mutex);
    Element* element = FindElement(*list, device);
    if (!element)
        return std::nullopt;
    return RowOfElement(*element);
}

// A list without a class accepts every device; otherwise the classes must be equal, and a device
// whose stored class is unreadable counts as the zero GUID.
bool ClassMatches(const DeviceInfoList& list, const DeviceRow& row) {
    return !list.classGuid || ClassOf(row) == *list.classGuid;
}

}  // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND /*parent*/,
                              DWORD flags) {
    const bool allClasses = (flags & DIGCF_ALLCLASSES) != 0;
    // Any enumerator fails, and without DIGCF_ALLCLASSES a class GUID is required.
    if (enumerator != nullptr || (!classGuid && !allClasses)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    Database* db = detail::DeviceDatabase();
    if (!db)
        return INVALID_HANDLE_VALUE;
    auto list = std::make_shared<DeviceInfoList>();
    const bool present = (flags & DIGCF_PRESENT) != 0;
    // With DIGCF_DEVICEINTERFACE the GUID names an interface class: the list gets the devices
    // exposing such interfaces and keeps no class, so SetupDiOpenDeviceInfoW on it later accepts
    // any device.
    if (flags & DIGCF_DEVICEINTERFACE) {
        std::wstring interfaceClass = allClasses ? L"" : GuidToString(*classGuid);
        DWORD last = 0;
        // Interfaces of one device are merged only when they come one after another: devices 7, 7,
        // 9 give elements 7 and 9, but 7, 9, 7 gives three elements.
        for (const auto& in : detail::Interfaces(*db, 0, interfaceClass)) {
            if (in.devInst == last)
                continue;
            auto row = detail::DeviceById(*db, in.devInst);
            if (row && (!present || row->present))
                list->elements.push_back({row->devInst, std::nullopt});
            last = in.devInst;
        }
    } else {
        // The kept class both filters this scan and later restricts SetupDiOpenDeviceInfoW.
        if (!allClasses)
            list->classGuid = *classGuid;
        for (const auto& row : detail::AllDevices(*db)) {
            if ((!present || row.present) && ClassMatches(*list, row))
                list->elements.push_back({row.devInst, std::nullopt});
        }
    }
    // The list is filled completely before it is published, so no other thread sees it half-built.
    return Lists().Insert(std::move(list));
}

HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND /*parent*/) {
    auto list = std::make_shared<DeviceInfoList>();
    if (classGuid)
        list->classGuid = *classGuid;
    return Lists().Insert(std::move(list));
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list) {
    return Lists().Remove(list) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, PSP_DEVINFO_DATA device) {
    std::shared_ptr<DeviceInfoList> list;
    if (!FindList(handle, &list))
        return FALSE;
    if (!device)
        return Fail(ERROR_INVALID_PARAMETER);
    if (device->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    std::lock_guard lock(list->mutex);
    if (index >= list->elements.size())
        return Fail(ERROR_NO_MORE_ITEMS);
    // An element whose device has left the tree fails with ERROR_NO_SUCH_DEVINST instead of being
    // skipped; callers must tell that from ERROR_NO_MORE_ITEMS.
    auto row = RowOfElement(list->elements[index]);
    if (!row)
        return FALSE;
    FillDevice(device, *row, index);
    return TRUE;
}

BOOL SetupDiOpenDeviceInfoW(HDEVINFO handle, LPCWSTR instanceId, HWND /*parent*/,
                            DWORD /*openFlags*/, PSP_DEVINFO_DATA device) {
    std::shared_ptr<DeviceInfoList> list;
    if (!FindList(handle, &list))
        return FALSE;
    if (!instanceId)
        return Fail(ERROR_INVALID_PARAMETER);
    if (device && device->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    Database* db = detail::DeviceDatabase();
    if (!db)
        return FALSE;
    // The device is looked up before the list is locked; the lock then covers the class check and
    // the insertion.
    auto row = detail::DeviceByInstanceId(*db, instanceId);
    if (!row)
        return Fail(ERROR_NO_SUCH_DEVINST);
    std::lock_guard lock(list->mutex);
    if (!ClassMatches(*list, *row))
        return Fail(ERROR_CLASS_MISMATCH);
    // Opening a device already in the list returns its existing element; a new one is appended at
    // the end, so existing indexes stay valid.
    auto it = std::find_if(list->elements.begin(), list->elements.end(),
                           [&](const Element& element) { return element.devInst == row->devInst; });
    if (it == list->elements.end())
        it = list->elements.insert(it, {row->devInst, std::nullopt});
    // The record is optional; the element is added even when it is null.
    if (device)
        FillDevice(device, *row, static_cast<std::size_t>(it - list->elements.begin()));
    return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO handle, PSP_DEVINFO_DATA device, LPWSTR buffer,
                                 DWORD size, LPDWORD requiredSize) {
    auto row = RowOfElement(handle, device);
    if (!row)
        return FALSE;
    // Counts characters including the NUL: a 12-character instance ID needs 13. The required size
    // is reported even when the buffer is too small, so a query with a null buffer learns it.
    const auto needed = static_cast<DWORD>(row->instanceId.size() + 1);
    if (requiredSize)
        *requiredSize = needed;
    if (!buffer || size < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::wmemcpy(buffer, row->instanceId.c_str(), needed);
    return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO handle, PSP_DEVINFO_DATA device, DWORD property,
                                       LPDWORD regType, PBYTE buffer, DWORD bufferSize,
                                       LPDWORD requiredSize) {
    auto row = RowOfElement(handle, device);
    if (!row)
        return FALSE;
    // known separates an unsupported property code (ERROR_INVALID_PARAMETER) from a supported one
    // the device has no value for (ERROR_INVALID_DATA).
    bool known = false;
    auto text = detail::DeviceProperty(*row, property, &known);
    if (!known)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!text)
        return Fail(ERROR_INVALID_DATA);
    // Windows bytes: UTF-16 units with the NUL.
    const DWORD needed = WideBytes(ToUtf16(*text).size() + 1);
    // Unlike the instance-ID call, sizes here are in bytes; the type and required size are written
    // before the buffer check, so a null-buffer query gets both.
    if (requiredSize)
        *requiredSize = needed;
    if (regType)
        *regType = REG_SZ;
    if (!buffer || bufferSize < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::wmemcpy(reinterpret_cast<wchar_t*>(buffer), text->c_str(), text->size() + 1);
    return TRUE;
}

BOOL SetupDiGetDeviceInfoListDetailW(HDEVINFO handle, PSP_DEVINFO_LIST_DETAIL_DATA_W detail) {
    std::shared_ptr<DeviceInfoList> list;
    if (!FindList(handle, &list))
        return FALSE;
    if (!detail)
        return Fail(ERROR_INVALID_PARAMETER);
    if (detail->cbSize != sizeof(SP_DEVINFO_LIST_DETAIL_DATA_W))
        return Fail(ERROR_INVALID_USER_BUFFER);
    std::lock_guard lock(list->mutex);
    // A list without a class reports GUID_NULL; the remote-machine fields are always cleared.
    detail->ClassGuid = list->classGuid.value_or(GUID_NULL);
    detail->RemoteMachineHandle = nullptr;
    detail->RemoteMachineName[0] = L'\0';
    return TRUE;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA device,
                                 const GUID* interfaceClass, DWORD index,
                                 PSP_DEVICE_INTERFACE_DATA interfaceData) {
    std::shared_ptr<DeviceInfoList> list;
    if (!FindList(handle, &list))
        return FALSE;
    if (!interfaceClass || !interfaceData)
        return Fail(ERROR_INVALID_PARAMETER);
    if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    Database* db = detail::DeviceDatabase();
    if (!db)
        return FALSE;
    std::lock_guard lock(list->mutex);
    std::vector<DWORD> devices;
    // With a device only that element's interfaces are searched; without one, every element's in
    // list order.
    if (device) {
        Element* element = FindElement(*list, device);
        if (!element)
            return FALSE;
        devices.push_back(element->devInst);
    } else {
        for (const auto& element : list->elements)
            devices.push_back(element.devInst);
    }
    const std::wstring className = GuidToString(*interfaceClass);
    // index counts matching interfaces across the searched devices in turn: if the first element
    // has two interfaces of the class and the second one, indexes 0 and 1 give the first's, 2 the
    // second's, and 3 fails with ERROR_NO_MORE_ITEMS.
    DWORD seen = 0;
    for (DWORD devInst : devices) {
        for (const auto& in : detail::Interfaces(*db, devInst, className)) {
            if (seen++ != index)
                continue;
            interfaceData->InterfaceClassGuid = *interfaceClass;
            interfaceData->Flags = SPINT_ACTIVE;
            // Reserved carries the interface's row id, which SetupDiGetDeviceInterfaceDetailW
            // reads back to find the interface.
            interfaceData->Reserved = static_cast<ULONG_PTR>(in.id);
            return TRUE;
        }
    }
    return Fail(ERROR_NO_MORE_ITEMS);
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                      LPDWORD requiredSize, PSP_DEVINFO_DATA device) {
    std::shared_ptr<DeviceInfoList> list;
    if (!FindList(handle, &list))
        return FALSE;
    if (!interfaceData || interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Fail(interfaceData ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_PARAMETER);
    if (detail && detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (device && device->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    Database* db = detail::DeviceDatabase();
    if (!db)
        return FALSE;
    // The interface is found by the id in Reserved and its device in the tree, not through the
    // list's elements.
    auto in = detail::InterfaceById(*db, static_cast<std::int64_t>(interfaceData->Reserved));
    auto row = in ? detail::DeviceById(*db, in->devInst) : std::nullopt;
    if (!in || !row)
        return Fail(ERROR_NO_SUCH_DEVINST);
    // Bytes up to DevicePath plus the path and its NUL: a 40-character path needs that offset plus
    // 41 * sizeof(wchar_t).
    const auto needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                           (in->path.size() + 1) * sizeof(wchar_t));
    if (requiredSize)
        *requiredSize = needed;
    if (!detail || detailSize < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::wmemcpy(detail->DevicePath, in->path.c_str(), in->path.size() + 1);
    if (device) {
        std::lock_guard lock(list->mutex);
        auto it =
            std::find_if(list->elements.begin(), list->elements.end(),
                         [&](const Element& element) { return element.devInst == row->devInst; });
        FillDevice(device, *row, static_cast<std::size_t>(it - list->elements.begin()));
    }
    return TRUE;
}

HKEY SetupDiOpenClassRegKeyExW(const GUID* classGuid, REGSAM access, DWORD flags,
                               LPCWSTR machineName, void* /*reserved*/) {
    // Every failure returns INVALID_HANDLE_VALUE cast to HKEY, not null, with the reason in the
    // last error.
    HKEY const failed = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
    // A null or empty machine name counts as the local machine; any other name fails.
    if (machineName && *machineName) {
        SetLastError(ERROR_INVALID_COMPUTERNAME);
        return failed;
    }
    if (!classGuid || (flags != DIOCR_INSTALLER && flags != DIOCR_INTERFACE)) {
        SetLastError(classGuid ? ERROR_INVALID_FLAGS : ERROR_INVALID_PARAMETER);
        return failed;
    }
    if (!detail::DeviceDatabase())
        return failed;
    // Both keys lie under HKEY_LOCAL_MACHINE and are named by the class's GUID string: the
    // installer key under Control\Class, the interface key under Control\DeviceClasses.
    std::wstring key = flags == DIOCR_INSTALLER
                           ? L"SYSTEM\\CurrentControlSet\\Control\\Class\\"
                           : L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\";
    key += GuidToString(*classGuid);
    HKEY result = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, access, &result);
    if (status != ERROR_SUCCESS) {
        // A class without a key fails as ERROR_INVALID_CLASS; other registry errors pass through
        // unchanged.
        SetLastError(status == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND)
                         ? ERROR_INVALID_CLASS
                         : static_cast<DWORD>(status));
        return failed;
    }
    return result;
}

namespace {

// A machine setting names scopes whose parameters the installer refuses, so that tests can make
// the one call fail that no real notebook makes fail: "device_refused_scopes" = "configspecific".
bool ScopeRefused(DWORD scope) {
    Machine* machine = Machine::Current();
    if (!machine)
        return false;
    // Upcasing makes the test case-insensitive, and it is a substring test:
    // "configspecific,global" refuses both scopes.
    std::wstring refused = Upcase(machine->Setting("device_refused_scopes"));
    const wchar_t* name = scope == DICS_FLAG_GLOBAL ? L"GLOBAL" : L"CONFIGSPECIFIC";
    return refused.find(name) != std::wstring::npos;
}

}  // namespace

BOOL SetupDiSetClassInstallParamsW(HDEVINFO handle, PSP_DEVINFO_DATA device,
                                   PSP_CLASSINSTALL_HEADER params, DWORD paramsSize) {
    std::shared_ptr<DeviceInfoList> list;
    if (!FindList(handle, &list))
        return FALSE;
    // A null params leaves change empty, which clears previously stored parameters below.
    std::optional<SP_PROPCHANGE_PARAMS> change;
    if (params) {
        if (params->cbSize != sizeof(SP_CLASSINSTALL_HEADER))
            return Fail(ERROR_INVALID_USER_BUFFER);
        // paramsSize must be the whole SP_PROPCHANGE_PARAMS, so the copy below reads only bytes
        // the caller declared.
        if (params->InstallFunction != DIF_PROPERTYCHANGE ||
            paramsSize != sizeof(SP_PROPCHANGE_PARAMS)) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        change = *reinterpret_cast<const SP_PROPCHANGE_PARAMS*>(params);
        // StateChange must lie from DICS_ENABLE to DICS_PROPCHANGE, and the scope must be global
        // or config-specific and not refused by the machine setting.
        if (change->StateChange < DICS_ENABLE || change->StateChange > DICS_PROPCHANGE)
            return Fail(ERROR_INVALID_PARAMETER);
        if (change->Scope != DICS_FLAG_GLOBAL && change->Scope != DICS_FLAG_CONFIGSPECIFIC)
            return Fail(ERROR_INVALID_FLAGS);
        if (ScopeRefused(change->Scope))
            return Fail(ERROR_INVALID_FLAGS);
    }
    std::lock_guard lock(list->mutex);
    // Without a device the parameters become the list's defaults; with one they belong to that
    // element alone.
    if (!device) {
        list->params = change;
        return TRUE;
    }
    Element* element = FindElement(*list, device);
    if (!element)
        return FALSE;
    element->params = change;
    return TRUE;
}

BOOL SetupDiChangeState(HDEVINFO handle, PSP_DEVINFO_DATA device) {
    std::shared_ptr<DeviceInfoList> list;
    if (!FindList(handle, &list))
        return FALSE;
    DWORD devInst = 0;
    std::optional<SP_PROPCHANGE_PARAMS> params;
    {
        std::lock_guard lock(list->mutex);
        Element* element = FindElement(*list, device);
        if (!element)
            return FALSE;
        devInst = element->devInst;
        // The element's own parameters win over the list's; they are copied under the lock, which
        // is released before the database change so other calls on the list are not held up by it.
        params = element->params ? element->params : list->params;
    }
    if (!params)
        return Fail(ERROR_NO_CLASSINSTALL_PARAMS);
    Database* db = detail::DeviceDatabase();
    if (!db)
        return FALSE;
    // Only StateChange and Scope are passed on; the store's error code becomes the last error.
    DWORD status = detail::ChangeDeviceState(*db, devInst, params->StateChange, params->Scope);
    return status == ERROR_SUCCESS ? TRUE : Fail(status);
}

BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO list, PSP_DEVINFO_DATA device) {
    // Only DIF_PROPERTYCHANGE is handled, by SetupDiChangeState; every other function fails with
    // ERROR_DI_DO_DEFAULT.
    if (function != DIF_PROPERTYCHANGE)
        return Fail(ERROR_DI_DO_DEFAULT);
    return SetupDiChangeState(list, device);
}

}  // namespace platform
