// The text console the programs stand on: the screen model drawn on the user's
// terminal at a bounded rate, single keys and typed lines, the break key, and the
// one way a program ends, which always restores the terminal (and silences the
// program's speaker) first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/keys.h"
#include "console/screen.h"

namespace console {

struct ConsoleRecord;  // the console's own; defined in terminal.h

constexpr int kMaxLineLength = 126;

// A program's console. What it holds (the screen, the keys, the terminal) is the
// console's own: a program reaches it only through the calls below, each of
// which, but OpenConsole, needs a console that OpenConsole opened.
struct Console {
  ConsoleRecord* record = nullptr;
};

// Takes over the terminal on standard input and output: no echo, single keys,
// the screen sized to the terminal (80 columns at most: the PC's screen, also in
// a wider window) and cleared in the model only (the terminal's
// old contents are kept until the program draws). Installs the handlers that
// restore the terminal on every way out. Fails, with a one-line message, when
// standard input or output is not a terminal or the terminal type is unknown;
// |terminalType| is TERM's value (empty when unset), which curses reads for itself,
// for that message.
bool OpenConsole(Console* console, std::string_view terminalType, std::string* error);

// The terminal's descriptor, for a speaker that sounds on it (the bell, the
// virtual console's tones); -1 when the console was never opened.
int ConsoleTerminalFd(const Console& console);

// Registers the program's speaker once, before its first tone: from then on every
// way out (the end, a signal, a crash) calls |silence| on |speaker| first.
// |silence| must be async-signal-safe, and |speaker| must last as long as the
// program.
void SetConsoleSilencer(Console* console, void (*silence)(const void* speaker),
                        const void* speaker);

// Asks for a window of at least |cols| x |rows| (0 x 0: any size) from now on. While
// the terminal is smaller the screen keeps that size, so that nothing is placed
// wrongly, and the terminal shows a notice of the size needed instead; once the
// window is large enough again the screen is shown. No effect without a terminal.
void ConsoleRequireSize(Console* console, int cols, int rows);

// False while the terminal shows the notice of ConsoleRequireSize.
bool ConsoleFits(const Console& console);

// The screen's size, in the columns and rows the program writes in: it follows
// the window as it grows, and never shrinks.
void ConsoleSize(const Console& console, int* cols, int* rows);

// Where the cursor stands, counted from 1.
void ConsoleCursor(const Console& console, int* col, int* row);

// Screen output. Each checks for the break key first.
void ConsoleClear(Console* console);
void ConsoleGoto(Console* console, int col, int row);  // counted from 1
void ConsoleWrite(Console* console, std::string_view text);
// As ConsoleWrite, but a word that would cross the right edge begins on the next row.
void ConsoleWriteWrapped(Console* console, std::string_view text);
void ConsoleWriteChar(Console* console, uint8_t ch);
void ConsoleWriteNumber(Console* console, long long value, int width);
void ConsoleLineEnd(Console* console);
// Makes the screen read as |screen|, cell for cell and the cursor, as far as the
// two overlap; for a program that draws its whole screen itself. A cell that
// already reads so is no change: a screen drawn the same draws nothing.
void ConsoleCopyScreen(Console* console, const Screen& screen);

// Draws what changed since the last frame, unless one was drawn less than a
// frame ago (about 60 a second) or the terminal has not yet taken in the last
// one (at most half a second). Writes nothing when nothing changed.
void ConsolePresent(Console* console);

// Reads one key byte, waiting for it; typed-ahead keys come first. Draws first,
// once the terminal has taken in the last frame.
uint8_t ReadKey(Console* console);

// For a live view, once a sweep: draws a frame when one is due (as ConsolePresent),
// reads what the terminal sent every few milliseconds, and returns true when a key
// byte is waiting; consumes nothing.
bool PresentAndLookForKey(Console* console);

// Sleeps until a key byte is waiting, a signal has been acted on, descriptor |fd|
// has something to read (a negative |fd| is passed over), or |milliseconds| have
// passed; consumes nothing, from the terminal or |fd|. For a program that looks at
// something else now and then, or sleeps until what it watches tells of a change,
// and must answer keys at once meanwhile.
void AwaitKeyOrReadable(Console* console, int fd, int milliseconds);

// Reads a typed line: echoed, Backspace removes the last character, Escape
// removes all typed so far, at most kMaxLineLength bytes, Enter ends it and
// moves the cursor to the start of the next row. Tab and other control characters
// stay in the line; Tab is echoed as the blanks to the next tab stop. On a UTF-8
// terminal a character of several bytes is taken, shown and removed whole.
std::string ReadLine(Console* console);

// The columns the terminal gives |code|, a character of several bytes typed in a
// line, where the console shows it as typed: 1 or 2, or 0 for one that joins the
// character before it (a combining accent), as the locale that OpenConsole set
// measures them (wcwidth). -1 where the console cannot place it and shows its
// bytes as glyphs instead: a code the locale has no character for, and any
// character where the locale does not write UTF-8.
int CharacterColumns(uint32_t code);

// Draws what the screen holds, once the terminal has taken in the last frame, and
// returns when it is sent: for a program about to be away from the console for a
// while (a tone), so that what it does goes with what the screen shows. Acts on
// the signals that arrived first, as every console call does; one that comes while
// the program is away is acted on by the next console call.
void ConsoleShowNow(Console* console);

// Ends the program with |status|: silences the speaker, waits (at most half a
// second) for the terminal's answer to the last frame so that it does not reach
// the shell, draws the last frame, restores every terminal mode and leaves the
// last screen visible.
[[noreturn]] void EndProgram(Console* console, int status);

// Writes "Runtime error NNN at PLACE." and a line end, then ends with |code|.
[[noreturn]] void RuntimeError(Console* console, int code, const char* place);

// Writes |message|, wrapped at blanks, and a line end, then ends with |status|.
[[noreturn]] void EndWithMessage(Console* console, std::string_view message, int status);

}  // namespace console
