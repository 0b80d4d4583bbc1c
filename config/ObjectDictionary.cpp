/*
 * Turns XML descriptions of drive parameters into items, lists them as filtered and sorted rows,
 * arranges their dotted titles as a tree, and converts their values to and from text. The rows are
 * indices into the item list, with lookup maps that are rebuilt after each sort. The tree is built
 * on a worker thread that shares a filter, a state and a result with its callers under one lock,
 * and a newer request makes it abandon the build in progress.
 */
#include "config/ObjectDictionary.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "foundation/XmlDocument.h"

namespace config {
namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// When one text is the beginning of the other, the shorter comes first.
int CompareNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Branches first, then leaves, each alphabetically without case, at every level.
void OrderChildren(VocabTreeNode& node) {
    std::stable_sort(node.children.begin(), node.children.end(), [](const auto& a, const auto& b) {
        const bool ab = !a->children.empty(), bb = !b->children.empty();
        if (ab != bb) return ab;
        return CompareNoCase(a->name, b->name) < 0;
    });
    for (auto& child : node.children) OrderChildren(*child);
}

}  // namespace

// Fails on unreadable XML, on vocab="false" and on a missing name. In the last case out has
// already been reset, so don't use it after a failure.
bool ParseVocabItem(const std::string& xml, VocabItem& out) {
    foundation::CXmlDocument doc;
    if (doc.LoadXml(xml) != 0) return false;
    const foundation::CXmlNode& n = doc.Root();
    if (!n.GetAttributeBool("vocab", true)) return false;
    out = VocabItem{};
    out.name = n.GetAttribute("name");
    if (out.name.empty()) return false;
    out.descr = n.GetAttribute("descr");
    out.title = n.GetAttribute("title");
    if (out.title.empty()) out.title = out.name;
    const bool read = n.GetAttributeBool("read", true), write = n.GetAttributeBool("write", true);
    out.access = read && write ? "rw" : read ? "ro" : write ? "wo" : "";
    const int32_t size = n.GetAttributeInt("size", 0);
    out.size = size > 0 ? static_cast<uint32_t>(size) : 0;
    out.isSigned = n.GetAttributeBool("signed", false);
    // Appended, not literal + temporary (g++ 12 warns falsely on that form).
    out.sizeText.clear();
    // The sign becomes part of the displayed size: a signed two-byte item reads "-2", an unsigned
    // one "2".
    if (out.isSigned) out.sizeText += '-';
    out.sizeText += std::to_string(out.size);
    std::string bus = n.GetAttribute("busaddress");
    for (char& c : bus) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Upper-casing first means one search finds both spellings of the prefix: "0x60ff" ends as
    // "60FF". Lookups by bus address have to use this form.
    for (size_t at = bus.find("0X"); at != std::string::npos; at = bus.find("0X")) bus.erase(at, 2);
    out.busAddress = std::move(bus);
    // 0 stands for no Modbus address, and CheckItemAccess relies on that.
    out.modbus = static_cast<uint16_t>(n.GetAttributeInt("modbusaddress", 0));
    return true;
}

// A leading '/' asks for titles that begin with the rest, in any case. Otherwise the filter may
// stand anywhere, but only the title is lowered, so the filter has to arrive in lower case.
bool PassesFilter(const std::string& title, const std::string& filter) {
    if (filter.empty()) return true;
    if (filter[0] == '/') return StartsWithNoCase(title, filter.substr(1));
    return Lower(title).find(filter) != std::string::npos;
}

// Descending order swaps the operands, so equal items compare false in both directions, as the
// sort requires.
bool ItemBefore(const VocabItem& a, const VocabItem& b, int column, bool ascending) {
    const VocabItem& x = ascending ? a : b;
    const VocabItem& y = ascending ? b : a;
    switch (column) {
        case 1:
            return x.modbus < y.modbus;
        case 2:
            return std::strcmp(x.busAddress.c_str(), y.busAddress.c_str()) < 0;
        case 3:
            return std::strcmp(x.access.c_str(), y.access.c_str()) < 0;
        case 4:
            // Compares text, not numbers: "-2" comes before "2", and "10" before "2".
            return std::strcmp(x.sizeText.c_str(), y.sizeText.c_str()) < 0;
        default:
            return std::strcmp(x.title.c_str(), y.title.c_str()) < 0;
    }
}

// Keeps the column and direction of the last sort, so changing the filter doesn't lose the user's
// order.
void ObjectDictionaryRows::Fill(const std::string& filter) {
    rows_.clear();
    for (size_t i = 0; i < items_.size(); ++i)
        if (PassesFilter(items_[i].title, filter)) rows_.push_back(i);
    Sort(column_, ascending_);
}

void ObjectDictionaryRows::Sort(int column, bool ascending) {
    column_ = column < 0 || column > 4 ? 0 : column;
    ascending_ = ascending;
    std::stable_sort(rows_.begin(), rows_.end(), [&](size_t a, size_t b) {
        return ItemBefore(items_[a], items_[b], column_, ascending_);
    });
    // The maps hold row numbers, which are stale as soon as the rows move.
    RebuildMaps();
}

void ObjectDictionaryRows::RebuildMaps() {
    byTitle_.clear();
    byModbus_.clear();
    byBus_.clear();
    byTitle_.reserve(rows_.size());
    for (size_t r = 0; r < rows_.size(); ++r) {
        const VocabItem& item = items_[rows_[r]];
        const int row = static_cast<int>(r);
        byTitle_.emplace(item.title, row);
        byModbus_.emplace(item.modbus, row);
        // Items without a bus address are left out, so searching for an empty address finds
        // nothing.
        if (!item.busAddress.empty()) byBus_.emplace(item.busAddress, row);
    }
}

std::string ObjectDictionaryRows::CellText(size_t row, int column) const {
    const VocabItem& item = Item(row);
    switch (column) {
        case 0:
            return item.title;
        case 1:
            return std::to_string(item.modbus);
        case 2:
            return item.busAddress;
        case 3:
            return item.access;
        default:
            return item.sizeText;
    }
}

// Finds only rows that passed the current filter; -1 means not shown, even if the item exists.
int ObjectDictionaryRows::FindTitle(const std::string& title) const {
    const auto it = byTitle_.find(title);
    return it == byTitle_.end() ? -1 : it->second;
}

int ObjectDictionaryRows::FindModbus(uint16_t address) const {
    const auto it = byModbus_.find(address);
    return it == byModbus_.end() ? -1 : it->second;
}

int ObjectDictionaryRows::FindBusAddress(const std::string& address) const {
    const auto it = byBus_.find(address);
    return it == byBus_.end() ? -1 : it->second;
}

std::unique_ptr<VocabTreeNode> BuildVocabTree(const std::vector<std::string>& titles,
                                              const std::string& filter, const std::function<bool()>& stop) {
    auto root = std::make_unique<VocabTreeNode>();
    size_t checked = 0;
    for (const std::string& title : titles) {
        // Asks once every 256 titles whether to give up, and a null tree tells the caller that it
        // did.
        if (stop && (++checked & 255) == 0 && stop()) return nullptr;
        if (!PassesFilter(title, filter)) continue;
        // The cut also limits the depth of the tree, and with it the recursion in OrderChildren.
        const std::string path = title.substr(0, 1024);
        VocabTreeNode* node = root.get();
        size_t from = 0;
        // The "<=" lets a trailing dot produce a last, empty part: "a." gives "a" and below it a
        // node without a name.
        while (from <= path.size()) {
            size_t dot = path.find('.', from);
            if (dot == std::string::npos) dot = path.size();
            std::string part = path.substr(from, dot - from);
            auto found = node->byName.find(part);
            if (found == node->byName.end()) {
                auto child = std::make_unique<VocabTreeNode>();
                child->name = part;
                VocabTreeNode* raw = child.get();
                node->children.push_back(std::move(child));
                // The map only points to the node, which children owns through unique_ptr. The
                // pointer therefore survives both growth and sorting of that vector.
                found = node->byName.emplace(std::move(part), raw).first;
            }
            node = found->second;
            from = dot + 1;
        }
    }
    if (stop && stop()) return nullptr;
    OrderChildren(*root);
    return root;
}

// The thread starts within the initialiser list, so every member that Run uses must be declared
// before thread_.
VocabTreeBuilder::VocabTreeBuilder(std::vector<std::string> titles, std::function<void(bool)> ready)
    : titles_(std::move(titles)), ready_(std::move(ready)), thread_([this] { Run(); }) {}

VocabTreeBuilder::~VocabTreeBuilder() {
    Stop();
}

void VocabTreeBuilder::Stop() {
    {
        // state_ is 0 once stopped, 1 with no request pending and 2 with a request waiting. 0 is
        // final: Request returns early when it sees it.
        std::lock_guard guard(lock_);
        state_ = 0;
    }
    overtaken_ = true;
    wake_.notify_all();
    // The test allows a second call, such as the destructor's after an explicit Stop.
    if (thread_.joinable()) thread_.join();
}

void VocabTreeBuilder::Request(const std::string& filter) {
    {
        std::lock_guard guard(lock_);
        if (state_ == 0) return;
        // Only the latest filter is kept; requests the worker hasn't picked up yet are replaced,
        // not queued.
        filter_ = filter;
        state_ = 2;
    }
    overtaken_ = true;
    wake_.notify_all();
}

// Hands over ownership, so a second call returns null until another tree is finished.
std::unique_ptr<VocabTreeNode> VocabTreeBuilder::Take() {
    std::lock_guard guard(lock_);
    return std::move(result_);
}

void VocabTreeBuilder::Run() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return state_ != 1; });
        if (state_ == 0) return;
        state_ = 1;
        overtaken_ = false;
        // Copied under the lock, because Request may change filter_ while the build runs unlocked.
        const std::string filter = filter_;
        guard.unlock();
        std::unique_ptr<VocabTreeNode> tree =
            BuildVocabTree(titles_, filter, [this] { return overtaken_.load(); });
        guard.lock();
        if (state_ != 1 || !tree) continue;  // overtaken: the newer request is built instead
        result_ = std::move(tree);
        const bool filtered = !filter.empty();
        guard.unlock();
        // Runs on the worker thread with the lock released, so it may call Take. It must not call
        // Stop or destroy the builder, as the thread would then join itself.
        if (ready_) ready_(filtered);
        guard.lock();
    }
}

// Addresses matter only online, and an address refusal takes precedence over the one for reading.
// A write-only item gets a refusal text and still has write set, so test the flags, not the text.
ItemAccess CheckItemAccess(const VocabItem& item, bool online, bool serialOrBox, bool connected) {
    ItemAccess a;
    bool valid = true;
    if (online) {
        if (serialOrBox && item.modbus == 0) {
            valid = false;
            a.refusal = "Invalid Modbus address";
        } else if (!serialOrBox && connected && item.busAddress.empty()) {
            valid = false;
            a.refusal = "Invalid fieldbus address";
        }
    }
    if (valid && !item.Readable()) a.refusal = "Parameter not readable";
    a.read = valid && item.Readable();
    a.write = valid && item.Writable();
    return a;
}

bool ParseItemValue(const std::string& text, uint32_t size, bool isSigned, uint32_t& out, int64_t* minimum,
                    int64_t* maximum) {
    // Any size other than 1 or 2 is handled as four bytes. One signed byte thus gives -128 to 127,
    // two unsigned bytes 0 to 65535.
    if (size != 1 && size != 2) size = 4;
    const int bits = static_cast<int>(8 * size);
    const int64_t low = isSigned ? -(int64_t{1} << (bits - 1)) : 0;
    const int64_t high = isSigned ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1;
    // The limits are written before the text is examined, so the caller has them for a message
    // even when parsing fails.
    if (minimum) *minimum = low;
    if (maximum) *maximum = high;
    size_t i = 0, end = text.size();
    while (i < end && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    while (end > i && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    bool minus = false;
    if (i < end && (text[i] == '-' || text[i] == '+')) minus = text[i++] == '-';
    if (i == end) return false;
    uint64_t magnitude = 0;
    for (; i < end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
        // Stopping here, beyond every 32-bit value, keeps a long row of digits from overflowing
        // the multiplication.
        if (magnitude > (uint64_t{1} << 33)) return false;
    }
    const int64_t value = minus ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (value < low || value > high) return false;
    // Negative values are extended to 32 bits whatever the size: -1 gives 0xFFFFFFFF even for one
    // byte. ItemValueText looks only at the item's own bytes.
    out = static_cast<uint32_t>(value);
    return true;
}

// The same low byte 0xFF reads "-1" when signed and "255" when unsigned.
std::string ItemValueText(uint32_t value, uint32_t size, bool isSigned) {
    char text[32];
    if (size == 1 && isSigned)
        std::snprintf(text, sizeof text, "%d", static_cast<int8_t>(value));
    else if (size == 2 && isSigned)
        std::snprintf(text, sizeof text, "%d", static_cast<int16_t>(value));
    else if (isSigned)
        std::snprintf(text, sizeof text, "%" PRId32, static_cast<int32_t>(value));
    else if (size == 1)
        std::snprintf(text, sizeof text, "%u", value & 0xFFu);
    else if (size == 2)
        std::snprintf(text, sizeof text, "%u", value & 0xFFFFu);
    else
        std::snprintf(text, sizeof text, "%" PRIu32, value);
    return text;
}

std::string ItemHexText(uint32_t value, uint32_t size) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    std::string hex = text;
    const size_t digits = 2 * static_cast<size_t>(size == 1 || size == 2 ? size : 4);
    // Drops the digits of a sign extension: 0xFFFFFFFE in one byte becomes "FE". Short values are
    // not padded.
    if (hex.size() > digits) hex.erase(0, hex.size() - digits);
    return hex;
}

std::string HexToDecimalText(const std::string& hex, uint32_t size, bool isSigned) {
    if (size != 1 && size != 2) size = 4;
    std::string digits = hex;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
    // Eight digits fill 32 bits, so anything longer is refused before it could overflow. Empty
    // text is the answer to all bad input.
    if (digits.empty() || digits.size() > 8) return {};
    uint32_t value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        value =
            value * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                   ? c - '0'
                                                   : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    // A hex text of the item's width holds its two's complement.
    if (isSigned && digits.size() <= 2 * size) return ItemValueText(value, size, true);
    // Digits beyond the item's width rule out the sign: for a signed byte "FF" gives "-1" but
    // "0FF" gives "255".
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIu32, value);
    return text;
}

// Reads at least the item's own size, even if less was typed, up to the common limit.
uint32_t DomainReadSize(uint32_t typed, uint32_t itemSize) {
    return std::min(std::max(typed, itemSize), kMaxDomainBytes);
}

uint32_t DomainWriteSize(uint32_t typed, uint32_t itemSize) {
    // An item size of 0 sets no bound, so the typed count stands; otherwise no more than the item
    // holds is written.
    const uint32_t n = itemSize != 0 ? std::min(typed, itemSize) : typed;
    return std::min(n, kMaxDomainBytes);
}

// Shows the printable beginning, up to 100 characters: the bytes 41 42 00 in hex give "3: AB". If
// the first byte isn't printable, only the count is reported.
std::string DomainReadStatus(const std::vector<uint8_t>& bytes) {
    std::string shown;
    for (uint8_t b : bytes) {
        if (shown.size() >= 100 || !std::isprint(b)) break;
        shown += static_cast<char>(b);
    }
    const std::string count = std::to_string(bytes.size());
    if (shown.empty()) return count + " bytes read";
    return count + ": " + shown;
}

}  // namespace config
