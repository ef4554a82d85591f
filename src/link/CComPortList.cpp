/*
 * Lists the serial ports that QSerialPortInfo reports, sorts their device paths so that digit runs
 * compare by value, drops adjacent duplicates and stores each path as both name and description.
 * Refresh and EnumeratePorts both empty all three members first, so the lists always match
 * m_nCount.
 */
#include "link/CComPortList.h"

#include <QSerialPortInfo>

#include <algorithm>

namespace nm::link {

bool NaturalLess(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i] >= '0' && a[i] <= '9';
        const bool digitB = b[j] >= '0' && b[j] <= '9';
        if (digitA && digitB) {
            size_t endA = i, endB = j;
            while (endA < a.size() && a[endA] >= '0' && a[endA] <= '9')
                ++endA;
            while (endB < b.size() && b[endB] >= '0' && b[endB] <= '9')
                ++endB;
            // Compare by value: strip leading zeros, then length, then digits.
            size_t startA = i, startB = j;
            // Stops one digit short of the run's end, so "00" keeps a single "0" and still
            // compares as a number.
            while (startA + 1 < endA && a[startA] == '0')
                ++startA;
            while (startB + 1 < endB && b[startB] == '0')
                ++startB;
            // A longer digit run without leading zeros is the larger number: "ttyS2" against
            // "ttyS10" compares 1 digit with 2, so ttyS2 sorts first.
            if (endA - startA != endB - startB)
                return endA - startA < endB - startB;
            const int cmp = a.compare(startA, endA - startA, b, startB, endB - startB);
            if (cmp != 0)
                return cmp < 0;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // When one string is a prefix of the other, the shorter one is less; equal tails give false
    // both ways.
    return a.size() - i < b.size() - j;
}

void SortNaturally(std::vector<std::string>& paths) { std::stable_sort(paths.begin(), paths.end(), NaturalLess); }

}  // namespace nm::link

int CComPortList::Refresh()
{
    m_entries.clear();
    m_portPaths.clear();
    m_nCount = 0;
    return EnumeratePorts();
}

int CComPortList::EnumeratePorts()
{
    m_entries.clear();
    m_portPaths.clear();
    m_nCount = 0;
    std::vector<std::string> paths;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        paths.push_back(info.systemLocation().toStdString());
    nm::link::SortNaturally(paths);
    // std::unique removes only neighbouring equal strings, which the sort has just brought
    // together.
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    for (const auto& path : paths) {
        m_entries.emplace_back(path, path);
        m_portPaths.push_back(path);
        ++m_nCount;
    }
    return 1;
}
