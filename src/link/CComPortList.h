#pragma once
#include <string>
#include <vector>

// One present serial port: its device path as both name and description.
class CDeviceListEntry {
public:
    CDeviceListEntry() = default;
    CDeviceListEntry(std::string name, std::string description)
        : m_strPortName(std::move(name)), m_strPortDescription(std::move(description))
    {
    }
    std::string m_strPortName;
    std::string m_strPortDescription;
};

// The serial ports present on the machine, by device path in natural order
// (ttyACM0 < ttyS2 < ttyS10 < ttyUSB0).
class CComPortList {
public:
    // Empties the list and fills it anew; 1 in every case, also when none is found.
    int Refresh();
    int EnumeratePorts();

    std::vector<std::string> m_portPaths;
    int m_nCount = 0;
    std::vector<CDeviceListEntry> m_entries;
};

namespace nm::link {
// Sorts device paths in natural order: digit runs compare by value.
void SortNaturally(std::vector<std::string>& paths);
bool NaturalLess(const std::string& a, const std::string& b);
}  // namespace nm::link
