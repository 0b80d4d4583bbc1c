/*
 * Turns the BUS element of a drive description, or the setup lists for one CANopen variant, into a
 * FixedBusDescription, and turns cell statuses and values into what the controls show. The parsers
 * collect the lists first, then the edits, and finish by setting the result, so a caller can tell
 * a complete description from one lacking lists or an address. The refresh and decode functions
 * keep no state: they take a cell's status and value, some with a list from the parsed
 * description, and return what to display.
 */
#include "config/BusDescription.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "drive/DriveDescription.h"
#include "foundation/XmlNode.h"

namespace config {

using foundation::CXmlNode;

BusPageKind BusPageOf(int busType) {
    switch (busType) {
        case 1:
        case 2:
            return BusPageKind::CANopen;
        case 3:
        case 6:
        case 7:
            return BusPageKind::Generic;
        case 4:
            return BusPageKind::MB485;
        case 5:
            return BusPageKind::Profibus;
        default:
            return BusPageKind::None;
    }
}

namespace {

// A whole 32-bit number of a description's decimal text ("Value" of a setup list); 0 for none.
int32_t DecimalValue(const std::string& text) {
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise turn a good number into 0.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno != 0) return 0;
    // The step through uint32_t keeps the low 32 bits, so "4294967295" becomes -1 and compares
    // equal to a cell value of 0xFFFFFFFF cast to int32_t.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The EDIT children every fixed page reads: "Address" with its range, the counters.
void ReadEdits(const CXmlNode& bus, FixedBusDescription& d, bool rs485) {
    for (const CXmlNode* edit : bus.Children()) {
        if (edit->Name() != "EDIT") continue;
        const std::string name = edit->GetAttribute("name");
        if (name == "Address") {
            d.address = edit->GetAttribute("address");
            d.minValue = edit->GetAttributeInt("minValue", 0);
            d.maxValue = edit->GetAttributeInt("maxValue", 0);
            // Set even when the limits are missing; both then read 0, and RangeEnforced stays
            // false because min is not below max.
            d.hasRange = true;
        } else if (name.compare(0, 7, "Counter") == 0) {
            // Counters beyond kMaxBusCounters are skipped, so the first four in document order are
            // kept.
            if (d.counters.size() < kMaxBusCounters)
                d.counters.push_back({edit->GetAttribute("title", "???"), edit->GetAttribute("address")});
        } else if (rs485 && name == "TimeOutFrame") {
            d.timeOutFrame = edit->GetAttribute("address");
        } else if (rs485 && name == "TxDelay") {
            d.txDelay = edit->GetAttribute("address");
        }
    }
    for (const CXmlNode* check : bus.Children()) {
        if (check->Name() == "CHECK" && check->GetAttribute("name") == "ProgrammedValue") {
            d.programmed = check->GetAttribute("address");
            // The first matching check box wins; later ones are ignored.
            break;
        }
    }
}

std::vector<BusChoice> ReadElements(const CXmlNode& list, bool hexValues) {
    std::vector<BusChoice> out;
    for (const CXmlNode* element : list.Children()) {
        if (element->Name() != "ELEMENT") continue;
        out.push_back({element->GetAttribute("Title"), hexValues
                                                           ? element->GetAttributeInt("Value", 0)
                                                           : DecimalValue(element->GetAttribute("Value"))});
    }
    return out;
}

}  // namespace

FixedBusDescription ReadFixedCanopenDescription(const CXmlNode* data) {
    FixedBusDescription d;
    auto read = [&](const char* name, std::vector<BusChoice>& out) {
        std::vector<std::string> titles, values;
        drive::CDriveDescription::GetSetupList(data, name, titles, values, nullptr, nullptr, nullptr, nullptr,
                                               nullptr);
        // Titles and values are paired by index and the shorter list sets the end, so a title
        // without a value is left out.
        for (size_t i = 0; i < titles.size() && i < values.size(); ++i)
            out.push_back({Trimmed(titles[i]), DecimalValue(values[i])});
    };
    read("AddressBaudRate", d.baudRates);
    read("DipSwitchBaudRate", d.dipBaudRates);
    d.address = "CanPortAddress_byMdb";
    d.baudRate = "CanPortBaudRate_byMdb";
    d.programmed = "CanPortSwitchSetUp";
    // The variable names above are constants, so only the two lists decide whether the description
    // is complete.
    d.result =
        !d.baudRates.empty() && !d.dipBaudRates.empty() ? kBusDescriptionComplete : kBusDescriptionIncomplete;
    return d;
}

FixedBusDescription ParseCanopenBus(const CXmlNode* bus) {
    FixedBusDescription d;
    // The result is still kBusDescriptionMissing from the struct's default, which sets a null
    // element apart from one that lacks data.
    if (bus == nullptr) return d;
    for (const CXmlNode* list : bus->Children()) {
        if (list->Name() != "LIST") continue;
        const std::string name = list->GetAttribute("Name");
        if (name == "AddressBaudRate") {
            d.baudRate = list->GetAttribute("Address");
            for (BusChoice& choice : ReadElements(*list, true)) d.baudRates.push_back(std::move(choice));
        } else if (name == "DipSwitchBaudRate") {
            for (BusChoice& choice : ReadElements(*list, true)) d.dipBaudRates.push_back(std::move(choice));
        }
    }
    // Has to run before the result is computed, because it fills d.address.
    ReadEdits(*bus, d, false);
    d.result = !d.baudRates.empty() && !d.dipBaudRates.empty() && !d.address.empty()
                   ? kBusDescriptionComplete
                   : kBusDescriptionIncomplete;
    return d;
}

FixedBusDescription ParseMb485Bus(const CXmlNode* bus) {
    FixedBusDescription d;
    if (bus == nullptr) return d;
    for (const CXmlNode* list : bus->Children()) {
        if (list->Name() != "LIST") continue;
        const std::string name = list->GetAttribute("Name");
        if (name == "AddressBaudRate") {
            d.baudRate = list->GetAttribute("Address");
            for (const CXmlNode* element : list->Children()) {
                if (element->Name() != "ELEMENT") continue;
                const int32_t value = DecimalValue(element->GetAttribute("Value"));
                d.baudRates.push_back({element->GetAttribute("Title"), value});
                const int32_t least = element->GetAttributeInt("TxDelayMin", 0);
                // A missing or negative minimum is stored as 0. The map is keyed by the baud-rate
                // value, so of two elements with the same value the later one sets the delay,
                // though both stay in the list.
                d.txDelayMin[value] = least > 0 ? static_cast<uint32_t>(least) : 0;
            }
        } else if (name == "DipSwitchBaudRate") {
            // Compared as the decimal numbers of their texts.
            for (BusChoice& choice : ReadElements(*list, false)) d.dipBaudRates.push_back(std::move(choice));
        } else if (name == "StopBit" || name == "Parity" || name == "WordOrder") {
            // The two references pick the target fields, so one body serves all three lists; none
            // of them counts towards the result.
            std::string& variable = name == "StopBit" ? d.stopBit : name == "Parity" ? d.parity : d.wordOrder;
            std::vector<BusChoice>& out = name == "StopBit"  ? d.stopBits
                                          : name == "Parity" ? d.parities
                                                             : d.wordOrders;
            variable = list->GetAttribute("Address");
            for (BusChoice& choice : ReadElements(*list, false)) out.push_back(std::move(choice));
        }
    }
    ReadEdits(*bus, d, true);
    d.result = !d.baudRates.empty() && !d.dipBaudRates.empty() && !d.address.empty()
                   ? kBusDescriptionComplete
                   : kBusDescriptionIncomplete;
    return d;
}

FixedBusDescription ParseProfibusBus(const CXmlNode* bus) {
    FixedBusDescription d;
    if (bus == nullptr) return d;
    ReadEdits(*bus, d, false);
    d.result = !d.address.empty() ? kBusDescriptionComplete : kBusDescriptionIncomplete;
    return d;
}

std::string CellStatusText(uint8_t status) {
    switch (status) {
        case 1:
            return "nonexistent";
        case 2:
            return "read error";
        default:
            return {};
    }
}

// The two numberings swap 1 and 2: a nonexistent cell (1) becomes combo status 2 and a read error
// (2) becomes 1. Everything else, including 0, maps to 3.
int ComboStatusOf(uint8_t cellStatus) {
    switch (cellStatus) {
        case 1:
            return 2;
        case 2:
            return 1;
        default:
            return 3;
    }
}

EditShown RefreshEdit(uint8_t status, const std::string& validText, bool keepOnNotRead) {
    EditShown shown;
    if (status == 3 && keepOnNotRead) {
        shown.keep = true;
        return shown;
    }
    shown.text = status == 0 ? validText : CellStatusText(status);
    return shown;
}

CheckShown RefreshCheckBox(uint8_t status, uint32_t value, bool notReadAsReadError) {
    CheckShown shown;
    if (status == 3) {
        if (!notReadAsReadError) {
            shown.keep = true;
            return shown;
        }
        // From here an unread cell behaves as a read error: third state, still enabled.
        status = 2;
    }
    shown.state = status == 0 ? (value != 0 ? 1 : 0) : 2;
    shown.enabled = status != 1;
    return shown;
}

ComboShown RefreshComboBox(uint8_t status, uint32_t value, const std::vector<BusChoice>& table,
                           bool keepOnNotRead) {
    ComboShown shown;
    if (status != 0) {
        if (status == 3 && keepOnNotRead) {
            shown.keep = true;
            return shown;
        }
        shown.status = ComboStatusOf(status);
        return shown;
    }
    // The cast lets a cell value of 0xFFFFFFFF match an entry of -1. Of duplicate values the first
    // entry is shown.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].value == static_cast<int32_t>(value)) {
            shown.entry = static_cast<int>(i);
            return shown;
        }
    // A value the list does not have: an empty entry.
    shown.status = 3;
    return shown;
}

std::optional<std::string> ChoiceTitle(const std::vector<BusChoice>& choices, int32_t value) {
    for (const BusChoice& choice : choices)
        if (choice.value == value) return choice.title;
    return std::nullopt;
}

DipSwitchText DecodeDipSwitches(BusPageKind kind, uint8_t status, uint32_t word, bool family1112,
                                const std::vector<BusChoice>& dipBaudRates) {
    DipSwitchText out;
    if (status != 0) {
        out.address = CellStatusText(status);
        // Profibus leaves the baud rate empty, here as in the valid case below.
        if (kind != BusPageKind::Profibus) out.baudRate = out.address;
        return out;
    }
    uint32_t address = 0, code = 0;
    switch (kind) {
        case BusPageKind::CANopen:
            if (family1112) {
                // Seven address bits, then three code bits: word 0x185 gives address 5 and code 3.
                // The other layout uses a full byte for each, so 0x0305 gives the same pair.
                address = word & 0x7F;
                code = (word >> 7) & 7;
            } else {
                address = word & 0xFF;
                code = (word >> 8) & 0xFF;
            }
            break;
        case BusPageKind::MB485:
            address = word & 0xFF;
            code = (word >> 8) & 0xFF;
            break;
        default:
            address = word & 0xFF;
            break;
    }
    out.address = std::to_string(address);
    if (kind == BusPageKind::Profibus) return out;
    // A code missing from the list shows as "read error" although the cell itself was read.
    out.baudRate = ChoiceTitle(dipBaudRates, static_cast<int32_t>(code)).value_or("read error");
    return out;
}

std::optional<int32_t> ParseTypedInt(const std::string& text) {
    const std::string t = Trimmed(text);
    if (t.empty()) return std::nullopt;
    size_t i = 0;
    if (t[0] == '+' || t[0] == '-') ++i;
    // A lone sign would otherwise pass the digit loop, which has nothing left to check.
    if (i == t.size()) return std::nullopt;
    for (size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') return std::nullopt;
    errno = 0;
    const long long value = std::strtoll(t.c_str(), nullptr, 10);
    // The accepted range spans signed and unsigned 32-bit input: "-1" and "4294967295" both give
    // -1, while "4294967296" is refused. errno catches numbers too long even for 64 bits.
    if (errno != 0 || value < INT32_MIN || value > static_cast<long long>(UINT32_MAX)) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace config
