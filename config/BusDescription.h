#pragma once
// What the "Bus" tab shows, decided without a window: which page a bus type code gets, what the
// description's BUS element tells each fixed page, how the DIP-switch word reads, and the texts a
// cell's status shows.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace foundation {
class CXmlNode;
}

namespace config {

enum class BusPageKind { None, CANopen, Generic, MB485, Profibus };

// The page of a bus type code: 1, 2 CANopen; 3, 6, 7 generic; 4 RS-485; 5 Profibus; else none.
BusPageKind BusPageOf(int busType);
// The tab exists for codes 1 to 7 only.
inline bool HasBusTab(int busType) {
    return busType >= 1 && busType <= 7;
}

// Parse results of a fixed page's description.
enum : int { kBusDescriptionComplete = 0, kBusDescriptionIncomplete = 4, kBusDescriptionMissing = 5 };

struct BusChoice {
    std::string title;
    int32_t value = 0;
};

struct BusCounter {
    std::string title;
    std::string variable;
};

constexpr size_t kMaxBusCounters = 4;

// One fixed page's description: its variable names, lists and limits.
struct FixedBusDescription {
    int result = kBusDescriptionMissing;
    std::string address, baudRate, programmed;
    // RS-485 only.
    std::string timeOutFrame, txDelay, parity, stopBit, wordOrder;
    // The address range of the "Address" edit: shown, and enforced when min < max.
    bool hasRange = false;
    int32_t minValue = 0, maxValue = 0;
    std::vector<BusChoice> baudRates, dipBaudRates, parities, stopBits, wordOrders;
    // RS-485: baud-rate value -> the least transmit delay in 0.1 ms.
    std::map<int32_t, uint32_t> txDelayMin;
    std::vector<BusCounter> counters;

    bool RangeEnforced() const { return hasRange && minValue < maxValue; }
};

// Code 1: the drive description's setup lists and the fixed variable names (data: the
// description's data element, may be null).
FixedBusDescription ReadFixedCanopenDescription(const foundation::CXmlNode* data);
// The BUS element (null: result 5) of each fixed page.
FixedBusDescription ParseCanopenBus(const foundation::CXmlNode* bus);
FixedBusDescription ParseMb485Bus(const foundation::CXmlNode* bus);
FixedBusDescription ParseProfibusBus(const foundation::CXmlNode* bus);

// The texts a cell's status shows: 0 nothing (the value shows), 1 "nonexistent", 2 "read error",
// 3 empty.
std::string CellStatusText(uint8_t status);
// The combo status (1 read error, 2 nonexistent, 3 empty) a cell status shows as.
int ComboStatusOf(uint8_t cellStatus);

// What a refresh shows of a cell (status and value), by the kind of control; `keep` leaves the
// control as it is. Edits: the value's text or the status text (status 3: empty, or kept where the
// page keeps it). Check boxes: valid ones checked by the value and enabled; "nonexistent" the third
// state, disabled; a read error the third state, enabled. Drop lists: the table's entry of the value,
// else a status entry (1 read error, 2 nonexistent, 3 empty), never a "not found" one.
struct EditShown {
    bool keep = false;
    std::string text;
};
EditShown RefreshEdit(uint8_t status, const std::string& validText, bool keepOnNotRead);
struct CheckShown {
    bool keep = false;
    int state = 0;
    bool enabled = true;
};
CheckShown RefreshCheckBox(uint8_t status, uint32_t value, bool notReadAsReadError);
struct ComboShown {
    bool keep = false;
    int entry = -1;  // the table's entry, or -1 for the status entry
    int status = 0;
};
ComboShown RefreshComboBox(uint8_t status, uint32_t value, const std::vector<BusChoice>& table,
                           bool keepOnNotRead);

// The title of a value in a list; none when the list has no such value.
std::optional<std::string> ChoiceTitle(const std::vector<BusChoice>& choices, int32_t value);

// The DIP-switch fields: the address and the baud rate as shown.
struct DipSwitchText {
    std::string address;
    std::string baudRate;
};
// family1112: the drive belongs to the families 11 and 12 (CANopen: one 7+3-bit word).
DipSwitchText DecodeDipSwitches(BusPageKind kind, uint8_t status, uint32_t word, bool family1112,
                                const std::vector<BusChoice>& dipBaudRates);

// A 32-bit number typed by the user (decimal, blanks around it); none for anything else.
std::optional<int32_t> ParseTypedInt(const std::string& text);

}  // namespace config
