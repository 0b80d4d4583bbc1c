#pragma once
// The object dictionary as the dictionary window shows it: the items of the node's vocabulary,
// the filtered and sorted rows with their look-up maps, the tree of dotted titles, which items
// can be read or written, and the typed values checked for an item's size and sign.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace config {

struct VocabItem {
    std::string name;
    std::string descr;
    std::string title;
    std::string access;      // "rw", "ro", "wo" or empty
    std::string sizeText;    // "-2" for a signed 2-byte item, "4"...
    std::string busAddress;  // upper case, without "0X"
    uint16_t modbus = 0;
    uint32_t size = 0;
    bool isSigned = false;

    // Size 0 or above 4: bytes moved through files rather than one number.
    bool Domain() const { return size == 0 || size > 4; }
    bool Readable() const { return access.find('r') != std::string::npos; }
    bool Writable() const { return access.find('w') != std::string::npos; }
};

// One ITEM element's text; false when the item is not shown (not XML, "vocab" false, no name).
bool ParseVocabItem(const std::string& xml, VocabItem& out);

// The filter as typed, lower case: "/word" keeps the titles beginning with "word" (any case), any
// other text the titles that contain it; empty keeps every title.
bool PassesFilter(const std::string& title, const std::string& filter);

// Sort order of two items by a list column (0 title, 1 Modbus as a number, 2 fieldbus address,
// 3 access, 4 size text); descending swaps the two.
bool ItemBefore(const VocabItem& a, const VocabItem& b, int column, bool ascending);

// The rows of the list over the dialog's items: record indices, filtered and sorted, with the maps
// from title, Modbus address and fieldbus address to a row.
class ObjectDictionaryRows {
  public:
    explicit ObjectDictionaryRows(const std::vector<VocabItem>& items) : items_(items) {}

    void Fill(const std::string& filter);
    void Sort(int column, bool ascending);
    int Column() const { return column_; }
    bool Ascending() const { return ascending_; }

    size_t Count() const { return rows_.size(); }
    // The record of a row.
    const VocabItem& Item(size_t row) const { return items_[rows_[row]]; }
    size_t Record(size_t row) const { return rows_[row]; }
    // The text of a list cell.
    std::string CellText(size_t row, int column) const;
    // The row, or -1.
    int FindTitle(const std::string& title) const;
    int FindModbus(uint16_t address) const;
    int FindBusAddress(const std::string& address) const;

  private:
    void RebuildMaps();

    const std::vector<VocabItem>& items_;
    std::vector<size_t> rows_;
    int column_ = 0;
    bool ascending_ = true;
    std::unordered_map<std::string, int> byTitle_;
    std::unordered_map<uint16_t, int> byModbus_;
    std::unordered_map<std::string, int> byBus_;
};

// A node of the tree of dotted titles.
struct VocabTreeNode {
    std::string name;
    std::vector<std::unique_ptr<VocabTreeNode>> children;
    std::unordered_map<std::string, VocabTreeNode*> byName;
};

// Builds the tree of the titles that pass the filter: branches first, then leaves, each group in
// alphabetical order without regard to case. Null when `stop` returned true meanwhile.
std::unique_ptr<VocabTreeNode> BuildVocabTree(const std::vector<std::string>& titles,
                                              const std::string& filter,
                                              const std::function<bool()>& stop = {});

// Builds the tree on a thread of its own, one request at a time: a newer request overtakes the
// one being built, whose result is dropped. The result waits in the builder until taken; a result
// never taken goes with the builder, which joins its thread.
class VocabTreeBuilder {
  public:
    // ready: called on the builder's thread when a result waits (with its filter flag).
    VocabTreeBuilder(std::vector<std::string> titles, std::function<void(bool filtered)> ready);
    ~VocabTreeBuilder();
    VocabTreeBuilder(const VocabTreeBuilder&) = delete;
    VocabTreeBuilder& operator=(const VocabTreeBuilder&) = delete;

    void Request(const std::string& filter);
    // The latest finished result (null when none waits).
    std::unique_ptr<VocabTreeNode> Take();
    void Stop();

  private:
    void Run();

    std::vector<std::string> titles_;
    std::function<void(bool)> ready_;
    std::mutex lock_;
    std::condition_variable wake_;
    int state_ = 1;  // 0 stop, 1 working or idle, 2 rebuild requested
    std::atomic<bool> overtaken_{false};
    std::string filter_;
    std::unique_ptr<VocabTreeNode> result_;
    std::thread thread_;
};

// What the user may do with an item.
struct ItemAccess {
    bool read = false;
    bool write = false;
    std::string refusal;  // why Read refuses (empty: it does not)
};
// online: a node is connected; serialOrBox: the channel is serial Modbus or the box (items need a
// Modbus address), otherwise a connected drive's items need a fieldbus address.
ItemAccess CheckItemAccess(const VocabItem& item, bool online, bool serialOrBox, bool connected);

// A typed value for an item of `size` bytes (1, 2 or 4) and sign, in the C locale; false when the
// text is no whole number within the item's range (the range is given back for the message).
bool ParseItemValue(const std::string& text, uint32_t size, bool isSigned, uint32_t& out, int64_t* minimum,
                    int64_t* maximum);
// The value read from a numeric item, as the value and hex fields show it.
std::string ItemValueText(uint32_t value, uint32_t size, bool isSigned);
std::string ItemHexText(uint32_t value, uint32_t size);
// The value field from a typed hex text (sign-extended for signed items); empty when no number.
std::string HexToDecimalText(const std::string& hex, uint32_t size, bool isSigned);

// The bytes a domain read asks for and a download may send: a read at most 16 MiB, a download at
// most the item's size (size 0: as the file gives them, up to 16 MiB).
constexpr uint32_t kMaxDomainBytes = 16u * 1024 * 1024;
uint32_t DomainReadSize(uint32_t typed, uint32_t itemSize);
uint32_t DomainWriteSize(uint32_t typed, uint32_t itemSize);

// The status line after a domain read: "%d: %s" with the leading printable characters (at most
// 100), else "%d bytes read".
std::string DomainReadStatus(const std::vector<uint8_t>& bytes);

}  // namespace config
