// The line editor: Backspace, Escape, Enter, Tab and the length limit of typed lines.

#include "console/lineedit.h"

#include <algorithm>
#include <numeric>

#include "util/utf8.h"

namespace console {

namespace {

// How many of the last bytes of |text| make its last character: a whole UTF-8
// character when |utf8|, else one byte.
size_t LastCharacterBytes(const std::string& text, bool utf8) {
  if (!utf8) return 1;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t lead = text.size() - 1;
  while (lead > 0 && text.size() - lead < 4 && util::IsUtf8Continuation(bytes[lead])) --lead;
  uint32_t code;
  size_t size = static_cast<size_t>(util::Utf8Character(bytes + lead, text.size() - lead, &code));
  return size == text.size() - lead ? size : 1;
}

// Removes the last |bytes| bytes and returns the cells they were shown in.
int RemoveBytes(LineEditor* editor, size_t bytes) {
  auto first = editor->cells.end() - static_cast<std::ptrdiff_t>(bytes);
  int freed = std::accumulate(first, editor->cells.end(), 0);
  editor->cells.erase(first, editor->cells.end());
  editor->text.resize(editor->text.size() - bytes);
  editor->continuationLeft = 0;
  return freed;
}

LineStep Take(LineEditor* editor, uint8_t key) {
  int cells = 1;
  if (key == '\t') {
    int used = std::accumulate(editor->cells.begin(), editor->cells.end(), 0);
    int col = (editor->startCol + used) % editor->cols;
    cells = std::min(kTabWidth - col % kTabWidth, editor->cols - col);
  }
  editor->text.push_back(static_cast<char>(key));
  editor->cells.push_back(static_cast<uint8_t>(cells));
  return {LineEcho::kChar, cells};
}

}  // namespace

LineStep EditLine(LineEditor* editor, uint8_t key, int maxLength) {
  LineStep step;
  if (editor->done) return step;
  if (editor->scanNext) {
    editor->scanNext = false;
    return step;
  }
  if (editor->utf8 && util::IsUtf8Continuation(key)) {
    if (editor->skipLeft > 0) {
      --editor->skipLeft;
      return step;
    }
    if (editor->continuationLeft > 0) {
      --editor->continuationLeft;
      return Take(editor, key);
    }
  }
  editor->skipLeft = 0;
  editor->continuationLeft = 0;
  int length = static_cast<int>(editor->text.size());
  switch (key) {
    case 0: editor->scanNext = true; break;
    case 8:
      if (length > 0) {
        size_t last = LastCharacterBytes(editor->text, editor->utf8);
        step = {LineEcho::kErase, RemoveBytes(editor, last)};
      }
      break;
    case 27:
      if (length > 0) step = {LineEcho::kErase, RemoveBytes(editor, editor->text.size())};
      break;
    case 13:
      editor->done = true;
      step.echo = LineEcho::kEnd;
      break;
    default: {
      int more = editor->utf8 ? std::max(util::Utf8Length(key) - 1, 0) : 0;
      if (length + 1 + more > maxLength) {
        // A character that does not fit whole is refused whole.
        editor->skipLeft = more;
        break;
      }
      editor->continuationLeft = more;
      step = Take(editor, key);
      break;
    }
  }
  return step;
}

}  // namespace console
