// kavrojoy's messages on stderr, bounded.

#include "kavrojoy/messages.h"

#include <bit>

namespace kavrojoy {

// A repeat is held back only while its text equals the last printed message, so two messages that
// alternate are both printed each time. Callers print the returned text as it is, and an empty
// string prints nothing.
std::string LogMessage(MessageLog* log, const std::string& message, int64_t nowNs) {
  // A lastNs of 0 means nothing has been printed yet. A held-back repeat leaves lastNs alone, so
  // the second runs from the last printing: printed at 5000 ms and repeated every millisecond, it
  // is next printed at 6000 ms, with 999 left out.
  if (message == log->last && log->lastNs != 0 && nowNs - log->lastNs < kRepeatEveryNs) {
    ++log->leftOut;
    return "";
  }
  std::string lines = LeftOutLine(log) + "kavrojoy: " + message + "\n";
  log->last = message;
  log->lastNs = nowNs;
  return lines;
}

std::string LeftOutLine(MessageLog* log) {
  if (log->leftOut == 0) return "";
  std::string line = "kavrojoy: the message above came " + std::to_string(log->leftOut) +
                     " more time" + (log->leftOut == 1 ? "" : "s") + " within a second; left out\n";
  // Clearing the count here keeps the same repeats from being reported twice, whether LogMessage
  // or the program's end asks next.
  log->leftOut = 0;
  return line;
}

namespace {

// The control that holds matrix position |position| in |config|, as "joystick 1's
// fire"; empty when none does.
std::string ControlWords(const configformat::ControlMap& config, int position) {
  configformat::JoyControl control;
  if (!configformat::ControlAt(config, portio::PositionSwitch(position), &control)) return "";
  return "joystick " + std::to_string(control.joystick) + "'s " +
         configformat::ControlWord(control.kind);
}

}  // namespace

std::vector<std::string> NewsMessages(const switchread::ReadNews& news,
                                      const switchread::SwitchReader& reader,
                                      const configformat::ControlMap& config,
                                      const std::string& portName, unsigned holdMs, MessageLog* log,
                                      int64_t nowNs) {
  std::vector<std::string> lines;
  if (news.lost) lines.push_back(portName + ": " + switchread::NoInterfaceWords(reader));
  if (news.answered) lines.push_back(portName + ": " + switchread::AnsweredWords());
  // Each round takes the lowest set bit and then clears it, so positions come in ascending order:
  // 0b10100 gives 2, then 4.
  for (uint32_t worn = news.worn; worn != 0; worn &= worn - 1) {
    int position = std::countr_zero(worn);
    std::string control = ControlWords(config, position);
    if (control.empty()) continue;
    lines.push_back(control + " (" + switchread::PositionWords(portio::PositionSwitch(position)) +
                    ") keeps bouncing past its hold of " + std::to_string(holdMs) +
                    " ms: a worn contact or a loose wire; clean or mend it, or raise --debounce");
  }
  for (uint32_t stuck = news.stuck; stuck != 0; stuck &= stuck - 1) {
    int position = std::countr_zero(stuck);
    std::string control = ControlWords(config, position);
    // A position no control holds sends nothing, so there is nothing to explain.
    if (control.empty()) continue;
    lines.push_back(switchread::StuckWords(reader, position, control) + "; it is sent as held");
  }
  for (int index = 0; index < 2; ++index) {
    if ((news.flickerBegan >> index & 1) == 0) continue;
    int64_t said = log->flickerSaidNs[index];
    // As 0 means never said, the first flicker always passes. Skipped ones don't move the time, so
    // a line flickering constantly is still said once a minute.
    if (said != 0 && nowNs - said < kFlickerSayEveryNs) continue;
    log->flickerSaidNs[index] = nowNs;
    lines.push_back(portName + ": " +
                    switchread::FlickerWords(static_cast<portio::SenseLine>(index + 1)));
  }
  return lines;
}

}  // namespace kavrojoy
