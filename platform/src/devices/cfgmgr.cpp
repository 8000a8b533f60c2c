// The configuration manager's view of the device tree: present nodes only.

#include "platform/cfgmgr.h"

#include <cwchar>

#include "device_store.h"
#include "platform/text.h"

namespace platform {

namespace {

using detail::DeviceRow;

// The present node behind a number, with the reason when there is none; the database it was read
// from into *db when the caller asks for it.
CONFIGRET PresentNode(DEVINST devInst, DeviceRow* row, Database** db = nullptr) {
    // No device database gives CR_FAILURE. A row that is missing and a row that is not present
    // both give CR_NO_SUCH_DEVNODE, so phantom nodes cannot be reached through this helper.
    Database* from = detail::DeviceDatabase();
    if (!from)
        return CR_FAILURE;
    auto found = detail::DeviceById(*from, devInst);
    if (!found || !found->present)
        return CR_NO_SUCH_DEVNODE;
    *row = std::move(*found);
    if (db)
        *db = from;
    return CR_SUCCESS;
}

CONFIGRET Answer(PDEVINST out, const std::optional<DWORD>& node) {
    // A neighbour that does not exist, such as the parent of a node that has none, reports
    // CR_NO_SUCH_DEVNODE.
    if (!node)
        return CR_NO_SUCH_DEVNODE;
    *out = *node;
    return CR_SUCCESS;
}

// One step of the walk over the tree: from a present node to the neighbour `step` finds, if any.
using Step = std::optional<DWORD> (*)(Database& db, const DeviceRow& from);

CONFIGRET Walk(PDEVINST out, DEVINST devInst, Step step) {
    // The output pointer is checked before any lookup is made.
    if (!out)
        return CR_INVALID_POINTER;
    Database* db = nullptr;
    DeviceRow row;
    if (CONFIGRET cr = PresentNode(devInst, &row, &db); cr != CR_SUCCESS)
        return cr;
    return Answer(out, step(*db, row));
}

}  // namespace

CONFIGRET CM_Locate_DevNodeW(PDEVINST devInst, const wchar_t* instanceId, ULONG flags) {
    if (!devInst)
        return CR_INVALID_POINTER;
    // The phantom flag is the only one accepted; it lets a row that is not present be located.
    if (flags & ~CM_LOCATE_DEVNODE_PHANTOM)
        return CR_INVALID_FLAG;
    Database* db = detail::DeviceDatabase();
    if (!db)
        return CR_FAILURE;
    // A null or empty instance ID locates the root device.
    if (!instanceId || !*instanceId)
        return Answer(devInst, detail::RootDevice(*db));
    auto row = detail::DeviceByInstanceId(*db, instanceId);
    if (!row || (!row->present && !(flags & CM_LOCATE_DEVNODE_PHANTOM)))
        return CR_NO_SUCH_DEVNODE;
    *devInst = row->devInst;
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Child(PDEVINST child, DEVINST devInst, ULONG /*flags*/) {
    return Walk(child, devInst, [](Database& db, const DeviceRow& from) {
        return detail::FirstPresentChild(db, from.devInst);
    });
}

CONFIGRET CM_Get_Sibling(PDEVINST sibling, DEVINST devInst, ULONG /*flags*/) {
    return Walk(sibling, devInst, [](Database& db, const DeviceRow& from) {
        return detail::NextPresentSibling(db, from.devInst);
    });
}

CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG /*flags*/) {
    return Walk(parent, devInst,
                [](Database& /*db*/, const DeviceRow& from) { return from.parent; });
}

CONFIGRET CM_Get_DevNode_Registry_PropertyW(DEVINST devInst, ULONG property, PULONG regType,
                                            void* buffer, PULONG length, ULONG flags) {
    if (!length)
        return CR_INVALID_POINTER;
    if (flags != 0)
        return CR_INVALID_FLAG;
    // Property numbers start at 1 but are passed to DeviceProperty starting at 0, so 0 is rejected
    // here.
    if (property == 0)
        return CR_INVALID_PROPERTY;
    DeviceRow row;
    if (CONFIGRET cr = PresentNode(devInst, &row); cr != CR_SUCCESS)
        return cr;
    bool known = false;
    auto text = detail::DeviceProperty(row, property - 1, &known);
    // A property number that DeviceProperty does not know gives CR_INVALID_PROPERTY; a known one
    // with no value gives CR_NO_SUCH_VALUE.
    if (!known)
        return CR_INVALID_PROPERTY;
    if (!text)
        return CR_NO_SUCH_VALUE;
    // The needed size counts UTF-16 units plus the terminator, converted to bytes by WideBytes.
    const ULONG needed = WideBytes(ToUtf16(*text).size() + 1);
    // With no buffer the capacity counts as 0, so the call returns CR_BUFFER_SMALL and serves as a
    // size query. From here on *length is overwritten with the needed size whatever the outcome.
    const ULONG capacity = buffer ? *length : 0;
    *length = needed;
    if (regType)
        *regType = 1;  // REG_SZ
    if (capacity < needed)
        return CR_BUFFER_SMALL;
    std::wmemcpy(static_cast<wchar_t*>(buffer), text->c_str(), text->size() + 1);
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_ID_Size(PULONG length, DEVINST devInst, ULONG /*flags*/) {
    if (!length)
        return CR_INVALID_POINTER;
    DeviceRow row;
    // Only present nodes are measured, and the length counts characters without the terminating
    // NUL.
    if (CONFIGRET cr = PresentNode(devInst, &row); cr != CR_SUCCESS)
        return cr;
    *length = static_cast<ULONG>(row.instanceId.size());
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_IDW(DEVINST devInst, wchar_t* buffer, ULONG bufferLength, ULONG /*flags*/) {
    if (!buffer)
        return CR_INVALID_POINTER;
    DeviceRow row;
    if (CONFIGRET cr = PresentNode(devInst, &row); cr != CR_SUCCESS)
        return cr;
    const std::wstring& id = row.instanceId;
    // A buffer that is too small is filled completely with the start of the ID, with no
    // terminator, and CR_BUFFER_SMALL is returned.
    if (id.size() > bufferLength) {
        std::wmemcpy(buffer, id.c_str(), bufferLength);
        return CR_BUFFER_SMALL;
    }
    std::wmemcpy(buffer, id.c_str(), id.size());
    // An ID that exactly fills the buffer succeeds without a terminator.
    if (id.size() < bufferLength)
        buffer[id.size()] = L'\0';
    return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST devInst, ULONG /*flags*/) {
    if (!status || !problem)
        return CR_INVALID_POINTER;
    DeviceRow row;
    if (CONFIGRET cr = PresentNode(devInst, &row); cr != CR_SUCCESS)
        return cr;
    *status = row.Status();
    *problem = row.Problem();
    return CR_SUCCESS;
}

}  // namespace platform
