// Fuzz target for typed-line input: terminal bytes through the key decoder into the
// line editor, as ReadLine runs them. What the editor tells the screen to do,
// replayed on a plain copy, must give exactly the line it returns; the line keeps
// to its length and holds no control character.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/keys.h"
#include "console/lineedit.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

// The first byte is the length limit (0 stands for the programs' own, 126).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int maxLength = data[0] != 0 ? data[0] : console::kMaxLineLength;
  console::KeyDecoder decoder;
  std::string keys;
  for (size_t i = 1; i < size; ++i) console::DecodeKeyByte(&decoder, data[i], &keys);
  console::FlushKeyDecoder(&decoder, &keys);

  console::LineEditor editor;
  std::string shown;  // what the echo has put on the screen
  for (char key : keys) {
    bool wasDone = editor.done;
    console::LineStep step = console::EditLine(&editor, static_cast<uint8_t>(key), maxLength);
    switch (step.echo) {
      case console::LineEcho::kNothing: break;
      case console::LineEcho::kChar:
        Check(!editor.text.empty());
        shown.push_back(editor.text.back());
        break;
      case console::LineEcho::kErase:
        Check(step.count > 0 && static_cast<size_t>(step.count) <= shown.size());
        shown.resize(shown.size() - static_cast<size_t>(step.count));
        break;
      case console::LineEcho::kEnd: Check(!wasDone && editor.done); break;
    }
    if (wasDone) Check(step.echo == console::LineEcho::kNothing);
    Check(shown == editor.text);
    Check(static_cast<int>(editor.text.size()) <= maxLength);
  }
  for (char ch : editor.text) Check(static_cast<uint8_t>(ch) >= 0x20);
  return 0;
}
