#pragma once
#include <cstdint>

class QComboBox;

// The port-setting boxes of the main dialog: names as shown, in list order,
// and the codes they stand for.
extern const char* const g_baudRateNames[15];
extern const int g_baudRateValues[15];
extern const char* const g_parityNames[3];
extern const int g_parityValues[3];
extern const char* const g_stopBitsNames[2];
extern const int g_stopBitsValues[2];
extern const char* const g_dataBitsNames[2];
extern const int g_dataBitsValues[2];
extern const char* const g_flowControlNames[3];
extern const int g_flowControlValues[3];

// Appends the names to the box and selects the one whose value is current.
void FillSerialCombo(QComboBox* box, const char* const* names, const int* values, int count, int current);
// The value of the name the box shows, selected or typed; 0, with ok set
// to false, when its text is none of the names.
int GetSerialComboValue(QComboBox* box, const char* const* names, const int* values, int count, bool* ok = nullptr);
