// PavraResource: the tray application's texts, pictures and dialog templates by numeric id, served
// through the layer's resource interface (platform/ui/resource_abi.h).

#include <algorithm>
#include <vector>

#include "platform/ui/resource_abi.h"
#include "resource_data.h"

namespace {

using namespace pavra_resource;

// Binary search over a table sorted by ascending id: lower_bound stops at the first entry whose id
// is not below the wanted one, and only an exact match counts. For ids 100, 104 and 110, asking
// for 105 lands on 110 and gives nullptr, and an empty table gives nullptr too.
template <class Entry>
const Entry* Lookup(const Entry* table, std::size_t count, unsigned id) {
    const Entry* end = table + count;
    const Entry* found = std::lower_bound(
        table, end, id, [](const Entry& e, unsigned wanted) { return e.id < wanted; });
    return found != end && found->id == id ? found : nullptr;
}

// Copies the ids in table order, so the list comes out ascending like the tables themselves.
template <class Entry>
std::vector<unsigned> IdsOf(const Entry* table, std::size_t count) {
    std::vector<unsigned> ids;
    ids.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        ids.push_back(table[i].id);
    }
    return ids;
}

}  // namespace

// C linkage keeps the names unmangled and default visibility exports them, so a loader can find
// each function by its plain name.
#define PAVRA_EXPORT extern "C" __attribute__((visibility("default")))

PAVRA_EXPORT unsigned PlatformResourceVersion(void) {
    return PLATFORM_RESOURCE_ABI_VERSION;
}

// The text points into the static table and stays valid while the library is loaded; an unknown id
// gives nullptr.
PAVRA_EXPORT const wchar_t* PlatformResourceString(unsigned id) {
    const StringEntry* entry = Lookup(kStrings, kStringCount, id);
    return entry != nullptr ? entry->text : nullptr;
}

// The PNG bytes are handed out in place from the table; a 0 answer leaves both outputs untouched.
PAVRA_EXPORT int PlatformResourceBitmap(unsigned id, const unsigned char** png, size_t* size) {
    const BitmapEntry* entry = Lookup(kBitmaps, kBitmapCount, id);
    if (entry == nullptr || png == nullptr || size == nullptr) {
        return 0;
    }
    *png = entry->png.data;
    *size = entry->png.size;
    return 1;
}

// index picks one image of the icon and must be below its count; otherwise the same 0 and 1 rule
// as for bitmaps.
PAVRA_EXPORT int PlatformResourceIcon(unsigned id, unsigned index, const unsigned char** png,
                                      size_t* size) {
    const IconEntry* entry = Lookup(kIcons, kIconCount, id);
    if (entry == nullptr || index >= entry->count || png == nullptr || size == nullptr) {
        return 0;
    }
    *png = entry->images[index].data;
    *size = entry->images[index].size;
    return 1;
}

PAVRA_EXPORT const char* PlatformResourceDialog(unsigned id) {
    const DialogEntry* entry = Lookup(kDialogs, kDialogCount, id);
    return entry != nullptr ? entry->text : nullptr;
}

// Each list is built once, on the first call, and kept for the library's lifetime, so the pointer
// given through ids stays valid; passing nullptr for ids asks only for the count. An unknown kind
// answers 0 and leaves ids alone.
PAVRA_EXPORT size_t PlatformResourceIds(unsigned kind, const unsigned** ids) {
    static const std::vector<unsigned> strings = IdsOf(kStrings, kStringCount);
    static const std::vector<unsigned> bitmaps = IdsOf(kBitmaps, kBitmapCount);
    static const std::vector<unsigned> icons = IdsOf(kIcons, kIconCount);
    static const std::vector<unsigned> dialogs = IdsOf(kDialogs, kDialogCount);
    const std::vector<unsigned>* chosen = nullptr;
    switch (kind) {
        case PLATFORM_RESOURCE_STRING:
            chosen = &strings;
            break;
        case PLATFORM_RESOURCE_BITMAP:
            chosen = &bitmaps;
            break;
        case PLATFORM_RESOURCE_ICON:
            chosen = &icons;
            break;
        case PLATFORM_RESOURCE_DIALOG:
            chosen = &dialogs;
            break;
        default:
            return 0;
    }
    if (ids != nullptr) {
        *ids = chosen->data();
    }
    return chosen->size();
}
