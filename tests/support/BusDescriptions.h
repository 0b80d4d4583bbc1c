#pragma once
// Descriptions of the "Bus" tab's tests: the simulated drive's own with another BUS element and the
// dictionary items it names (ids, Modbus addresses and fieldbus indexes of the bus block).

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace bustest {

// One dictionary item of 1 to 8 bytes.
inline std::string Item(int n, const std::string& name, int size, bool writable) {
    return "<ITEM id=\"" + std::to_string(1900 + n) + "\" name=\"" + name + "\" title=\"" + name +
           "\" modbusaddress=\"" + std::to_string(9000 + 4 * n) + "\" fieldbusaddress=\"0x3A00." +
           std::to_string(1 + n) + "\" size=\"" + std::to_string(size) + "\" read=\"1\" write=\"" +
           (writable ? "1" : "0") + "\" class=\"" + (writable ? "setting" : "data") + "\"/>\n";
}

// The text of the simulated drive's own description from `start` to the end of `end` after it
// (empty when there is none): what a test's edit replaces, word for word.
inline std::string StockText(const std::string& start, const std::string& end) {
    std::ifstream in(std::filesystem::path(TUNOVA_FIXTURES) / ".." / ".." / "app" / "data" / "Xml" /
                     "1234_2_3_1.xml");
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t from = xml.find(start);
    const size_t to = from == std::string::npos ? from : xml.find(end, from);
    return to == std::string::npos ? std::string() : xml.substr(from, to + end.size() - from);
}

// The drive's own bus element and the dictionary group of its variables.
inline std::string StockBus() {
    return StockText("<BUS Type=\"CAN\" format=\"0\">", "</BUS>");
}
inline std::string StockBusItems() {
    return StockText("<GROUP name=\"Fieldbus\">", "</GROUP>");
}

// The replacements that give the simulated drive's description this bus and these items in place
// of its own.
inline std::vector<std::pair<std::string, std::string>> WithBus(const std::string& bus,
                                                                const std::string& items) {
    return {{StockBus(), bus}, {StockBusItems(), "<GROUP name=\"Fieldbus\">" + items + "</GROUP>"}};
}

// Modbus RS-485: the least transmit delay of each baud rate, a counter.
inline const std::string kRs485Bus = R"(<BUS Type="MB485">
  <LIST Name="AddressBaudRate" Address="MainPortBaudRate">
    <ELEMENT Title="9600" Value="2" TxDelayMin="20"/><ELEMENT Title="19200" Value="3" TxDelayMin="5"/>
    <ELEMENT Title="115200" Value="6"/>
  </LIST>
  <LIST Name="DipSwitchBaudRate"><ELEMENT Title="9600" Value="1"/><ELEMENT Title="19200" Value="2"/></LIST>
  <LIST Name="Parity" Address="MainPortParity"><ELEMENT Title="None" Value="0"/><ELEMENT Title="Even" Value="2"/></LIST>
  <LIST Name="StopBit" Address="MainPortStopBit"><ELEMENT Title="1" Value="1"/><ELEMENT Title="2" Value="2"/></LIST>
  <LIST Name="WordOrder" Address="MainPortWordOrder"><ELEMENT Title="Little endian" Value="0"/><ELEMENT Title="Big endian" Value="1"/></LIST>
  <EDIT name="Address" address="MainPortAddress" minValue="1" maxValue="247"/>
  <EDIT name="TimeOutFrame" address="MainPortTimeOut"/>
  <EDIT name="TxDelay" address="MainPortTxDelay"/>
  <EDIT name="Counter1" title="Frames" address="MainPortFrames"/>
  <CHECK name="ProgrammedValue" address="MainPortUseProgrammed"/>
</BUS>)";

inline const std::string kRs485Items =
    Item(0, "DipSwitches", 4, false) + Item(1, "MainPortAddress", 4, true) +
    Item(2, "MainPortBaudRate", 4, true) + Item(3, "MainPortBaudRateActual", 4, false) +
    Item(4, "MainPortParity", 4, true) + Item(5, "MainPortStopBit", 4, true) +
    Item(6, "MainPortWordOrder", 4, true) + Item(7, "MainPortTimeOut", 4, true) +
    Item(8, "MainPortTxDelay", 4, true) + Item(9, "MainPortUseProgrammed", 4, true) +
    Item(10, "MainPortFrames", 4, true);

}  // namespace bustest
