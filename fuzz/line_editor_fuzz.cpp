// Fuzz target for typed-line input: terminal bytes through the key decoder into the
// line editor, as ReadLine runs them. What the editor tells the screen to do,
// replayed on a plain copy (each byte with the cells it took), must give exactly
// the line it returns; the line keeps to its length and holds none of the bytes
// that edit it (0, Backspace, Enter, Escape).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/lineedit.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

// The first byte is the length limit (0 stands for the programs' own, 126); an odd
// one runs the editor as on a UTF-8 terminal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int maxLength = data[0] != 0 ? data[0] : console::kMaxLineLength;
  console::KeyDecoder decoder;
  std::string keys;
  for (size_t i = 1; i < size; ++i) console::DecodeKeyByte(&decoder, data[i], &keys);
  console::FlushKeyDecoder(&decoder, &keys);

  console::LineEditor editor;
  editor.utf8 = (data[0] & 1) != 0;
  std::vector<std::pair<char, int>> shown;  // what the echo put on the screen, byte by byte
  for (char key : keys) {
    bool wasDone = editor.done;
    console::LineStep step = console::EditLine(&editor, static_cast<uint8_t>(key), maxLength);
    switch (step.echo) {
      case console::LineEcho::kNothing: break;
      case console::LineEcho::kChar:
        Check(!editor.text.empty() && step.count >= 1);
        shown.emplace_back(editor.text.back(), step.count);
        break;
      case console::LineEcho::kErase: {
        Check(step.count > 0);
        int freed = 0;
        while (freed < step.count && !shown.empty()) {
          freed += shown.back().second;
          shown.pop_back();
        }
        Check(freed == step.count);
        break;
      }
      case console::LineEcho::kEnd: Check(!wasDone && editor.done); break;
    }
    if (wasDone) Check(step.echo == console::LineEcho::kNothing);
    std::string replayed;
    for (const auto& [byte, cells] : shown) replayed.push_back(byte);
    Check(replayed == editor.text);
    Check(static_cast<int>(editor.text.size()) <= maxLength);
  }
  for (char ch : editor.text) Check(ch != 0 && ch != 8 && ch != 13 && ch != 27);
  return 0;
}
