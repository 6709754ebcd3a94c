// kavrojoy's messages on stderr, bounded.

#include "kavrojoy/messages.h"

namespace kavrojoy {

std::string LogMessage(MessageLog* log, const std::string& message, int64_t nowNs) {
  // A lastNs of 0 means nothing has been printed yet, so even an empty first message, equal to the
  // initial last, gets through.
  if (message == log->last && log->lastNs != 0 && nowNs - log->lastNs < kRepeatEveryNs) {
    ++log->leftOut;
    return "";
  }
  std::string lines = LeftOutLine(log) + "kavrojoy: " + message + "\n";
  log->last = message;
  // Moved only on printing: a message left out doesn't extend the second, so a steady storm still
  // prints once in each.
  log->lastNs = nowNs;
  return lines;
}

std::string LeftOutLine(MessageLog* log) {
  if (log->leftOut == 0) return "";
  std::string line = "kavrojoy: the message above came " + std::to_string(log->leftOut) +
                     " more time" + (log->leftOut == 1 ? "" : "s") + " within a second; left out\n";
  log->leftOut = 0;
  return line;
}

}  // namespace kavrojoy
