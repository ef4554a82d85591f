#pragma once
#include <cstdint>
#include <string>
#include <vector>

class QComboBox;

// Empties the box and adds the first count texts in order, each with its
// item data; the item whose data equals selected becomes the selection (the
// last such when several do), and with none no item is selected.
void FillComboBox(QComboBox* box, const std::vector<std::string>& texts, const std::vector<int>& data,
                  uint16_t count, int selected);
