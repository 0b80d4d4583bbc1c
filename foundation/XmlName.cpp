#include "foundation/XmlName.h"

#include <array>
#include <mutex>
#include <unordered_set>

namespace foundation {

namespace {

// Names longer than this, or beyond this many, are not shared: the table never shrinks, and a
// file of made-up names must not make it grow without end.
constexpr size_t kMaxSharedLength = 64;
constexpr size_t kMaxShared = 1 << 16;

struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

struct Table {
    std::mutex mutex;
    std::unordered_set<std::string, Hash, std::equal_to<>> names;
};

Table& Shared() {
    static auto* table = new Table;  // outlives every static tree
    return *table;
}

// FNV-1a: names are short, and most lookups end in this thread's cache.
inline uint32_t QuickHash(std::string_view text) {
    uint32_t h = 2166136261u;
    for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// The shared copy of the name, or null when it is not shared.
const std::string* Intern(std::string_view name) {
    if (name.size() > kMaxSharedLength) return nullptr;
    // Each thread remembers the names it met last; the shared strings never go away.
    thread_local std::array<const std::string*, 512> cache{};
    const std::string*& slot = cache[QuickHash(name) & (cache.size() - 1)];
    if (slot != nullptr && *slot == name) return slot;
    Table& table = Shared();
    std::lock_guard lock(table.mutex);
    auto found = table.names.find(name);
    if (found == table.names.end()) {
        if (table.names.size() >= kMaxShared) return nullptr;
        found = table.names.emplace(name).first;
    }
    slot = &*found;
    return slot;
}

}  // namespace

uintptr_t CXmlName::Empty() {
    static const std::string* empty = Intern({});
    return reinterpret_cast<uintptr_t>(empty);
}

void CXmlName::Set(std::string_view name) {
    if (const std::string* shared = Intern(name)) {
        Release();
        bits_ = reinterpret_cast<uintptr_t>(shared);
        return;
    }
    if (bits_ & kOwned) {
        reinterpret_cast<std::string*>(bits_ & ~kOwned)->assign(name.data(), name.size());
        return;
    }
    bits_ = reinterpret_cast<uintptr_t>(new std::string(name)) | kOwned;
}

void CXmlName::Release() {
    if (bits_ & kOwned) delete reinterpret_cast<std::string*>(bits_ & ~kOwned);
    bits_ = Empty();
}

}  // namespace foundation
