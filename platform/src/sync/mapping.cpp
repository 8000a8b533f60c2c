// File mappings backed by the page file: the object's file holds the contents after its header,
// and each view maps that part of the file.
#include <sys/mman.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/sync.h"
#include "sync_object.h"

namespace platform {

namespace {

using sync_detail::SharedFile;

// A view's offset must be a multiple of this: 0x20000 passes, but 0x1000 fails with
// ERROR_MAPPED_ALIGNMENT.
constexpr std::uint64_t kViewAlignment = 65536;

class MappingObject final : public sync_detail::SyncObject {
  public:
    // Size and writability are fixed when the handle is made. For example, a header that says 1
    // MiB over a file of 65536 + 4096 bytes gives a size of 4096.
    MappingObject(std::shared_ptr<SharedFile> file, ACCESS_MASK access)
        : SyncObject(detail::ObjectKind::Mapping, access),
          m_file(std::move(file)),
          // Never more than the file this process found, whatever the header says later.
          m_size(std::min<std::uint64_t>(m_file->Header().state.mapping.size,
                                         m_file->FileBytes() - sync_detail::kMappingDataOffset)),
          m_writable(m_file->Header().state.mapping.protect == PAGE_READWRITE) {}

    const std::shared_ptr<SharedFile>& File() const { return m_file; }
    std::uint64_t Size() const { return m_size; }
    bool Writable() const { return m_writable; }

  private:
    std::shared_ptr<SharedFile> m_file;
    std::uint64_t m_size;
    bool m_writable;
};

// The views this process has mapped, by address; each keeps its mapping alive.
class Views {
  public:
    static Views& Get() {
        static auto* views = new Views;  // lives past static destruction
        return *views;
    }

    // Views are keyed by base address, so a new view at a base already present replaces that
    // entry.
    void Add(void* base, std::size_t length, std::shared_ptr<SharedFile> file) {
        std::lock_guard lock(m_mutex);
        m_views[reinterpret_cast<std::uintptr_t>(base)] = View{length, std::move(file)};
    }

    // Unmaps the view that holds address; false when none does.
    bool Remove(const void* address) {
        std::shared_ptr<SharedFile> file;  // released after the lock
        std::lock_guard lock(m_mutex);
        auto at = reinterpret_cast<std::uintptr_t>(address);
        // upper_bound finds the first view that starts past the address, so the view before it is
        // the only one that can hold the address. For example, with one view at 0x1000 of length
        // 0x2000, address 0x2800 lands at offset 0x1800, which is inside it.
        auto it = m_views.upper_bound(at);
        if (it == m_views.begin())
            return false;
        --it;
        // Here it->first is at most at, so the difference is the address's offset into the view.
        // An interior address unmaps the whole view.
        if (at - it->first >= it->second.length)
            return false;
        ::munmap(reinterpret_cast<void*>(it->first), it->second.length);
        file = std::move(it->second.file);
        m_views.erase(it);
        return true;
    }

  private:
    struct View {
        std::size_t length;
        std::shared_ptr<SharedFile> file;
    };
    std::mutex m_mutex;
    std::map<std::uintptr_t, View> m_views;
};

}  // namespace

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCWSTR name) {
    // Only mappings backed by the page file are made; a real file handle gets ERROR_NOT_SUPPORTED.
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    std::uint64_t size = (static_cast<std::uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    // A size of 0 is refused, and the upper bound keeps kMappingDataOffset + size from wrapping.
    // Only read-write or read-only protection is accepted.
    if (size == 0 || size > UINT64_MAX - sync_detail::kMappingDataOffset ||
        (protect != PAGE_READWRITE && protect != PAGE_READONLY)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The file holds the header area followed by the contents.
    sync_detail::CreateRequest request{.kind = sync_detail::StoredKind::Mapping,
                                       .security = security,
                                       .name = name,
                                       .fileBytes = sync_detail::kMappingDataOffset + size,
                                       .initState = [&](sync_detail::ObjectHeader& header) {
                                           header.state.mapping.size = size;
                                           header.state.mapping.protect = protect;
                                       }};
    auto shared = sync_detail::CreateObject(request);
    if (!shared)
        return nullptr;
    return detail::InsertHandle(
        std::make_shared<MappingObject>(std::move(shared), FILE_MAP_ALL_ACCESS));
}

HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL, LPCWSTR name) {
    ACCESS_MASK granted = 0;
    auto file =
        sync_detail::OpenObject(sync_detail::StoredKind::Mapping, desiredAccess, name, &granted);
    if (!file)
        return nullptr;
    return detail::InsertHandle(std::make_shared<MappingObject>(std::move(file), granted));
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytes) {
    // Write wins over copy: FILE_MAP_COPY gives a copy view only when FILE_MAP_WRITE is absent,
    // and a copy view needs only SECTION_MAP_READ.
    bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
    bool copy = !write && (desiredAccess & FILE_MAP_COPY) != 0;
    // A copy view reads the contents and keeps its changes to itself.
    ACCESS_MASK needed = write ? (SECTION_MAP_WRITE | SECTION_MAP_READ) : SECTION_MAP_READ;
    auto object =
        sync_detail::LookupObject<MappingObject>(mapping, detail::ObjectKind::Mapping, needed);
    if (!object)
        return nullptr;
    std::uint64_t offset = (static_cast<std::uint64_t>(offsetHigh) << 32) | offsetLow;
    if (offset % kViewAlignment != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    // The offset must lie inside the contents, and a write view needs a read-write mapping. For
    // example, with a size of 131072 and an offset of 65536, bytes 0 gives a length of 65536,
    // while any offset of 131072 or more is refused.
    if (offset >= object->Size() || bytes > object->Size() - offset ||
        (write && !object->Writable())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::size_t length = bytes ? bytes : static_cast<std::size_t>(object->Size() - offset);
    // A copy view is writable but MAP_PRIVATE, so its writes stay in pages private to this
    // process.
    int protection = PROT_READ | (write || copy ? PROT_WRITE : 0);
    // The file offset is kMappingDataOffset plus the view's offset, and both are multiples of 64
    // KiB.
    void* base =
        ::mmap(nullptr, length, protection, copy ? MAP_PRIVATE : MAP_SHARED, object->File()->Fd(),
               static_cast<off_t>(sync_detail::kMappingDataOffset + offset));
    if (base == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The registry keeps a reference to the file, so the view stays backed after its handles
    // close.
    Views::Get().Add(base, length, object->File());
    return base;
}

BOOL UnmapViewOfFile(LPCVOID address) {
    // Any address inside a view unmaps that view; other addresses fail with ERROR_INVALID_ADDRESS.
    if (!Views::Get().Remove(address)) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    return TRUE;
}

}  // namespace platform
