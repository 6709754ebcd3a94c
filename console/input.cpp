// Reading the terminal: its bytes go to the key decoder, and the answers to the
// status query and other replies the decoder counts go to the pacer; a lone ESC
// becomes the Escape key once nothing followed it in time.

#include "console/terminal.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace console {

namespace {

// How long a lone ESC waits for the rest of a sequence before it is the Escape key.
constexpr int64_t kEscapeWaitNs = 25'000'000;

// Feeds |count| |bytes| from the terminal to the decoder; the status answers and
// other replies among them go to the pacer as they end, so that the next
// sequence is read knowing whether an answer is still awaited.
void Decode(Console* console, const uint8_t* bytes, ssize_t count) {
  ConsoleTerminal* terminal = console->record->terminal;
  KeyDecoder* decoder = &terminal->decoder;
  for (ssize_t i = 0; i < count; ++i) {
    decoder->answerAwaited = AnswerAwaited(terminal->pacer);
    DecodeKeyByte(decoder, bytes[i], &console->record->pendingKeys);
    if (decoder->statusAnswers > 0) {
      TakeStatusAnswers(&terminal->pacer, std::exchange(decoder->statusAnswers, 0), FineNowNs());
    }
    TakeOtherReplies(&terminal->pacer, std::exchange(decoder->otherReplies, 0));
  }
}

// A lone ESC that nothing followed by |now| in time is the Escape key.
void EndEscapeWait(Console* console, int64_t now) {
  ConsoleTerminal* terminal = console->record->terminal;
  if (KeyDecoderPending(terminal->decoder) && now - terminal->lastByteNs >= kEscapeWaitNs) {
    FlushKeyDecoder(&terminal->decoder, &console->record->pendingKeys);
  }
}

}  // namespace

bool ReadTerminal(Console* console, int timeoutMs, int otherFd) {
  ConsoleTerminal* terminal = console->record->terminal;
  // poll passes over a negative descriptor: without |otherFd| the last entry is idle.
  pollfd watch[3] = {{terminal->readFd, POLLIN, 0}, {gWakeFds[0], POLLIN, 0}, {otherFd, POLLIN, 0}};
  int ready = poll(watch, 3, timeoutMs);
  if (ready <= 0) return true;  // nothing yet, or a signal to look at
  if (watch[1].revents & POLLIN) {
    char drained[64];
    while (read(gWakeFds[0], drained, sizeof drained) > 0) {
    }
  }
  const pollfd& input = watch[0];
  // A signal woke us, or |otherFd|: the caller looks at them.
  if (input.revents == 0) return true;
  if ((input.revents & POLLIN) == 0) return false;
  uint8_t bytes[256];
  ssize_t count = read(terminal->readFd, bytes, sizeof bytes);
  if (count < 0) return errno == EINTR || errno == EAGAIN;
  if (count == 0) return false;
  Decode(console, bytes, count);
  terminal->lastByteNs = NowNs();
  return true;
}

void LookAtTerminal(Console* console, int64_t now) {
  if (!ReadTerminal(console, 0)) EndBySignal(console, SIGHUP);
  EndEscapeWait(console, now);
}

void AwaitTerminal(Console* console, bool heldFrame, int64_t limitNs, int otherFd) {
  ConsoleTerminal* terminal = console->record->terminal;
  int64_t now = NowNs();
  int64_t waitNs = limitNs;
  if (heldFrame) {
    int64_t left = std::max<int64_t>(0, AnswerDeadlineNs(terminal->pacer) - now);
    waitNs = waitNs < 0 ? left : std::min(waitNs, left);
  }
  if (KeyDecoderPending(terminal->decoder)) {
    int64_t left = std::max<int64_t>(0, terminal->lastByteNs + kEscapeWaitNs - now);
    waitNs = waitNs < 0 ? left : std::min(waitNs, left);
  }
  int timeoutMs = waitNs < 0 ? -1 : static_cast<int>((waitNs + 999'999) / 1'000'000);
  if (!ReadTerminal(console, timeoutMs, otherFd)) EndBySignal(console, SIGHUP);
  EndEscapeWait(console, NowNs());
  CheckSignals(console);
}

void AwaitLastAnswer(Console* console) {
  // Reads a byte at a time, leaving in the input what was typed after the answer;
  // keys before it are the program's, which is ending or stopping.
  ConsoleTerminal* terminal = console->record->terminal;
  while (terminal->pacer.queriesOut > 0) {
    int64_t left = AnswerDeadlineNs(terminal->pacer) - NowNs();
    if (left <= 0) break;
    pollfd input{terminal->readFd, POLLIN, 0};
    int ready = poll(&input, 1, static_cast<int>((left + 999'999) / 1'000'000));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (input.revents & POLLIN) == 0) break;
    uint8_t byte;
    ssize_t count = read(terminal->readFd, &byte, 1);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count != 1) break;
    Decode(console, &byte, 1);
  }
  ForgetQueries(&terminal->pacer);
}

}  // namespace console
