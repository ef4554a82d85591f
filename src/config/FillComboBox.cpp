#include "config/FillComboBox.h"

#include <QComboBox>

#include <algorithm>

void FillComboBox(QComboBox* box, const std::vector<std::string>& texts, const std::vector<int>& data,
                  uint16_t count, int selected)
{
    box->clear();
    const size_t n = std::min<size_t>({count, texts.size(), data.size()});
    int selection = -1;
    for (size_t i = 0; i < n; ++i) {
        box->addItem(QString::fromStdString(texts[i]), data[i]);
        if (data[i] == selected)
            selection = static_cast<int>(i);
    }
    // Adding to an empty box selects its first item; only a matching one may stay selected.
    box->setCurrentIndex(selection);
}
