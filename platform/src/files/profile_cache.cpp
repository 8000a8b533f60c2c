#include "profile_cache.h"

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "file_identity.h"
#include "platform/codepage.h"
#include "profile_store.h"

namespace platform::detail {

namespace {

// More files than a process reads in turn; past it, the kept texts are simply forgotten.
constexpr std::size_t kMaxKeptFiles = 64;

struct KeptText {
    FileIdentity identity;
    // Whether the identity was settled when it was taken: only then does it vouch for the bytes.
    bool settled = false;
    UINT codePage = 0;  // the text was decoded in this code page
    std::string bytes;  // what the text was made from
    std::shared_ptr<const ProfileText> text;
};

struct KeptTexts {
    std::mutex mutex;
    std::unordered_map<std::string, KeptText> byPath;
};

KeptTexts& Kept() {
    // Never destroyed: a static destructor may still read a profile.
    static auto* kept = new KeptTexts;
    return *kept;
}

// The kept text of the file when it was made from bytes in the code page; the caller holds the
// mutex.
std::shared_ptr<const ProfileText> KeptFor(KeptTexts& kept, const std::filesystem::path& host,
                                           const std::string& bytes, UINT codePage) {
    auto it = kept.byPath.find(host.native());
    if (it == kept.byPath.end() || it->second.codePage != codePage || it->second.bytes != bytes)
        return nullptr;
    return it->second.text;
}

void Keep(KeptTexts& kept, const std::filesystem::path& host, KeptText entry) {
    if (kept.byPath.size() >= kMaxKeptFiles && !kept.byPath.contains(host.native()))
        kept.byPath.clear();
    kept.byPath[host.native()] = std::move(entry);
}

}  // namespace

std::shared_ptr<const ProfileText> ReadProfileText(const std::filesystem::path& host, DWORD* error,
                                                   const struct stat* status) {
    const UINT codePage = GetACP();
    auto& kept = Kept();
    struct stat before {};
    if (status)
        before = *status;
    if ((status || ::stat(host.c_str(), &before) == 0) && S_ISREG(before.st_mode)) {
        FileIdentity identity = IdentityOf(before);
        std::lock_guard lock(kept.mutex);
        auto it = kept.byPath.find(host.native());
        if (it != kept.byPath.end() && it->second.settled && it->second.identity == identity &&
            it->second.codePage == codePage) {
            return it->second.text;
        }
    }
    std::string bytes;
    struct stat read {};
    if (!ReadWholeFile(host, &bytes, error, &read))
        return nullptr;
    // The identity is the one taken before the bytes were read: a change made while reading gives
    // the file another identity, so the next read does not take this text without reading.
    FileIdentity identity = IdentityOf(read);
    std::shared_ptr<const ProfileText> text;
    {
        std::lock_guard lock(kept.mutex);
        text = KeptFor(kept, host, bytes, codePage);
    }
    if (!text)
        text = std::make_shared<const ProfileText>(ProfileText::Parse(bytes));
    std::lock_guard lock(kept.mutex);
    Keep(kept, host, KeptText{identity, Settled(identity), codePage, std::move(bytes), text});
    return text;
}

std::shared_ptr<const ProfileText> ProfileTextOf(const std::filesystem::path& host,
                                                 const std::string& bytes) {
    const UINT codePage = GetACP();
    auto& kept = Kept();
    {
        std::lock_guard lock(kept.mutex);
        if (auto text = KeptFor(kept, host, bytes, codePage))
            return text;
    }
    return std::make_shared<const ProfileText>(ProfileText::Parse(bytes));
}

void KeepWrittenText(const std::filesystem::path& host, const struct stat& written,
                     std::string bytes, std::shared_ptr<const ProfileText> text) {
    if (!text->Exact())
        return;
    // Just written, so not settled: the next read reads the file and compares.
    auto& kept = Kept();
    std::lock_guard lock(kept.mutex);
    Keep(kept, host,
         KeptText{IdentityOf(written), false, GetACP(), std::move(bytes), std::move(text)});
}

}  // namespace platform::detail
