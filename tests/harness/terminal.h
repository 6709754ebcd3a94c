// End-to-end test harness: starts a real binary under a pseudo-terminal, feeds what
// it writes to libvterm, types keys, and reads back the screen grid, the cursor,
// the exit status and the terminal's modes after the program has gone.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "tests/harness/status_answer.h"
#include "tests/harness/system.h"

struct VTerm;
struct VTermScreen;

// A program to start on a terminal: the one way the tests and benchmarks start one.
struct TermOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path (or a wrapper's, such
                                  // as sh, whose words then start the program)
  std::vector<std::string> env;   // changes to a clean environment of PATH, HOME,
                                  // TERM=xterm-256color and LANG=C.UTF-8 (plus the
                                  // sanitizers' options, if set), made in order:
                                  // NAME=VALUE sets NAME, replacing what it had, and a
                                  // bare NAME removes it; so a later entry wins. The
                                  // emulator decodes UTF-8 when the locale does
  std::string cwd;                // empty: the test's own
  bool asNobody = false;          // run as user and group nobody when the test is
                                  // root, so that file permissions hold for it (the
                                  // program itself is opened as root: its folder
                                  // need not be open to nobody)
  int cols = 80;
  int rows = 25;
};

struct TermSession {
  pid_t pid = -1;
  int master = -1;
  int slave = -1;  // kept open so the modes can be read after the exit
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  std::string output;  // every byte the program wrote
  bool exited = false;
  int status = -1;            // exit code, or 128 + signal
  struct termios startModes;  // the modes the program found
  bool holdAnswers = false;   // see SetAnswering
  std::string heldAnswers;
  std::string oddAnswer;  // see SetAnswerForm
  int answerDelayMs = 0;
  struct LateAnswer {
    std::chrono::steady_clock::time_point due;
    std::string bytes;
  };
  std::deque<LateAnswer> lateAnswers;  // in the order they are due
  bool cursorVisible = true;           // the emulator's state, as the output left it
  bool altScreen = false;
};

// Starts the program on a new pseudo-terminal of options.cols x options.rows with
// the kernel's default modes; false and a message when it cannot (exec included).
bool StartTerm(TermSession* session, const TermOptions& options, std::string* error);

// Gives the terminal a new size, as its user resizing the window does: the
// emulator's screen and the pseudo-terminal's size, which signals the program.
void ResizeTerm(TermSession* session, int cols, int rows);

// Types |bytes| into the terminal.
void SendKeys(TermSession* session, std::string_view bytes);

// From now on the emulator's answers to the program's queries are written back as
// they come (true, as from the start) or held back (false: a terminal that answers
// late, or never); turned on again, the held ones go first.
void SetAnswering(TermSession* session, bool answering);

// From now on each answer to the program's status query is |oddAnswer| instead of
// the emulator's (empty: the emulator's own), and reaches the program |delayMs|
// after the query did: a terminal that answers with something else, or late.
void SetAnswerForm(TermSession* session, std::string oddAnswer, int delayMs);

// Reads what the program writes for |milliseconds| (at least one pass).
void Pump(TermSession* session, int milliseconds);

// Takes in |length| bytes the caller read from session->master itself (a reader
// of its own pace): kept in output, shown by the emulator, and the emulator's
// answers to queries among them written back to the program at once, as every
// read of the harness does.
void TakeOutput(TermSession* session, const char* bytes, size_t length);

// Pumps until the screen shows |text| somewhere (or on |row|, counted from 1) or
// the time runs out.
bool WaitForText(TermSession* session, std::string_view text, int timeoutMs = 5000);
bool WaitForRow(TermSession* session, int row, std::string_view text, int timeoutMs = 5000);

// Row |row| (from 1) with trailing blanks removed, read cell by cell from the screen
// showing now (the alternate one while the program has it on), UTF-8 encoded; the
// whole screen, one row a line, each ending in '\n'.
std::string RowText(TermSession* session, int row);
std::string ScreenText(TermSession* session);

// Rows |firstRow| to |lastRow| read as one text that wrapped at the right edge or
// at a blank: a row that reaches the right edge runs on into the next as it
// stands, the blanks that end a shorter row read as one; trailing blanks of the
// last removed.
std::string WrappedText(TermSession* session, int firstRow, int lastRow);

// The cursor, counted from 1.
void CursorPosition(TermSession* session, int* col, int* row);

// Pumps until the program ends, then takes in the rest of its output; false when
// it is still running after |timeoutMs|. The status is then in session->status.
bool WaitExit(TermSession* session, int timeoutMs = 5000);

// The pseudo-terminal's modes now (after the exit: what the program left behind).
struct termios CurrentModes(TermSession* session);

// What the program left changed on the terminal, one clause per fault joined by
// "; ", or empty when the terminal is as it was found: every termios flag and
// control character, the cursor visible, the cursor and keypad keys back in normal
// mode (the last application-mode switch undone), the main screen showing.
std::string TerminalNotRestored(TermSession* session);

// Kills the program if it still runs and frees everything.
void CloseTerm(TermSession* session);
