// The console on the screen model alone, for the tests.

#include "console/model.h"

#include <deque>

#include "console/terminal.h"

namespace console {

namespace {

// The records of the model consoles: kept until the test program ends, as a
// program's own console is.
std::deque<ConsoleRecord> gModelRecords;

}  // namespace

void OpenModelConsole(Console* console, int cols, int rows) {
  ConsoleRecord* record = &gModelRecords.emplace_back();
  ResetScreen(&record->screen, cols, rows);
  console->record = record;
}

void PlaceKeys(Console* console, std::string_view keys) { console->record->pendingKeys += keys; }

const Screen& ModelScreen(const Console& console) { return console.record->screen; }

}  // namespace console
