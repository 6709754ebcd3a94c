// End-to-end test harness: the program runs on the slave side of a pseudo-terminal
// of its own; every byte it writes goes through libvterm, whose grid the tests read.

#include "tests/harness/terminal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <utmp.h>
#include <vterm.h>

#include "console/keys.h"

// Runs one program per TermSession on a pseudo-terminal and mirrors its screen in libvterm.
// StartTerm must come first and CloseTerm last, since the functions between them use the handles
// StartTerm stores in the session. Output goes from the master through ReadOnce, or a caller's own
// read, to TakeOutput, which logs the raw bytes, feeds the emulator and passes its answers back to
// the program. There is no background thread, so the screen, the late answers and the exit status
// move on only while some call is reading. The waiting functions therefore alternate ReadOnce with
// Reap, and Drain picks up the last output once the program has ended.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Variables passed through from the test's own environment, so that sanitizer
// builds report the same way in the program as in the test.
constexpr const char* kPassedThrough[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

// Cut to whole milliseconds and never below 0: half a millisecond left counts as 0, which the
// loops below take as time up. A negative result would make poll wait without limit.
int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// Makes the change |entry| to |env|: NAME=VALUE sets NAME, replacing the entry
// that had it; a bare NAME removes it.
void SetVariable(std::vector<std::string>* env, const std::string& entry) {
  size_t equals = entry.find('=');
  // The '=' belongs to the prefix so that LANG does not match LANGUAGE=. For a bare NAME, |equals|
  // is npos and substr takes the whole entry.
  std::string prefix = entry.substr(0, equals) + "=";
  auto named = std::find_if(env->begin(), env->end(), [&](const std::string& existing) {
    return existing.starts_with(prefix);
  });
  if (equals == std::string::npos) {
    // Removing a variable that is not there changes nothing.
    if (named != env->end()) env->erase(named);
  } else if (named != env->end()) {
    *named = entry;
  } else {
    env->push_back(entry);
  }
}

std::vector<std::string> ProgramEnvironment(const TermOptions& options) {
  const char* home = getenv("HOME");
  std::vector<std::string> env = {
      "PATH=/usr/local/bin:/usr/bin:/bin",
      std::string("HOME=") + (home != nullptr ? home : "/"),
      "TERM=xterm-256color",
      "LANG=C.UTF-8",
  };
  for (const char* name : kPassedThrough) {
    if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  // Applied last, so a test can replace or remove any of the entries above, the sanitizer options
  // included.
  for (const std::string& entry : options.env) SetVariable(&env, entry);
  return env;
}

// Whether the program's locale (LC_ALL, else LC_CTYPE, else LANG) speaks UTF-8: the
// emulator decodes its output the same way.
bool SpeaksUtf8(const std::vector<std::string>& env) {
  for (const char* name : {"LC_ALL=", "LC_CTYPE=", "LANG="}) {
    for (const std::string& entry : env) {
      // An entry with an empty value is passed over, so "LC_ALL=" leaves the choice to LC_CTYPE
      // and then LANG. The first one with a value decides: LC_ALL=C beats LANG=C.UTF-8 and gives
      // false.
      if (entry.rfind(name, 0) != 0 || entry.size() == strlen(name)) continue;
      std::string value = entry.substr(strlen(name));
      std::transform(value.begin(), value.end(), value.begin(), ::tolower);
      return value.find("utf-8") != std::string::npos || value.find("utf8") != std::string::npos;
    }
  }
  return false;
}

// Writes the late answers that are due by now.
void WriteDueAnswers(TermSession* session) {
  auto& late = session->lateAnswers;
  // Only the front is looked at, so an answer waits behind those queued before it and the program
  // gets them in order.
  while (!late.empty() && late.front().due <= Clock::now()) {
    WriteAllBytes(session->master, late.front().bytes.data(), late.front().bytes.size());
    late.pop_front();
  }
}

// Passes what the emulator has to say back (answers to queries) to the program,
// unless the answers are held; in the form and after the delay SetAnswerForm set.
void AnswerQueries(TermSession* session) {
  char chunk[256];
  size_t length;
  while ((length = vterm_output_read(session->vt, chunk, sizeof chunk)) > 0) {
    std::string answer(chunk, length);
    if (!session->oddAnswer.empty()) {
      std::string ready = kStatusReady;
      // The search goes on behind the replacement. An |oddAnswer| that itself contains the ready
      // answer would otherwise be found and replaced without end.
      for (size_t at = answer.find(ready); at != std::string::npos;
           at = answer.find(ready, at + session->oddAnswer.size())) {
        answer.replace(at, ready.size(), session->oddAnswer);
      }
    }
    // Holding goes before delaying. A held answer already has its odd form here and is later
    // released without the delay.
    if (session->holdAnswers) {
      session->heldAnswers += answer;
    } else if (session->answerDelayMs > 0) {
      session->lateAnswers.push_back(
          {Clock::now() + std::chrono::milliseconds(session->answerDelayMs), answer});
    } else {
      WriteAllBytes(session->master, answer.data(), answer.size());
    }
  }
}

// Follows the emulator's cursor visibility and alternate screen as the output
// switches them.
int OnTerminalProperty(VTermProp property, VTermValue* value, void* user) {
  // |user| is the session pointer given to libvterm in StartTerm, so a started session has to stay
  // at the same address until CloseTerm.
  auto* session = static_cast<TermSession*>(user);
  if (property == VTERM_PROP_CURSORVISIBLE) session->cursorVisible = value->boolean;
  if (property == VTERM_PROP_ALTSCREEN) session->altScreen = value->boolean;
  return 1;
}

// True when the last of |on| in |output| comes after the last of |off|: the mode
// the pair switches is still on.
bool LeftOn(const std::string& output, std::string_view on, std::string_view off) {
  // The last occurrences decide, so any number of on and off pairs is fine as long as an off comes
  // last. Output without |on| counts as off.
  size_t lastOn = output.rfind(on);
  size_t lastOff = output.rfind(off);
  return lastOn != std::string::npos && (lastOff == std::string::npos || lastOff < lastOn);
}

// Reads what the program wrote, waiting up to |waitMs| for the first byte; true
// when something was read.
bool ReadOnce(TermSession* session, int waitMs) {
  WriteDueAnswers(session);
  if (!session->lateAnswers.empty()) {
    // The wait is cut short at the next late answer: with |waitMs| 20 and an answer due in 5 ms,
    // poll gets 5. ReadOnce can thus return false before |waitMs| is over, and callers with a
    // deadline have to loop.
    int left = MillisecondsLeft(session->lateAnswers.front().due);
    if (waitMs < 0 || left < waitMs) waitMs = left;
  }
  pollfd watch{session->master, POLLIN, 0};
  int ready = poll(&watch, 1, waitMs);
  // An answer that fell due during the poll goes out before any new output is taken in.
  WriteDueAnswers(session);
  if (ready <= 0 || !(watch.revents & POLLIN)) return false;
  char bytes[4096];
  ssize_t n = read(session->master, bytes, sizeof bytes);
  if (n <= 0) return false;
  TakeOutput(session, bytes, static_cast<size_t>(n));
  return true;
}

// Notes the program's end, if it has ended, without waiting.
void Reap(TermSession* session) {
  // Once reaped, the pid may belong to another process, so it is not waited for again.
  if (session->exited || session->pid <= 0) return;
  int status;
  // Returns 0 while the program runs. Without WUNTRACED a stopped program is not reported either,
  // and still counts as running.
  pid_t done = waitpid(session->pid, &status, WNOHANG);
  if (done != session->pid) return;
  session->exited = true;
  // A program killed by SIGKILL (9) gets status 137, apart from a plain exit code such as 1.
  session->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// After the end, takes in what is still on its way through the pseudo-terminal.
void Drain(TermSession* session) {
  // The session keeps the slave open, so no hangup marks the end of the output; a wait that brings
  // nothing does.
  while (ReadOnce(session, 50)) {
  }
}

bool ScreenHas(TermSession* session, std::string_view text) {
  // Rows are joined by '\n' with their trailing blanks cut, so a phrase that wraps onto the next
  // row is not found here; WrappedText serves for that.
  return ScreenText(session).find(text) != std::string::npos;
}

void AppendUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // For example, U+2500 becomes E2 94 80: the top 4 bits, then two groups of 6.
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Row |row| (from 1) at full width, blanks included.
std::string FullRow(TermSession* session, int row) {
  int rows, cols;
  vterm_get_size(session->vt, &rows, &cols);
  std::string text;
  // A row off the screen reads as empty text, not as blanks, which WrappedText relies on to add
  // nothing for it.
  if (row < 1 || row > rows) return text;
  for (int col = 0; col < cols; ++col) {
    VTermScreenCell cell;
    if (!vterm_screen_get_cell(session->screen, VTermPos{row - 1, col}, &cell)) continue;
    if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide one
    // A cell nothing was written to holds 0; it becomes a blank so that later text keeps its
    // column.
    if (cell.chars[0] == 0) {
      text.push_back(' ');
      continue;
    }
    // A cell can hold a base character followed by combining ones; the list ends at a 0 or when
    // the cell is full.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(&text, cell.chars[i]);
    }
  }
  return text;
}

}  // namespace

void ResizeTerm(TermSession* session, int cols, int rows) {
  // The emulator changes first, so that what the program redraws on the signal lands on a grid of
  // the new size. libvterm takes rows before columns.
  vterm_set_size(session->vt, rows, cols);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(cols);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(session->master, TIOCSWINSZ, &size);
}

// Resets |session| without closing it, so one still in use must go through CloseTerm first or its
// program and descriptors are lost. On failure the descriptors opened here are closed and the
// session holds none, so CloseTerm on it does nothing harmful.
bool StartTerm(TermSession* session, const TermOptions& options, std::string* error) {
  *session = TermSession{};
  if (options.argv.empty()) {
    *error = "no program to start";
    return false;
  }
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.cols);
  size.ws_row = static_cast<unsigned short>(options.rows);
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    *error = std::string("openpty: ") + strerror(errno);
    return false;
  }
  // Close-on-exec keeps these two out of this program and of others started later; the program has
  // the terminal as descriptors 0 to 2 from login_tty.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  // Taken before the fork, so the program cannot have changed anything yet. TerminalNotRestored
  // compares against this.
  tcgetattr(slave, &session->startModes);

  // Everything the child needs is built before the fork: it only calls exec.
  std::vector<std::string> env = ProgramEnvironment(options);
  std::vector<char*> envp;
  // |envp| and |argv| point into the strings of |env| and |args|, which must not change or go away
  // before the exec.
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = options.argv;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  uid_t uid = 0;
  gid_t gid = 0;
  // When the test is not root, asNobody has no effect and the program runs as the test's own user.
  bool dropUser = options.asNobody && geteuid() == 0;
  if (dropUser) {
    const passwd* nobody = getpwnam("nobody");
    uid = nobody != nullptr ? nobody->pw_uid : 65534;
    gid = nobody != nullptr ? nobody->pw_gid : 65534;
  }

  // Nobody may not be able to reach the build folder (a checkout under a private
  // folder): the program is opened while we are still root and run from that.
  int programFd = -1;
  // A bare name such as sh is left to execvp, which looks it up in PATH.
  if (dropUser && options.argv[0].find('/') != std::string::npos) {
    programFd = open(options.argv[0].c_str(), O_RDONLY | O_CLOEXEC);
    if (programFd < 0) {
      *error = "cannot open " + options.argv[0] + ": " + strerror(errno);
      close(master);
      close(slave);
      return false;
    }
  }

  // The child reports a failed exec through this pipe; a successful exec closes it.
  int execPipe[2];
  if (pipe2(execPipe, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + strerror(errno);
    close(master);
    close(slave);
    if (programFd >= 0) close(programFd);
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("fork: ") + strerror(errno);
    close(master);
    close(slave);
    close(execPipe[0]);
    close(execPipe[1]);
    if (programFd >= 0) close(programFd);
    return false;
  }
  if (pid == 0) {
    close(master);
    close(execPipe[0]);
    sigset_t none;
    sigemptyset(&none);
    // The signal mask and ignored signals survive an exec; without this reset the program would
    // inherit whatever the test runner had set.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    int err = 0;
    // Starts a new session with the slave as controlling terminal and as standard input, output
    // and error. Ctrl-C and window size signals reach the program only because of this.
    if (login_tty(slave) != 0) err = errno;
    // The order matters: after setuid the process is no longer root and could not change its
    // groups.
    if (err == 0 && dropUser &&
        (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
      err = errno;
    }
    // Comes after the change of user, so nobody must be able to enter |cwd|.
    if (err == 0 && !options.cwd.empty() && chdir(options.cwd.c_str()) != 0) err = errno;
    if (err == 0) {
      // execvp takes no environment argument: it passes on |environ| and also searches the PATH
      // found there, so the program's own PATH counts, not the test's.
      environ = envp.data();
      if (programFd >= 0) {
        fexecve(programFd, argv.data(), envp.data());
      } else {
        execvp(argv[0], argv.data());
      }
      err = errno;
    }
    (void)!write(execPipe[1], &err, sizeof err);
    // Unlike exit, _exit skips the exit handlers and buffered output that the child copied from
    // the test.
    _exit(127);
  }
  // The parent's write end has to go before the read below, which would otherwise never see the
  // end of the pipe.
  close(execPipe[1]);
  if (programFd >= 0) close(programFd);
  int childErrno = 0;
  ssize_t n;
  do {
    n = read(execPipe[0], &childErrno, sizeof childErrno);
  } while (n < 0 && errno == EINTR);
  close(execPipe[0]);
  // A full errno arrived, so the exec or a step before it failed. After a successful exec the pipe
  // closes empty and |n| is 0.
  if (n == sizeof childErrno) {
    *error = "cannot start " + options.argv[0] + ": " + strerror(childErrno);
    // The child is already on its way out; waiting for it leaves no zombie behind.
    waitpid(pid, nullptr, 0);
    close(master);
    close(slave);
    return false;
  }

  session->pid = pid;
  session->master = master;
  session->slave = slave;
  session->vt = vterm_new(options.rows, options.cols);
  vterm_set_utf8(session->vt, SpeaksUtf8(env) ? 1 : 0);
  session->screen = vterm_obtain_screen(session->vt);
  // Static because libvterm keeps the pointer, not a copy of the table.
  static const VTermScreenCallbacks kCallbacks = {.settermprop = OnTerminalProperty};
  vterm_screen_set_callbacks(session->screen, &kCallbacks, session);
  // Without this libvterm keeps no alternate screen, and full-screen programs would draw over the
  // main one.
  vterm_screen_enable_altscreen(session->screen, 1);
  vterm_screen_reset(session->screen, 1);
  return true;
}

void TakeOutput(TermSession* session, const char* bytes, size_t length) {
  // The raw bytes are kept as well because LeftOn searches them for mode switches.
  session->output.append(bytes, length);
  vterm_input_write(session->vt, bytes, length);
  AnswerQueries(session);
}

void SendKeys(TermSession* session, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of |bytes|; |done| marks where the next one starts.
    ssize_t n = write(session->master, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The input queue is full: let the program read some, taking in its output.
      ReadOnce(session, 10);
      continue;
    }
    done += static_cast<size_t>(n);
  }
}

void SetAnswering(TermSession* session, bool answering) {
  session->holdAnswers = !answering;
  if (!answering) return;
  // Goes straight to the master, past any delay set by SetAnswerForm. Clearing afterwards keeps a
  // second call from sending the same answers again.
  WriteAllBytes(session->master, session->heldAnswers.data(), session->heldAnswers.size());
  session->heldAnswers.clear();
}

void SetAnswerForm(TermSession* session, std::string oddAnswer, int delayMs) {
  session->oddAnswer = std::move(oddAnswer);
  session->answerDelayMs = delayMs;
}

void Pump(TermSession* session, int milliseconds) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  // A read returns as soon as output comes, so the loop goes on until the time is up, even after
  // the program has ended. With 0 ms there is still one pass.
  do {
    ReadOnce(session, MillisecondsLeft(deadline));
    Reap(session);
  } while (MillisecondsLeft(deadline) > 0);
}

bool WaitForText(TermSession* session, std::string_view text, int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Checked before any reading, so text left on the screen from earlier succeeds at once. A test
    // waiting for a change needs text that was not there before.
    if (ScreenHas(session, text)) return true;
    if (session->exited || MillisecondsLeft(deadline) == 0) return false;
    // Short slices let Reap notice an exit even when the program writes nothing.
    ReadOnce(session, std::min(20, MillisecondsLeft(deadline)));
    Reap(session);
    // The last output may hold the text, so it is taken in and the loop checks the screen once
    // more before giving up.
    if (session->exited) Drain(session);
  }
}

bool WaitForRow(TermSession* session, int row, std::string_view text, int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Trailing blanks are already cut from the row, so |text| ending in a blank matches only when
    // something follows it there.
    if (RowText(session, row).find(text) != std::string::npos) return true;
    if (session->exited || MillisecondsLeft(deadline) == 0) return false;
    ReadOnce(session, std::min(20, MillisecondsLeft(deadline)));
    Reap(session);
    if (session->exited) Drain(session);
  }
}

std::string RowText(TermSession* session, int row) {
  std::string text = FullRow(session, row);
  // For an all-blank row the search gives npos, and npos + 1 is 0, so the whole row goes.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string ScreenText(TermSession* session) {
  int rows, cols;
  vterm_get_size(session->vt, &rows, &cols);
  std::string text;
  for (int row = 1; row <= rows; ++row) {
    text += RowText(session, row);
    text.push_back('\n');
  }
  return text;
}

std::string WrappedText(TermSession* session, int firstRow, int lastRow) {
  std::string text;
  for (int row = firstRow; row <= lastRow; ++row) {
    std::string full = FullRow(session, row);
    // On 10 columns, "hello worl" and "d again" join to "hello world again", since the first row
    // has no blank at the edge. "hello" and "world" on rows of their own become "hello world".
    if (full.empty() || full.back() != ' ') {
      text += full;
    } else {
      text.append(full, 0, full.find_last_not_of(' ') + 1);  // npos + 1 == 0
      text += ' ';
    }
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void CursorPosition(TermSession* session, int* col, int* row) {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(session->vt), &position);
  *col = position.col + 1;
  *row = position.row + 1;
}

bool WaitExit(TermSession* session, int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Comes before the time check, so a program that has already ended is seen even with
    // |timeoutMs| 0.
    Reap(session);
    if (session->exited) {
      Drain(session);
      return true;
    }
    if (MillisecondsLeft(deadline) == 0) return false;
    // Reading while waiting also matters to the program: one blocked on a full terminal could not
    // reach its end.
    ReadOnce(session, std::min(20, MillisecondsLeft(deadline)));
  }
}

struct termios CurrentModes(TermSession* session) {
  struct termios modes {};
  // Works after the exit because the session holds its own slave descriptor; it has to be called
  // before CloseTerm.
  tcgetattr(session->slave, &modes);
  return modes;
}

// Meant to follow WaitExit, whose drain brings in the program's closing sequences; before that the
// cursor and screen checks may see a state it is still about to undo.
std::string TerminalNotRestored(TermSession* session) {
  std::vector<std::string> faults;
  termios now = CurrentModes(session);
  const termios& was = session->startModes;
  struct Flag {
    const char* name;
    tcflag_t termios::*field;
    tcflag_t bit;
  };
  static const Flag kFlags[] = {
      {"ICANON", &termios::c_lflag, ICANON}, {"ECHO", &termios::c_lflag, ECHO},
      {"ISIG", &termios::c_lflag, ISIG},     {"IEXTEN", &termios::c_lflag, IEXTEN},
      {"ICRNL", &termios::c_iflag, ICRNL},   {"IXON", &termios::c_iflag, IXON},
      {"OPOST", &termios::c_oflag, OPOST},   {"ONLCR", &termios::c_oflag, ONLCR},
  };
  for (const Flag& flag : kFlags) {
    if ((now.*flag.field & flag.bit) != (was.*flag.field & flag.bit)) {
      // Names the state now, not the one expected: "ECHO off" means echo was on at the start.
      faults.push_back(std::string(flag.name) + ((now.*flag.field & flag.bit) ? " on" : " off"));
    }
  }
  // Whatever the named flags do not cover.
  if (now.c_iflag != was.c_iflag || now.c_oflag != was.c_oflag || now.c_cflag != was.c_cflag ||
      now.c_lflag != was.c_lflag) {
    // Added only when no named flag differs, so a named fault can stand for further changes in the
    // same fields.
    if (faults.empty()) faults.push_back("termios flags changed");
  }
  if (memcmp(now.c_cc, was.c_cc, sizeof now.c_cc) != 0)
    faults.push_back("control characters changed");
  if (!session->cursorVisible) faults.push_back("cursor hidden");
  // The key modes are judged from the raw output, while the cursor and alternate screen come from
  // what the emulator reported.
  if (LeftOn(session->output, "\x1b[?1h", "\x1b[?1l"))
    faults.push_back("cursor keys in application mode");
  if (LeftOn(session->output, "\x1b=", "\x1b>")) faults.push_back("keypad in application mode");
  if (session->altScreen) faults.push_back("alternate screen showing");
  std::string text;
  for (const std::string& fault : faults) text += (text.empty() ? "" : "; ") + fault;
  return text;
}

void CloseTerm(TermSession* session) {
  // A pid that has been reaped may have been reused, so it must not be killed.
  if (session->pid > 0 && !session->exited) {
    kill(session->pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait ends, and it clears the zombie.
    waitpid(session->pid, nullptr, 0);
  }
  // Frees the screen with it, which therefore needs no call of its own. The reset at the end makes
  // a second CloseTerm harmless.
  if (session->vt != nullptr) vterm_free(session->vt);
  if (session->master >= 0) close(session->master);
  if (session->slave >= 0) close(session->slave);
  *session = TermSession{};
}
