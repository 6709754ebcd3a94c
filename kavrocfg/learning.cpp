// Control learning: one screen per joystick, one key, one scan and one tone pattern
// per attempt; hands-free, a switch closed alone and settled stands for the key and
// the scan.

#include "kavrocfg/learning.h"

#include <string>

#include "tones/consoletones.h"

namespace kavrocfg {

namespace {

constexpr int kMaxExtras = 2;
constexpr int kLearningRows = 10;
constexpr int kExtraIndex = configformat::ControlIndex(configformat::ControlKind::kExtra);

// Where the dialogue stands: a joystick and the index of the control asked.
struct Asked {
  int joystick = 1;
  int index = 0;
};

// How asking for one control ended.
enum class Answer : uint8_t {
  kLearned,
  kPassed,      // an extra's one attempt learned nothing
  kBack,        // the back key: to the control asked before
  kMendHolder,  // the back key after a taken position: to the control that holds it
};

// An extra is asked of a joystick while fewer than kMaxExtras have been learned
// on the joysticks before it.
bool ExtraAsked(const configformat::ControlMap& map, int joystick) {
  int extras = 0;
  for (int before = 1; before < joystick; ++before) {
    if (configformat::MapCell(map, before, configformat::ControlKind::kExtra).line !=
        portio::kNoLine) {
      ++extras;
    }
  }
  return extras < kMaxExtras;
}

Asked NextAsked(const configformat::ControlMap& map, Asked at) {
  if (at.index + 1 < kExtraIndex || (at.index + 1 == kExtraIndex && ExtraAsked(map, at.joystick))) {
    return {at.joystick, at.index + 1};
  }
  return {at.joystick + 1, 0};
}

// The control asked before |at|; false for the dialogue's first.
bool PreviousAsked(const configformat::ControlMap& map, Asked at, Asked* before) {
  if (at.index > 0) {
    *before = {at.joystick, at.index - 1};
    return true;
  }
  if (at.joystick == 1) return false;
  *before = {at.joystick - 1, ExtraAsked(map, at.joystick - 1) ? kExtraIndex : kExtraIndex - 1};
  return true;
}

// The prompt for |kind|, hands-free with how to pass an extra the joystick lacks.
void WritePrompt(console::Console* console, configformat::ControlKind kind, bool handsFree) {
  console::ConsoleWrite(console, "     ");
  console::ConsoleWrite(console, configformat::ControlWord(kind));
  if (handsFree && kind == configformat::ControlKind::kExtra) {
    console::ConsoleWrite(console, kExtraHint);
  }
  console::ConsoleLineEnd(console);
}

// |joystick|'s screen, from a clear one: the first line, the joystick's number and
// the prompts of the controls before |index|, as they stood when they were asked.
// Hands-free, what the last attempt did (the watch's said) stays in view.
void DrawJoystickScreen(ConfigProgram* program, const SwitchWatch* watch, int joystick, int index) {
  console::Console* console = &program->console;
  console::ConsoleClear(console);
  console::ConsoleWrite(
      console, program->handsFree ? kHandsFreeTitle
                                  : "Press any key when you have moved the joystick as requested!");
  console::ConsoleLineEnd(console);
  console::ConsoleLineEnd(console);
  console::ConsoleWrite(console, "Joystick #");
  console::ConsoleWriteNumber(console, joystick, 0);
  console::ConsoleLineEnd(console);
  // What the last attempt did stays in view (let go of it), unless the port is
  // no interface, which stops everything.
  if (watch != nullptr && watch->reader.noInterface) {
    ShowHandsFreeLine(console, watch->portNote, 4);
  } else if (watch != nullptr && !watch->said.empty()) {
    ShowHandsFreeLine(console, watch->said, 4);
  }
  for (int before = 0; before < index; ++before) {
    WritePrompt(console, configformat::kAllControls[before], watch != nullptr);
  }
}

// One hands-free attempt at |cell|: a switch settled alone, or a key's scan. The
// back key makes none (true, with |*back|), nor does a key while the port reads no
// interface, which is told instead; otherwise false once |found| is answered.
bool AttemptHandsFree(ConfigProgram* program, SwitchWatch* watch, portio::SwitchId* cell,
                      portio::SwitchId* found, bool* learned, bool* back) {
  *back = false;
  if (!AwaitSettledSwitch(program, watch, found)) {
    uint8_t key = console::ReadKey(&program->console);
    if (key == kBackKey) {
      *back = true;
      return true;
    }
    if (watch->reader.noInterface) {
      ShowHandsFreeLine(&program->console, NoInterfaceAtKeyWords(watch->reader), watch->cursorRow);
      return true;
    }
    *found = ScanForKey(program, watch);
  }
  *learned = AnswerAttempt(program, cell, *found);
  return false;
}

// The key dialogue's asking for |kind| at |cell|: attempts until learned; an
// extra gets one.
Answer AskByKey(ConfigProgram* program, configformat::ControlKind kind, portio::SwitchId* cell) {
  while (!LearnControl(program, cell)) {
    if (kind == configformat::ControlKind::kExtra) return Answer::kPassed;
  }
  return Answer::kLearned;
}

// Asks for the control at |at| with its prompt, again until learned; an extra
// gets one attempt. Hands-free (|watch|), each attempt's words go to the hands-free
// line and stay in the watch's said for the next screen, and the back key ends the asking:
// after a taken position, with its holder in |holder|.
Answer AskFor(ConfigProgram* program, Asked at, SwitchWatch* watch,
              configformat::JoyControl* holder) {
  console::Console* console = &program->console;
  configformat::ControlKind kind = configformat::kAllControls[at.index];
  WritePrompt(console, kind, watch != nullptr);
  portio::AnnounceAsked(&program->port, at.joystick, at.index + 1);
  portio::SwitchId* cell = &configformat::MapCell(&program->map, at.joystick, kind);
  // A control gone back to is asked from nothing, its old position free for it and
  // for the others.
  *cell = portio::SwitchId{};
  if (watch == nullptr) return AskByKey(program, kind, cell);
  AwaitAllOpen(watch);
  watch->cursorRow = 5 + at.index;  // the row below the prompt
  bool offered = false;
  for (;;) {
    portio::SwitchId found;
    bool learned = false;
    bool back = false;
    if (AttemptHandsFree(program, watch, cell, &found, &learned, &back)) {
      if (!back) continue;
      return offered ? Answer::kMendHolder : Answer::kBack;
    }
    watch->said = AttemptWords(program->map, at.joystick, kind, learned, found, &watch->afterLetGo);
    watch->letGoOf =
        found.line == portio::kNoLine ? 0 : portio::SwitchBit(found.address, found.line);
    ShowHandsFreeLine(console, watch->said, watch->cursorRow);
    offered = !learned && found.line != portio::kNoLine &&
              configformat::FindCell(program->map, found, holder);
    if (learned) return Answer::kLearned;
    if (kind == configformat::ControlKind::kExtra) return Answer::kPassed;
  }
}

}  // namespace

void EndOnPortFault(ConfigProgram* program, const std::string& fault) {
  console::EndWithMessage(&program->console, fault, kPortFaultStatus);
}

void LearnAllControls(ConfigProgram* program) {
  console::Console* console = &program->console;
  // Each joystick's screen whole: its first line and a cursor after it, and ten
  // rows; on a smaller window the prompt would scroll away or wrap.
  console::ConsoleRequireSize(console, kLearningCols, kLearningRows);
  SwitchWatch watch;
  SwitchWatch* watching = program->handsFree ? &watch : nullptr;
  watch.reader.debounce.holdNs = int64_t{switchread::kDefaultDebounceMs} * 1'000'000;
  Asked at;
  Asked resume;  // after a holder is learned again, the dialogue goes on here
  bool mending = false;
  bool redraw = true;
  while (at.joystick <= program->joysticks) {
    if (redraw) DrawJoystickScreen(program, watching, at.joystick, at.index);
    redraw = false;
    configformat::JoyControl holder;
    Answer answer = AskFor(program, at, watching, &holder);
    Asked next;
    if (answer == Answer::kMendHolder) {
      // The holder is asked again; then the control whose position it held.
      resume = at;
      mending = true;
      next = {holder.joystick, configformat::ControlIndex(holder.kind)};
      configformat::JoyControl then{static_cast<uint8_t>(at.joystick),
                                    configformat::kAllControls[at.index]};
      watch.said = AskedAgainWords(holder.joystick, holder.kind, &then);
    } else if (answer == Answer::kBack) {
      mending = false;
      if (PreviousAsked(program->map, at, &next)) {
        watch.said =
            AskedAgainWords(next.joystick, configformat::kAllControls[next.index], nullptr);
      } else {
        watch.said = kNothingBeforeWords;
        next = at;
      }
    } else if (mending) {
      mending = false;
      next = resume;
    } else {
      next = NextAsked(program->map, at);
      redraw = next.joystick != at.joystick;
      at = next;
      continue;
    }
    // Going back: the screen shows the control as it was first asked.
    at = next;
    redraw = true;
  }
  portio::AnnounceAsked(&program->port, 0, 0);
  console::ConsoleRequireSize(console, 0, 0);
}

portio::SwitchId ScanForKey(ConfigProgram* program, SwitchWatch* watch) {
  portio::SwitchId found;
  std::string fault;
  if (!portio::ScanMatrix(&program->port, &found, &fault)) EndOnPortFault(program, fault);
  if (watch != nullptr && found.line != portio::kNoLine) {
    // A switch still held when the key came must not make an attempt of its own
    // once it has settled.
    AwaitAllOpen(watch);
    watch->heldAtAwait |= portio::SwitchBit(found.address, found.line);
  } else if (watch != nullptr) {
    // Every switch was open at the scan: one closed from now on, even during the
    // tones, counts for the control asked next.
    watch->closed = 0;
    watch->awaitOpen = false;
  }
  return found;
}

bool AnswerAttempt(ConfigProgram* program, portio::SwitchId* cell, portio::SwitchId found) {
  if (found.line == portio::kNoLine) {
    Beep(program, kHighTone);
    Beep(program, kLowTone);
    Beep(program, kHighTone);
    return false;
  }
  if (!IsPositionFree(program->map, found.address, found.line)) {
    Beep(program, kHighTone);
    return false;
  }
  *cell = found;
  Beep(program, kLowTone);
  return true;
}

bool LearnControl(ConfigProgram* program, portio::SwitchId* cell) {
  (void)console::ReadKey(&program->console);
  return AnswerAttempt(program, cell, ScanForKey(program, nullptr));
}

bool IsPositionFree(const configformat::ControlMap& map, uint8_t address, portio::SenseLine line) {
  configformat::JoyControl holder;
  return !configformat::FindCell(map, portio::SwitchId{address, line}, &holder);
}

void Beep(ConfigProgram* program, uint16_t hertz) {
  tones::SoundTone(&program->console, &program->tone, hertz, kBeepMilliseconds);
}

}  // namespace kavrocfg
