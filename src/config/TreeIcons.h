#pragma once
#include <QIcon>

namespace nm::config {

// The settings tree's item icon: a blue arrow pointing right, drawn green
// while its item is selected. The same icon every time; GUI thread only.
QIcon SettingTreeIcon();

}  // namespace nm::config
