// porttest's menu as the end-to-end tests expect to see it: eight rows, the first
// and the last empty.
#pragma once

#include <string>
#include <vector>

inline const std::vector<std::string> kPorttestMenu = {
    "",
    "  A  - read All",
    "  W  - Write port",
    "  R  - Read port",
    "  C  - read Continuous",
    "  M  - read Masked",
    " ESC - GAME OVER",
    "",
};
