// What the end-to-end tests expect of a program's terminal, as gtest checks: rows
// waited for and then checked, and porttest ended at its menu.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/terminal.h"

// Pumps until |session| shows |lines| from |row| down, each exactly (or 5 s pass, or
// the program ends), then checks every one of them.
inline void ExpectRows(TermSession* session, int row, const std::vector<std::string>& lines) {
  auto shown = [&] {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (RowText(session, row + static_cast<int>(i)) != lines[i]) return false;
    }
    return true;
  };
  for (int waited = 0; !shown() && waited < 5000 && !session->exited; waited += 10) {
    Pump(session, 10);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(RowText(session, row + static_cast<int>(i)), lines[i]) << "row " << row + i << "\n"
                                                                     << ScreenText(session);
  }
}

// Types Escape at porttest's menu and expects the clean end that follows: the
// program gone, with status 0.
inline void QuitAtMenu(TermSession* session) {
  SendKeys(session, "\x1b");
  ASSERT_TRUE(WaitExit(session)) << ScreenText(session);
  EXPECT_EQ(session->status, 0);
}
