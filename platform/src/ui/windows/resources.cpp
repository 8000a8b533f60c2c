// Resources from resource libraries.

#include "platform/ui/resources.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QStyle>
#include <atomic>
#include <cwchar>
#include <map>
#include <mutex>

#include "drawing_internal.h"
#include "platform/modules.h"
#include "platform/ui/resource_abi.h"
#include "platform/ui/system.h"

namespace platform {
namespace {

// Entry points resolved from one resource library. Any of them may be null when the library lacks
// that symbol, and each loader checks before calling.
struct ResourceModule {
    PlatformResourceStringFn string = nullptr;
    PlatformResourceBitmapFn bitmap = nullptr;
    PlatformResourceIconFn icon = nullptr;
    PlatformResourceDialogFn dialog = nullptr;
};

// Guards g_modules and g_sharedIcons. It is not held while a library is resolved or its images are
// built.
std::mutex g_mutex;
// Resolved modules by handle, filled by RegisterResourceModule or on first use by ModuleFor; a
// later store for the same handle replaces the earlier one.
std::map<HINSTANCE, std::shared_ptr<ResourceModule>> g_modules;
// Shared icons keyed by (module, id); a load with a null module is keyed by the current resource
// handle at the time of the load.
std::map<std::pair<HINSTANCE, UINT>, HICON> g_sharedIcons;
// The module used by calls given a null handle, set by AfxSetResourceHandle.
std::atomic<HINSTANCE> g_current{nullptr};

template <class F>
F As(void* address) {
    return reinterpret_cast<F>(address);
}

// A library counts only if it exports the version function and that function returns the expected
// ABI version. The other symbols are then optional.
std::shared_ptr<ResourceModule> Resolve(ui::SymbolLookup lookup, void* context) {
    auto version = As<PlatformResourceVersionFn>(lookup(context, PLATFORM_RESOURCE_VERSION_SYMBOL));
    if (version == nullptr || version() != PLATFORM_RESOURCE_ABI_VERSION) {
        return nullptr;
    }
    auto module = std::make_shared<ResourceModule>();
    module->string = As<PlatformResourceStringFn>(lookup(context, PLATFORM_RESOURCE_STRING_SYMBOL));
    module->bitmap = As<PlatformResourceBitmapFn>(lookup(context, PLATFORM_RESOURCE_BITMAP_SYMBOL));
    module->icon = As<PlatformResourceIconFn>(lookup(context, PLATFORM_RESOURCE_ICON_SYMBOL));
    module->dialog = As<PlatformResourceDialogFn>(lookup(context, PLATFORM_RESOURCE_DIALOG_SYMBOL));
    return module;
}

// The default lookup for handles not registered explicitly reads symbols from the module's export
// table.
void* LookupByModuleTable(void* context, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(context), name));
}

// The resource module for a handle (null: the current one), or null with the error set.
std::shared_ptr<ResourceModule> ModuleFor(HINSTANCE handle) {
    if (handle == nullptr) {
        handle = g_current.load();
    }
    if (handle == nullptr) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    {
        std::lock_guard lock(g_mutex);
        if (auto it = g_modules.find(handle); it != g_modules.end()) {
            return it->second;
        }
    }
    // Resolved outside the lock, so two threads that miss at the same time both resolve, and the
    // later store wins.
    std::shared_ptr<ResourceModule> module = Resolve(&LookupByModuleTable, handle);
    // A failed resolve is not cached, so each later call tries again.
    if (!module) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard lock(g_mutex);
    g_modules[handle] = module;
    return module;
}

// Only integer ids are supported. A string name yields nothing, and the callers report
// ERROR_RESOURCE_NAME_NOT_FOUND.
std::optional<UINT> IdOf(LPCWSTR name) {
    if (!IS_INTRESOURCE(name)) {
        return std::nullopt;
    }
    return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
}

QImage Decode(const unsigned char* data, std::size_t size) {
    // Null data, empty data or data over 64 MiB (64 << 20 bytes) gives a null image.
    if (data == nullptr || size == 0 || size > (64u << 20)) {
        return QImage();
    }
    // fromRawData wraps the module's bytes without copying, so they must stay valid until read()
    // returns.
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Resources are PNG only. Without this the reader loads every image-format plug-in (and the
    // SVG and JPEG libraries behind them) to ask whether it reads PNG, which made the first icon
    // cost more than the rest of the tray's start-up after connecting.
    QImageReader reader(&buffer, "PNG");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

std::vector<QImage> IconImages(const ResourceModule& module, UINT id) {
    std::vector<QImage> images;
    if (module.icon == nullptr) {
        return images;
    }
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    // Asks for frames by index until the module reports none or 16 have been asked for. A frame
    // that fails to decode is skipped and does not end the loop.
    for (unsigned index = 0; index < 16 && module.icon(id, index, &data, &size) != 0; ++index) {
        QImage image = Decode(data, size);
        if (!image.isNull()) {
            images.push_back(image);
        }
    }
    return images;
}

// Built once per id from the style's standard icon at 16, 32 and 48 pixels and kept for the rest
// of the process. The lock covers the whole build, so each id gets a single handle.
HICON SystemIcon(UINT id) {
    static std::mutex mutex;
    static std::map<UINT, HICON> icons;
    std::lock_guard lock(mutex);
    if (auto it = icons.find(id); it != icons.end()) {
        return it->second;
    }
    QStyle::StandardPixmap which;
    switch (id) {
        case 32513:
            which = QStyle::SP_MessageBoxCritical;
            break;
        case 32514:
            which = QStyle::SP_MessageBoxQuestion;
            break;
        case 32515:
            which = QStyle::SP_MessageBoxWarning;
            break;
        case 32516:
            which = QStyle::SP_MessageBoxInformation;
            break;
        case 32512:
            which = QStyle::SP_DesktopIcon;
            break;
        // Ids other than the five mapped here are not found.
        default:
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
    }
    // Without a QApplication there is no style to draw from. The failure is not cached, so a later
    // call can succeed.
    if (QApplication::instance() == nullptr) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    const QIcon icon = QApplication::style()->standardIcon(which);
    std::vector<QImage> images;
    for (int size : {16, 32, 48}) {
        images.push_back(icon.pixmap(size, size).toImage());
    }
    HICON handle = ui::detail::MakeIcon(std::move(images), true);
    icons[id] = handle;
    return handle;
}

}  // namespace

HINSTANCE AfxGetResourceHandle() {
    return g_current.load();
}

// Only calls made with a null module afterwards use the new handle; icons already cached under the
// old handle stay keyed to it.
void AfxSetResourceHandle(HINSTANCE module) {
    g_current.store(module);
}

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int bufferMax) {
    auto resources = ModuleFor(module);
    // A null buffer or a module without strings returns 0; the error is set only when ModuleFor
    // failed.
    if (!resources || resources->string == nullptr || buffer == nullptr) {
        return 0;
    }
    const wchar_t* text = resources->string(id);
    if (text == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        // A missing string still leaves an empty, terminated buffer when there is room.
        if (bufferMax > 0) {
            buffer[0] = L'\0';
        }
        return 0;
    }
    const std::size_t length = std::wcslen(text);
    // With zero capacity the buffer is taken as a place for a pointer and receives the module's
    // own text rather than a copy; LoadResourceString relies on this.
    if (bufferMax == 0) {
        *reinterpret_cast<const wchar_t**>(buffer) = text;
        return static_cast<int>(length);
    }
    // Cuts the text to bufferMax - 1 characters: "Cancel" (6) in a bufferMax of 4 copies "Can" and
    // returns 3.
    const std::size_t count = std::min(length, static_cast<std::size_t>(bufferMax - 1));
    std::wmemcpy(buffer, text, count);
    buffer[count] = L'\0';
    return static_cast<int>(count);
}

HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    const std::optional<UINT> id = IdOf(name);
    if (!id) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The five system ids fall back to the style's icons only when no module is given and no
    // current resource handle is set; otherwise the current module is asked for them.
    if (type == IMAGE_ICON && module == nullptr && *id >= 32512 && *id <= 32516 &&
        g_current.load() == nullptr) {
        return SystemIcon(*id);
    }
    auto resources = ModuleFor(module);
    if (!resources) {
        return nullptr;
    }
    if (type == IMAGE_BITMAP) {
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        if (resources->bitmap == nullptr || resources->bitmap(*id, &data, &size) == 0) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        QImage image = Decode(data, size);
        if (image.isNull()) {
            SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
            return nullptr;
        }
        // Scales only when both sizes are given and at least one differs; the aspect ratio is not
        // kept.
        if (cx > 0 && cy > 0 && (image.width() != cx || image.height() != cy)) {
            image = image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        return ui::detail::MakeBitmap(std::move(image));
    }
    if (type == IMAGE_ICON) {
        std::vector<QImage> images = IconImages(*resources, *id);
        if (images.empty()) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        // The size comes from cx, else from the system icon metric when LR_DEFAULTSIZE is set,
        // else it is 0, which keeps every frame.
        const int wanted =
            cx > 0 ? cx : ((flags & LR_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : 0);
        if (wanted > 0) {
            // An icon asked for at one size holds that size only, as Windows makes it.
            const int height = cy > 0 ? cy : wanted;
            // A temporary icon picks the frame for the larger requested side and is destroyed once
            // that image is taken. The frame is then scaled to the exact size: cx 20 with cy 0
            // gives height 20, and the chosen frame is scaled to 20×20.
            HICON all = ui::detail::MakeIcon(images, false);
            QImage one = ui::detail::IconImage(all, std::max(wanted, height));
            DestroyIcon(all);
            images = {one.scaled(wanted, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)};
        }
        // LR_SHARED only sets the icon's shared flag; unlike LoadIconW, this path does not cache
        // the handle.
        return ui::detail::MakeIcon(std::move(images), (flags & LR_SHARED) != 0);
    }
    // Types other than bitmaps and icons are not supported.
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name) {
    // No size is given, so the bitmap keeps its decoded size.
    return static_cast<HBITMAP>(LoadImageW(module, name, IMAGE_BITMAP, 0, 0, 0));
}

HICON LoadIconW(HINSTANCE module, LPCWSTR name) {
    const std::optional<UINT> id = IdOf(name);
    if (!id) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Unlike LoadImageW, a null module takes the system icon even when a current resource handle
    // is set.
    if (module == nullptr && *id >= 32512 && *id <= 32516) {
        return SystemIcon(*id);
    }
    // A null module resolves to the current handle now, so the cache key names the module that is
    // actually loaded.
    const HINSTANCE key = module != nullptr ? module : g_current.load();
    {
        std::lock_guard lock(g_mutex);
        if (auto it = g_sharedIcons.find({key, *id}); it != g_sharedIcons.end()) {
            return it->second;
        }
    }
    // A shared icon has one handle however many threads load it first at once: the loads are
    // made one at a time, and each looks at what an earlier one made.
    static std::mutex s_loading;
    std::lock_guard loading(s_loading);
    {
        std::lock_guard lock(g_mutex);
        if (auto it = g_sharedIcons.find({key, *id}); it != g_sharedIcons.end()) {
            return it->second;
        }
    }
    auto resources = ModuleFor(key);
    if (!resources) {
        return nullptr;
    }
    std::vector<QImage> images = IconImages(*resources, *id);
    if (images.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Failures above are not cached, so a later call tries again.
    HICON icon = ui::detail::MakeIcon(std::move(images), true);
    std::lock_guard lock(g_mutex);
    g_sharedIcons[{key, *id}] = icon;
    return icon;
}

namespace ui {

// Registers a module with a caller-supplied symbol lookup in place of the export-table one. It
// replaces any earlier entry for the handle, including one ModuleFor cached, and returns false
// without setting an error.
bool RegisterResourceModule(HINSTANCE module, SymbolLookup symbol, void* context) {
    if (module == nullptr || symbol == nullptr) {
        return false;
    }
    std::shared_ptr<ResourceModule> resources = Resolve(symbol, context);
    if (!resources) {
        return false;
    }
    std::lock_guard lock(g_mutex);
    g_modules[module] = std::move(resources);
    return true;
}

std::wstring LoadResourceString(UINT id, HINSTANCE module) {
    const wchar_t* text = nullptr;
    // Uses LoadStringW's zero-capacity mode to get a pointer to the text and its length. The
    // string is built from that length, and a missing or empty text gives an empty string.
    const int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text != nullptr ? std::wstring(text, static_cast<std::size_t>(length))
                                         : std::wstring();
}

std::optional<DialogTemplate> LoadDialogTemplate(UINT id, HINSTANCE module, std::string* error) {
    auto resources = ModuleFor(module);
    // A missing module and a missing template both end here, and the error tells them apart: no
    // module gives ERROR_RESOURCE_DATA_NOT_FOUND, while a module without the template gives
    // ERROR_RESOURCE_NAME_NOT_FOUND.
    const char* text = resources && resources->dialog != nullptr ? resources->dialog(id) : nullptr;
    if (text == nullptr) {
        SetLastError(resources ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_DATA_NOT_FOUND);
        if (error != nullptr) {
            *error = "no dialog template " + std::to_string(id);
        }
        return std::nullopt;
    }
    // The parser is handed the same error string, and a parse failure also sets
    // ERROR_RESOURCE_DATA_NOT_FOUND.
    std::optional<DialogTemplate> dialog = ParseDialogTemplate(text, error);
    if (!dialog) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    }
    return dialog;
}

}  // namespace ui
}  // namespace platform
