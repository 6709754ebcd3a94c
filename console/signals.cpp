// The signals, job control and the program's end: the handlers that only set
// flags (and the crash path, which restores the terminal itself), suspend and
// continue, and every way out, each of which gives the terminal back first.

#include "console/terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace console {

volatile sig_atomic_t gSignalPending = 0;
int gWakeFds[2] = {-1, -1};  // non-blocking both ways

namespace {

// Set by the signal handlers, with gSignalPending.
volatile sig_atomic_t gBreak = 0;
volatile sig_atomic_t gResize = 0;
volatile sig_atomic_t gSuspend = 0;
volatile sig_atomic_t gContinued = 0;
volatile sig_atomic_t gEndSignal = 0;

// For the crash path, which may use only async-signal-safe calls.
struct termios gSavedModes;
volatile sig_atomic_t gModesSaved = 0;
char gResetText[kMaxResetText];
volatile sig_atomic_t gResetLength = 0;  // 0 once the terminal is given back
Console* gConsole = nullptr;

// Lets output held with Ctrl-S go, as Ctrl-Q would: the kernel does so when IXON
// is switched off, so it is, for a moment. Async-signal-safe.
void ResumeOutput(int fd) {
  int saved = errno;
  termios modes;
  if (tcgetattr(fd, &modes) == 0 && (modes.c_iflag & IXON)) {
    termios flowing = modes;
    flowing.c_iflag &= ~IXON;
    tcsetattr(fd, TCSANOW, &flowing);
    tcsetattr(fd, TCSANOW, &modes);
  }
  errno = saved;
}

// Stops the program's speaker, when it registered one. Async-signal-safe: the
// call is read before its speaker, the reverse of the order they were written in.
void SilenceSpeaker(const Console* console) {
  const ConsoleRecord* record = console->record;
  if (record == nullptr) return;
  void (*silence)(const void*) = record->silencer.silence;
  std::atomic_signal_fence(std::memory_order_acquire);
  if (silence != nullptr) silence(record->silencer.speaker);
}

// Gives the terminal back: the speaker silenced, curses left, the last screen
// drawn on the plain terminal, the modes as they were.
void LeaveTerminal(Console* console) {
  SilenceSpeaker(console);
  if (console->record == nullptr) return;
  ConsoleTerminal* terminal = console->record->terminal;
  if (terminal == nullptr || terminal->ended) return;
  terminal->ended = true;
  gResetLength = 0;
  // Output held with Ctrl-S would keep the writes below, and the drain of the
  // modes, waiting for a Ctrl-Q.
  ResumeOutput(terminal->outFd);
  AwaitLastAnswer(console);
  endwin();
  // The last frame is drawn here, on the plain terminal, where it stays: what the
  // window shows of it, also when the window was smaller than the program needed.
  ShowScreenAfterEnd(console);
  if (gModesSaved) tcsetattr(terminal->inFd, TCSADRAIN, &gSavedModes);
}

void LeaveTerminalAtExit() {
  if (gConsole != nullptr) LeaveTerminal(gConsole);
}

// Gives the terminal back from a signal handler: async-signal-safe calls only.
void LeaveTerminalInHandler() {
  // The speaker first: whatever happens to the terminal, it stops.
  if (gConsole != nullptr) SilenceSpeaker(gConsole);
  if (gModesSaved) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
  if (gResetLength > 0) {
    ResumeOutput(STDOUT_FILENO);  // output held with Ctrl-S would keep the write waiting
    (void)!write(STDOUT_FILENO, gResetText, static_cast<size_t>(gResetLength));
  }
}

// A crash: the terminal given back, then the signal's own end.
void OnCrashSignal(int signal) {
  LeaveTerminalInHandler();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void OnSignal(int signal) {
  switch (signal) {
    case SIGINT: gBreak = 1; break;
    case SIGWINCH: gResize = 1; break;
    case SIGTSTP: gSuspend = 1; break;
    case SIGCONT: gContinued = 1; break;
    default:
      // A second request to end while the first waits for the program to reach
      // the console: end at once.
      if (gEndSignal != 0) OnCrashSignal(signal);
      gEndSignal = signal;
      break;
  }
  // To end or to stop, the program must get its output out: output held with Ctrl-S
  // would keep it waiting in a write for a Ctrl-Q. (Keys that raise signals resume
  // output themselves; kill does not.)
  if (signal != SIGWINCH && signal != SIGCONT && gResetLength > 0) ResumeOutput(STDOUT_FILENO);
  gSignalPending = 1;
  if (gWakeFds[1] >= 0) {
    int saved = errno;
    (void)!write(gWakeFds[1], "", 1);
    errno = saved;
  }
}

void Catch(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read returns to look at the flags
  sigaction(signal, &action, nullptr);
}

constexpr int kFlagSignals[] = {SIGINT, SIGWINCH, SIGTSTP, SIGCONT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Stops the program for the shell's job control and takes the terminal back on
// its return.
void Suspend(Console* console) {
  AwaitLastAnswer(console);
  endwin();
  ::signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  // Running again: the next frame takes curses mode back.
  Catch(SIGTSTP, OnSignal);
}

void DropTypedAhead(Console* console) {
  ConsoleTerminal* terminal = console->record->terminal;
  if (terminal != nullptr) {
    // Read rather than flushed: an answer to the status query among the bytes
    // is still counted, and is not waited for at the end.
    pollfd input{terminal->readFd, POLLIN, 0};
    while (poll(&input, 1, 0) == 1 && (input.revents & POLLIN) != 0 && ReadTerminal(console, 0)) {
    }
  }
  console->record->pendingKeys.clear();
}

}  // namespace

void CatchSignals() {
  if (tcgetattr(STDIN_FILENO, &gSavedModes) == 0) gModesSaved = 1;
  if (gWakeFds[0] < 0 && pipe2(gWakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    gWakeFds[0] = gWakeFds[1] = -1;  // waits then end at the next key instead
  }
  for (int signal : kFlagSignals) Catch(signal, OnSignal);
  for (int signal : kCrashSignals) Catch(signal, OnCrashSignal);
}

void RemoveHandlers() {
  for (int signal : kFlagSignals) ::signal(signal, SIG_DFL);
  for (int signal : kCrashSignals) ::signal(signal, SIG_DFL);
}

void PrepareResetText(const TerminalCaps& caps) {
  memcpy(gResetText, caps.resetText.data(), caps.resetText.size());
  gResetLength = static_cast<sig_atomic_t>(caps.resetText.size());
}

void WatchExits(Console* console) {
  gConsole = console;
  atexit(LeaveTerminalAtExit);
}

[[noreturn]] void EndBySignal(Console* console, int signal) {
  LeaveTerminal(console);
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

void HandleSignals(Console* console) {
  gSignalPending = 0;
  if (gEndSignal != 0) EndBySignal(console, gEndSignal);
  if (gBreak) {
    gBreak = 0;
    // The break key: typed-ahead keys go, "^C" and a line end show, status 255.
    DropTypedAhead(console);
    PutText(&console->record->screen, "^C");
    PutLineEnd(&console->record->screen);
    EndProgram(console, 255);
  }
  ConsoleTerminal* terminal = console->record->terminal;
  if (terminal == nullptr || terminal->ended) return;
  if (gSuspend) {
    gSuspend = 0;
    Suspend(console);
    gContinued = 1;
  }
  if (gContinued) {
    gContinued = 0;
    // The shell may have changed the modes and the screen while we were stopped.
    reset_prog_mode();
    gResize = 1;
  }
  if (gResize) {
    gResize = 0;
    FollowTerminalSize(console);
  }
}

void EndProgram(Console* console, int status) {
  LeaveTerminal(console);
  exit(status);
}

void RuntimeError(Console* console, int code, const char* place) {
  char line[32];
  snprintf(line, sizeof line, "Runtime error %03d at ", code);
  ConsoleWrite(console, line);
  ConsoleWrite(console, place);
  ConsoleWrite(console, ".");
  ConsoleLineEnd(console);
  EndProgram(console, code);
}

void EndWithMessage(Console* console, std::string_view message, int status) {
  ConsoleWriteWrapped(console, message);
  ConsoleLineEnd(console);
  EndProgram(console, status);
}

}  // namespace console
