#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace foundation {

// The name of an XML node or attribute. Names repeat throughout a document (every variable of a
// description has the same dozen), so the usual ones are kept once for the whole process and
// shared; a long or unusual name (beyond what the shared table takes) is the holder's own copy.
class CXmlName {
  public:
    CXmlName() = default;
    explicit CXmlName(std::string_view name) { Set(name); }
    CXmlName(const CXmlName& other) { *this = other; }
    CXmlName& operator=(const CXmlName& other) {
        if (this == &other) return *this;
        if ((other.bits_ & kOwned) == 0) {
            Release();
            bits_ = other.bits_;
        } else {
            Set(other.Get());
        }
        return *this;
    }
    ~CXmlName() { Release(); }

    const std::string& Get() const { return *reinterpret_cast<const std::string*>(bits_ & ~kOwned); }
    void Set(std::string_view name);

  private:
    static constexpr uintptr_t kOwned = 1;  // the string is this name's own
    void Release();
    static uintptr_t Empty();

    uintptr_t bits_ = Empty();
};

}  // namespace foundation
