// The line editor: Backspace, Escape, Enter and the length limit of typed lines.

#include "console/lineedit.h"

namespace console {

LineStep EditLine(LineEditor* editor, uint8_t key, int maxLength) {
  LineStep step;
  if (editor->done) return step;
  if (editor->scanNext) {
    editor->scanNext = false;
    return step;
  }
  switch (key) {
    case 0: editor->scanNext = true; break;
    case 8:
      if (!editor->text.empty()) {
        editor->text.pop_back();
        step = {LineEcho::kErase, 1};
      }
      break;
    case 27:
      if (!editor->text.empty()) {
        step = {LineEcho::kErase, static_cast<int>(editor->text.size())};
        editor->text.clear();
      }
      break;
    case 13:
      editor->done = true;
      step.echo = LineEcho::kEnd;
      break;
    default:
      if (key >= 0x20 && static_cast<int>(editor->text.size()) < maxLength) {
        editor->text.push_back(static_cast<char>(key));
        step.echo = LineEcho::kChar;
      }
      break;
  }
  return step;
}

}  // namespace console
