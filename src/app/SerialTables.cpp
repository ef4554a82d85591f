/*
 * Parallel name and value tables for the main dialog's port-setting boxes, with two helpers that
 * use them: FillSerialCombo fills a box from a table, and GetSerialComboValue maps the box's text
 * back to its code. A name and its value share an index, so each pair of arrays must keep the same
 * length and order.
 */
#include "app/SerialTables.h"

#include <QComboBox>

#include "link/LineSettings.h"

const char* const g_baudRateNames[15] = {"300",   "600",   "1200",  "2400",  "4800",   "9600",   "14400", "19200",
                                         "28800", "38400", "57600", "76800", "100000", "115200", "230400"};
const int g_baudRateValues[15] = {300,   600,   1200,  2400,  4800,   9600,   14400, 19200,
                                  28800, 38400, 57600, 76800, 100000, 115200, 230400};
const char* const g_parityNames[3] = {"None", "Even", "Odd"};
// The value order differs from the name order, so callers must look values up by index and never
// by list position.
const int g_parityValues[3] = {0, 2, 1};
const char* const g_stopBitsNames[2] = {"1", "2"};
const int g_stopBitsValues[2] = {0, 2};
const char* const g_dataBitsNames[2] = {"7", "8"};
const int g_dataBitsValues[2] = {7, 8};
const char* const g_flowControlNames[3] = {"None", "Software", "Hardware"};
const int g_flowControlValues[3] = {FLOW_NONE, FLOW_SOFTWARE, FLOW_HARDWARE};

// If two entries carry the current value, the last one is selected. If none does, the selection
// stays wherever addItem left it. For example, the baud table with current 9600 selects index 5.
void FillSerialCombo(QComboBox* box, const char* const* names, const int* values, int count, int current)
{
    for (int i = 0; i < count; ++i) {
        box->addItem(QString::fromLatin1(names[i]));
        if (values[i] == current)
            box->setCurrentIndex(box->count() - 1);
    }
}

// A match needs exact text, so "9600 " with a trailing space matches nothing. Because 0 is also a
// real value, as in the first parity and stop-bits entries, only ok tells a miss from a match.
int GetSerialComboValue(QComboBox* box, const char* const* names, const int* values, int count, bool* ok)
{
    // Typing into the edit field changes the text but not the selected item,
    // so the text the user sees is what counts.
    const QString text = box->currentText();
    for (int i = 0; i < count; ++i) {
        if (text == QString::fromLatin1(names[i])) {
            if (ok)
                *ok = true;
            return values[i];
        }
    }
    if (ok)
        *ok = false;
    return 0;
}
