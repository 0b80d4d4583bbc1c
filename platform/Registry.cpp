/*
 * Keeps two stores of keys and typed values, one per scope, each a text file with a copy in
 * memory. Reads go through StoreOf, which loads the file at first use or after Reload. Changes go
 * through Apply, which reads the file afresh, edits that copy, saves it and only then swaps it
 * into memory. Lower-case normalised paths and names serve as map ids, with the first spelling
 * kept beside them for output. The private helpers expect mutex_ to be held already, and it is not
 * recursive, so code under the lock must not call a public method that takes it.
 */
#include "platform/Registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/StringHelpers.h"
#include "platform/SystemError.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Value names under this key are device paths and their texts are port names: SerialPortList lists
// the texts, SerialDeviceOf searches by them.
constexpr const char* kSerialKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// "A\\\\B\\" -> "A\\B": the separators the callers happen to write do not make other keys.
std::string NormaliseKey(const std::string& key) {
    std::string out;
    size_t i = 0;
    while (i < key.size()) {
        // After the last separator find gives npos. Without min, i = j + 1 would wrap to 0 and the
        // loop would start over for ever.
        const size_t j = std::min(key.find('\\', i), key.size());
        if (j > i) {
            if (!out.empty()) out += '\\';
            out.append(key, i, j - i);
        }
        i = j + 1;
    }
    return out;
}

bool LessNoCase(const std::string& a, const std::string& b) {
    const std::string la = Lower(a), lb = Lower(b);
    // Names that differ only in case fall back to the exact comparison, so the order stays the
    // same from run to run.
    return la != lb ? la < lb : a < b;
}

// Escapes for the file: backslash, '=' (in names), line ends, controls.
std::string Escape(const std::string& s, bool isName) {
    std::string out;
    for (char c : s) {
        // As a signed char, a byte from 0x80 up would be negative and pass for a control below.
        // Unsigned, UTF-8 text goes to the file unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            // Load takes a line that starts with '[', ';' or '#' for a section or a comment, and
            // FindAssign splits at '='. Encoded, such names stay plain value lines: "a=b" is
            // written as "a\x3Db".
            out += "\\t";
        } else if (isName && (c == '=' || c == '[' || c == ';' || c == '#')) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", u);
            out += buf;
        } else if (u < 0x20 || u == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reverses Escape. False for a lone backslash at the end, an unknown escape or bad hex digits;
// `out` may then hold a part of the text, so callers drop the whole line.
bool Unescape(std::string_view s, std::string* out) {
    out->clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            *out += s[i];
            continue;
        }
        if (++i >= s.size()) return false;
        switch (s[i]) {
            case '\\':
                *out += '\\';
                break;
            case 'n':
                *out += '\n';
                break;
            case 'r':
                *out += '\r';
                break;
            case 't':
                *out += '\t';
                break;
            case 'x': {
                // i stands on the 'x' and both digits must exist. For "\x3D" they are at i + 1 and
                // i + 2, giving 3 * 16 + 13 = 61, which is '='.
                if (i + 2 >= s.size()) return false;
                const int hi = HexDigit(s[i + 1]);
                const int lo = HexDigit(s[i + 2]);
                if (hi < 0 || lo < 0) return false;
                *out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

// Key paths keep their backslashes as written; only '%', ']' and controls are encoded (%HH).
std::string EscapeKey(const std::string& s) {
    std::string out;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        // '%' starts an escape here, so it must be encoded itself: "100%" becomes "100%25".
        if (c == '%' || c == ']' || u < 0x20 || u == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%%%02X", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

// Reverses EscapeKey. Backslashes pass through as path separators, so Unescape cannot stand in for
// it: it would take them for escapes.
bool UnescapeKey(std::string_view s, std::string* out) {
    out->clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            *out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return false;
        const int hi = HexDigit(s[i + 1]);
        const int lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        *out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// The name ends at the first '=' that is not escaped ('=' in names is always written \x3D).
size_t FindAssign(std::string_view line) {
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') {
            // Steps over the character after a backslash, so the pair "\\" counts as one escaped
            // backslash and a '=' right behind it still ends the name.
            ++i;
        } else if (line[i] == '=') {
            return i;
        }
    }
    return std::string_view::npos;
}

bool ParseDword(std::string_view text, uint32_t* value) {
    std::string s(text);
    if (s.empty()) return false;
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const char* begin = s.c_str() + (hex ? 2 : 0);
    // strtoull itself accepts signs and leading blanks, and would turn "-1" into a huge positive
    // number.
    if (*begin == '\0' || *begin == '-' || *begin == '+' || *begin == ' ') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(begin, &end, hex ? 16 : 10);
    // errno catches what overflows 64 bits, the last test what overflows 32: 4294967295 passes,
    // 4294967296 does not. *end refuses text after the digits.
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

fs::path DefaultUserFile() {
    const char* env = std::getenv("TUNOVA_REGISTRY_USER");
    // This variable names the file itself; XDG_CONFIG_HOME and HOME only name folders to build on.
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME.
    if (env && *env) return env;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    if (xdg && *xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/tmp") / ".config";
    }
    return base / "tunova" / "registry";
}

fs::path DefaultMachineFile() {
    const char* env = std::getenv("TUNOVA_REGISTRY_MACHINE");
    if (env && *env) return env;
    return "/etc/tunova/registry";
}

bool IsSerialName(const std::string& name) {
    for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
        const std::string p = prefix;
        // At least one digit must follow the prefix, and nothing else: "ttyS0" passes, "ttyS" and
        // "ttySAC0" do not.
        if (name.size() > p.size() && name.compare(0, p.size(), p) == 0 &&
            std::all_of(name.begin() + static_cast<long>(p.size()), name.end(),
                        [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    return false;
}

// ttyS2 < ttyS10: compare the text part, then the number.
bool PortLess(const std::string& a, const std::string& b) {
    const auto split = [](const std::string& s) {
        size_t i = s.size();
        while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
        // "ttyS10" splits into ("ttyS", 10); a name without a number at its end counts as 0.
        return std::make_pair(s.substr(0, i), i < s.size() ? std::stoul(s.substr(i)) : 0ul);
    };
    return split(a) < split(b);
}

}  // namespace

Registry& Registry::Instance() {
    // Never deleted, so destructors of static objects can still use it at exit. The environment is
    // read once, at the first call.
    static Registry* instance = new Registry(DefaultMachineFile(), DefaultUserFile());
    return *instance;
}

Registry::Registry(fs::path machineFile, fs::path userFile) {
    machine_.file = std::move(machineFile);
    user_.file = std::move(userFile);
}

const fs::path& Registry::File(Scope scope) const {
    return scope == Scope::Machine ? machine_.file : user_.file;
}

// The caller holds mutex_. The reference stays under its protection only.
Registry::Store& Registry::StoreOf(Scope scope) {
    Store& store = scope == Scope::Machine ? machine_ : user_;
    if (!store.loaded) Load(store);
    return store;
}

void Registry::Load(Store& store) {
    store.keys.clear();
    // Set before the read, so a missing file counts as loaded and is not tried again until Reload.
    store.loaded = true;
    std::string data;
    if (!ReadWholeFile(store.file, &data, nullptr)) return;  // missing file: empty store
    std::istringstream in(data);
    std::string line;
    Key* current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';' || line[first] == '#') continue;
        if (line[first] == '[') {
            current = nullptr;
            const size_t last = line.find_last_not_of(" \t");
            std::string path;
            // For a lone '[' first equals last, so this test fails before last - first - 1 could
            // wrap below zero.
            if (line[last] != ']' ||
                !UnescapeKey(std::string_view(line).substr(first + 1, last - first - 1), &path))
                continue;  // damaged section: its values are skipped too
            path = NormaliseKey(path);
            Key& key = store.keys[Lower(path)];
            // A section that appears twice is merged into one key, which keeps the first spelling.
            if (key.name.empty()) key.name = path;
            current = &key;
            continue;
        }
        if (!current) continue;
        const size_t eq = FindAssign(line);
        if (eq == std::string::npos) continue;
        Value v;
        // The split at '=' comes before unescaping; the other way round, a '=' inside the name
        // would end it. Leading blanks are part of the name.
        if (!Unescape(std::string_view(line).substr(0, eq), &v.name)) continue;
        const std::string_view rest = std::string_view(line).substr(eq + 1);
        if (rest.substr(0, 6) == "dword:") {
            v.type = Value::Type::Dword;
            if (!ParseDword(rest.substr(6), &v.dword)) continue;
        } else if (rest.substr(0, 3) == "sz:") {
            v.type = Value::Type::String;
            if (!Unescape(rest.substr(3), &v.text)) continue;
        } else {
            continue;
        }
        // For a name that is repeated within a key, the last line wins.
        current->values[Lower(v.name)] = v;
    }
}

// Writes the whole store, sorted, so equal content gives an equal file. Comments and damaged lines
// that Load passed over are not in the store and so are not written back.
bool Registry::Save(Store& store) {
    std::vector<const Key*> keys;
    for (const auto& [id, key] : store.keys) keys.push_back(&key);
    std::sort(keys.begin(), keys.end(),
              [](const Key* a, const Key* b) { return LessNoCase(a->name, b->name); });
    std::string out = "; Tunova registry: [key path], then name=dword:0x... or name=sz:text\n";
    for (const Key* key : keys) {
        out += "\n[" + EscapeKey(key->name) + "]\n";
        std::vector<const Value*> values;
        for (const auto& [id, v] : key->values) values.push_back(&v);
        std::sort(values.begin(), values.end(),
                  [](const Value* a, const Value* b) { return LessNoCase(a->name, b->name); });
        for (const Value* v : values) {
            out += Escape(v->name, true);
            if (v->type == Value::Type::Dword) {
                char buf[32];
                // The 0x prefix makes ParseDword read the digits as hex: 10 is written as
                // 0x0000000A.
                std::snprintf(buf, sizeof buf, "=dword:0x%08X\n", v->dword);
                out += buf;
            } else {
                out += "=sz:" + Escape(v->text, false) + "\n";
            }
        }
    }
    std::error_code ec;
    const fs::path dir = store.file.parent_path();
    // A bare file name has no parent folder; ec then stays clear and the file goes to the working
    // directory.
    if (!dir.empty()) fs::create_directories(dir, ec);
    if (ec) {
        lastError_ = "Cannot create folder " + dir.string() + ": " + SystemErrorText(ec.value());
        return false;
    }
    std::string error;
    if (!WriteFileAtomic(store.file, out, &error)) {
        lastError_ = error;
        return false;
    }
    return true;
}

// Points into the store's map, so the result is good only while mutex_ is held and the store
// unchanged; the getters copy from it before they return. Null when the key or the value is
// missing.
Registry::Value* Registry::FindValue(Scope scope, const std::string& key, const std::string& name) {
    Store& store = StoreOf(scope);
    const auto k = store.keys.find(Lower(NormaliseKey(key)));
    if (k == store.keys.end()) return nullptr;
    const auto v = k->second.values.find(Lower(name));
    return v == k->second.values.end() ? nullptr : &v->second;
}

std::optional<uint32_t> Registry::GetDword(Scope scope, const std::string& key, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Value* v = FindValue(scope, key, name);
    // A value of the other type counts as absent; nothing is converted.
    if (!v || v->type != Value::Type::Dword) return std::nullopt;
    return v->dword;
}

std::optional<std::string> Registry::GetString(Scope scope, const std::string& key, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Value* v = FindValue(scope, key, name);
    if (!v || v->type != Value::Type::String) return std::nullopt;
    return v->text;
}

// The caller holds mutex_. `change` edits the fresh copy and returns false when there is nothing
// to write: the file is then left alone, but memory still takes over what was just read. When Save
// fails, memory keeps its former content.
bool Registry::Apply(Scope scope, const std::function<bool(Store&)>& change) {
    // Read-modify-write on the file's current content, so that changes written by
    // another process meanwhile are kept; memory changes only when the write succeeded.
    Store& store = scope == Scope::Machine ? machine_ : user_;
    Store fresh;
    fresh.file = store.file;
    Load(fresh);
    if (!change(fresh)) {
        store = std::move(fresh);
        return false;
    }
    if (!Save(fresh)) return false;
    store = std::move(fresh);
    return true;
}

bool Registry::SetValue(Scope scope, const std::string& key, const std::string& name, const Value& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string path = NormaliseKey(key);
    return Apply(scope, [&](Store& s) {
        Key& k = s.keys[Lower(path)];
        // Only a new entry takes the caller's spelling. Writing to "software" when "Software"
        // exists changes the value but not the name shown.
        if (k.name.empty()) k.name = path;
        Value& v = k.values[Lower(name)];
        if (v.name.empty()) v.name = name;
        // Type and both contents are replaced together, so a string overwritten by a number leaves
        // no old text behind. value.name is not used, which is why SetDword and SetString leave it
        // empty.
        v.type = value.type;
        v.dword = value.dword;
        v.text = value.text;
        return true;
    });
}

bool Registry::SetDword(Scope scope, const std::string& key, const std::string& name, uint32_t value) {
    return SetValue(scope, key, name, {Value::Type::Dword, {}, value, {}});
}

bool Registry::SetString(Scope scope, const std::string& key, const std::string& name,
                         const std::string& value) {
    return SetValue(scope, key, name, {Value::Type::String, {}, 0, value});
}

bool Registry::CreateKey(Scope scope, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string path = NormaliseKey(key);
    if (path.empty()) return true;
    {
        // A key already in the store needs no write to the file.
        Store& s = StoreOf(scope);
        if (s.keys.count(Lower(path))) return true;
    }
    return Apply(scope, [&](Store& s) {
        Key& k = s.keys[Lower(path)];
        if (k.name.empty()) k.name = path;
        return true;
    });
}

bool Registry::DeleteValue(Scope scope, const std::string& key, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string id = Lower(NormaliseKey(key));
    return Apply(scope, [&](Store& s) {
        const auto k = s.keys.find(id);
        // A missing value gives false, which makes Apply skip the write. The key stays even when
        // its last value goes.
        return k != s.keys.end() && k->second.values.erase(Lower(name)) > 0;
    });
}

bool Registry::DeleteKey(Scope scope, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string id = Lower(NormaliseKey(key));
    if (id.empty()) return false;  // the root is not a key to delete
    return Apply(scope, [&](Store& s) {
        bool any = false;
        for (auto it = s.keys.begin(); it != s.keys.end();) {
            // The added backslash keeps neighbours out: deleting "a\b" takes "a\b\c" with it but
            // leaves "a\bc".
            if (it->first == id || it->first.compare(0, id.size() + 1, id + "\\") == 0) {
                it = s.keys.erase(it);
                any = true;
            } else {
                ++it;
            }
        }
        return any;
    });
}

bool Registry::KeyExists(Scope scope, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string id = Lower(NormaliseKey(key));
    Store& s = StoreOf(scope);
    if (id.empty()) return true;
    for (const auto& [k, v] : s.keys) {
        // A key also exists when only a subkey of it is stored: with "a\b\c" alone in the file,
        // "a\b" is found too.
        if (k == id || k.compare(0, id.size() + 1, id + "\\") == 0) return true;
    }
    return false;
}

std::vector<std::string> Registry::EnumKeys(Scope scope, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string id = Lower(NormaliseKey(key));
    const std::string prefix = id.empty() ? std::string() : id + "\\";
    Store& s = StoreOf(scope);
    std::map<std::string, std::string> children;  // lower-case -> as written
    for (const auto& [k, v] : s.keys) {
        if (k.size() <= prefix.size() || k.compare(0, prefix.size(), prefix) != 0) continue;
        // The end is found in the lower-case id but used on the name as written, so both must have
        // the same length. For "A" and the stored key "A\Bc\D", the prefix is "a\" (2 long), the
        // next backslash is at 4, and name.substr(2, 2) gives "Bc".
        const size_t end = std::min(k.find('\\', prefix.size()), k.size());
        const std::string child = v.name.substr(prefix.size(), end - prefix.size());
        children.emplace(Lower(child), child);
    }
    std::vector<std::string> out;
    for (const auto& [lower, name] : children) out.push_back(name);
    std::sort(out.begin(), out.end(), LessNoCase);
    return out;
}

std::vector<std::string> Registry::EnumValueNames(Scope scope, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    Store& s = StoreOf(scope);
    std::vector<std::string> out;
    const auto k = s.keys.find(Lower(NormaliseKey(key)));
    if (k == s.keys.end()) return out;
    for (const auto& [id, v] : k->second.values) out.push_back(v.name);
    std::sort(out.begin(), out.end(), LessNoCase);
    return out;
}

// Only marks the stores; the next StoreOf call does the reading.
void Registry::Reload() {
    std::lock_guard<std::mutex> lock(mutex_);
    machine_.loaded = false;
    user_.loaded = false;
}

std::string Registry::LastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

void Registry::SetTtyClassFolder(fs::path folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    ttyFolder_ = std::move(folder);
}

std::vector<std::string> Registry::SerialPortList() {
    // The port map changes while the program runs (an adapter plugged in, a port that came back
    // on another device): read again at each look-up.
    Reload();
    fs::path folder;
    {
        // The lock covers just this copy. EnumValueNames and GetString below take mutex_
        // themselves and would deadlock if it were still held.
        std::lock_guard<std::mutex> lock(mutex_);
        folder = ttyFolder_;
    }
    std::vector<std::string> ports;
    std::error_code ec;
    // With the error_code forms a missing folder ends the loop instead of throwing, and the ports
    // from the registry are still listed.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsSerialName(name)) continue;
        std::error_code e2;
        if (!fs::exists(it->path() / "device", e2)) continue;
        // The 8250 driver lists placeholder ports without a UART; they report type 0.
        if (name.compare(0, 4, "ttyS") == 0) {
            std::ifstream type(it->path() / "type");
            int t = -1;
            // A type that cannot be read keeps the port in the list.
            if (type >> t && t == 0) continue;
        }
        ports.push_back(name);
    }
    // Sorted before the registry's ports are added, so those follow at the end in scope and name
    // order.
    std::sort(ports.begin(), ports.end(), PortLess);
    for (Scope scope : {Scope::User, Scope::Machine}) {
        for (const std::string& name : EnumValueNames(scope, kSerialKey)) {
            const auto value = GetString(scope, kSerialKey, name);
            if (value && !value->empty() && std::find(ports.begin(), ports.end(), *value) == ports.end())
                ports.push_back(*value);
        }
    }
    return ports;
}

std::string Registry::SerialDeviceOf(const std::string& port) {
    Reload();
    for (Scope scope : {Scope::User, Scope::Machine}) {
        for (const std::string& name : EnumValueNames(scope, kSerialKey)) {
            // A value that is not a string gives nullopt, which never equals the port and is
            // skipped. The search goes on past a device that is gone, so a later entry for the
            // same port can still match.
            if (name.empty() || name[0] != '/' || GetString(scope, kSerialKey, name) != port) continue;
            std::error_code ec;
            if (fs::exists(name, ec)) return name;
        }
    }
    return {};
}

std::vector<std::string> SerialPortList() {
    return Registry::Instance().SerialPortList();
}

}  // namespace platform
