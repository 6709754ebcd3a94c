// From closed switches to events: each control moves its own axis or button,
// opposite directions cancel, and positions without a control do nothing.

#include "kavrojoy/joyevents.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

namespace kavrojoy {

bool operator==(const JoyEvent& a, const JoyEvent& b) {
  return a.joystick == b.joystick && a.type == b.type && a.code == b.code && a.value == b.value;
}
std::ostream& operator<<(std::ostream& out, const JoyEvent& e) {
  return out << "{joystick " << int{e.joystick} << ", type " << e.type << ", code " << e.code
             << ", value " << e.value << "}";
}

namespace {

using configformat::ControlKind;
using configformat::MapCell;

// Joystick 1 at addresses 0 to 5 (paper-end, its extra at 5), joystick 2 at 0 to 4
// (busy); the other positions have no control.
configformat::ControlMap TwoJoysticks() {
  configformat::ControlMap config;
  for (ControlKind kind : configformat::kAllControls) {
    auto address = static_cast<uint8_t>(configformat::ControlIndex(kind));
    MapCell(&config, 1, kind) = {address, portio::kPaperEndLine};
    if (kind != ControlKind::kExtra) MapCell(&config, 2, kind) = {address, portio::kBusyLine};
  }
  return config;
}

uint32_t Held(std::initializer_list<std::pair<unsigned, portio::SenseLine>> positions) {
  uint32_t closed = 0;
  for (auto [address, line] : positions) closed |= portio::SwitchBit(address, line);
  return closed;
}

constexpr portio::SenseLine P = portio::kPaperEndLine, B = portio::kBusyLine;

TEST(DiffJoysticks, OnlyWhatChangedInJoystickOrder) {
  struct Case {
    const char* what;
    uint32_t before, after;
    std::vector<JoyEvent> expected;
  };
  const Case cases[] = {
      {"nothing moves", Held({{0, P}}), Held({{0, P}}), {}},
      {"left", 0, Held({{0, P}}), {{1, EV_ABS, ABS_X, -1}}},
      {"right", 0, Held({{1, P}}), {{1, EV_ABS, ABS_X, 1}}},
      {"up", 0, Held({{2, P}}), {{1, EV_ABS, ABS_Y, -1}}},
      {"down", 0, Held({{3, P}}), {{1, EV_ABS, ABS_Y, 1}}},
      {"fire", 0, Held({{4, P}}), {{1, EV_KEY, kFireButton, 1}}},
      {"extra", 0, Held({{5, P}}), {{1, EV_KEY, kExtraButton, 1}}},
      {"the other line is the other joystick", 0, Held({{0, B}}), {{2, EV_ABS, ABS_X, -1}}},
      {"release returns to centre",
       Held({{0, P}, {3, P}, {4, P}}),
       0,
       {{1, EV_ABS, ABS_X, 0}, {1, EV_ABS, ABS_Y, 0}, {1, EV_KEY, kFireButton, 0}}},
      {"left then right as well: centre",
       Held({{0, P}}),
       Held({{0, P}, {1, P}}),
       {{1, EV_ABS, ABS_X, 0}}},
      {"both, then left let go: right",
       Held({{0, P}, {1, P}}),
       Held({{1, P}}),
       {{1, EV_ABS, ABS_X, 1}}},
      {"up and down together from centre: nothing", 0, Held({{2, P}, {3, P}}), {}},
      {"left to right in one poll", Held({{0, B}}), Held({{1, B}}), {{2, EV_ABS, ABS_X, 1}}},
      {"several joysticks, ascending",
       0,
       Held({{4, B}, {2, P}, {3, B}}),
       {{1, EV_ABS, ABS_Y, -1}, {2, EV_ABS, ABS_Y, 1}, {2, EV_KEY, kFireButton, 1}}},
      {"positions without a control", 0, Held({{5, B}, {6, P}, {15, B}}), {}},
      {"a control beside positions without one",
       Held({{9, P}}),
       Held({{9, P}, {4, B}, {12, B}}),
       {{2, EV_KEY, kFireButton, 1}}},
  };
  configformat::ControlMap config = TwoJoysticks();
  for (const Case& c : cases) {
    JoyEvent events[kMaxJoyEvents];
    int count = DiffJoysticks(config, c.before, c.after, events);
    EXPECT_EQ(std::vector<JoyEvent>(events, events + count), c.expected) << c.what;
  }
}

// A joystick lacking one of its five main controls is no joystick: none of its
// switches presses anything, its extra button's included.
TEST(DiffJoysticks, AJoystickWithoutAllFiveMainControlsPressesNothing) {
  configformat::ControlMap config = TwoJoysticks();
  MapCell(&config, 2, ControlKind::kFire) = {};
  MapCell(&config, 2, ControlKind::kExtra) = {9, B};
  MapCell(&config, 3, ControlKind::kLeft) = {10, P};
  JoyEvent events[kMaxJoyEvents];
  EXPECT_EQ(DiffJoysticks(config, 0, Held({{0, B}, {3, B}, {9, B}, {10, P}}), events), 0);
  ASSERT_EQ(DiffJoysticks(config, 0, Held({{0, B}, {0, P}}), events), 1);
  EXPECT_EQ(events[0], (JoyEvent{1, EV_ABS, ABS_X, -1}));
}

TEST(DiffJoysticks, EverythingAtOnceFitsTheEventArray) {
  // Left, up and fire of all six joysticks and the two extras a map has room for,
  // all changing in one poll: the most that one poll can send.
  configformat::ControlMap config;
  uint32_t held = 0;
  int position = 0;
  for (int joystick = 1; joystick <= configformat::kJoysticks; ++joystick) {
    for (ControlKind kind : configformat::kAllControls) {
      bool extra = kind == ControlKind::kExtra;
      if (extra && joystick > 2) continue;
      MapCell(&config, joystick, kind) = portio::PositionSwitch(position);
      if (kind != ControlKind::kRight && kind != ControlKind::kDown) held |= 1u << position;
      ++position;
    }
  }
  ASSERT_EQ(position, portio::kMatrixPositions);
  JoyEvent events[kMaxJoyEvents];
  ASSERT_EQ(DiffJoysticks(config, 0, held, events), 6 * 3 + 2);
  EXPECT_EQ(events[7], (JoyEvent{2, EV_KEY, kExtraButton, 1}));
  EXPECT_EQ(events[6 * 3 + 1], (JoyEvent{6, EV_KEY, kFireButton, 1}));
}

// A file read again while switches are held: joysticks that keep a device move
// from the old reading to the new, new ones start from rest, gone ones send nothing.
TEST(DiffConfigs, FromTheOldReadingOfTheHeldSwitchesToTheNew) {
  configformat::ControlMap two = TwoJoysticks();
  // Joystick 1's left and right change places and its fire moves; joystick 2 goes.
  configformat::ControlMap swapped = two;
  std::swap(MapCell(&swapped, 1, ControlKind::kLeft), MapCell(&swapped, 1, ControlKind::kRight));
  MapCell(&swapped, 1, ControlKind::kFire) = {10, P};
  for (ControlKind kind : configformat::kAllControls) MapCell(&swapped, 2, kind) = {};
  // Only joystick 3, its fire where joystick 2's left was.
  configformat::ControlMap third;
  for (ControlKind kind : configformat::kAllControls) {
    if (kind != ControlKind::kExtra) {
      MapCell(&third, 3, kind) = {static_cast<uint8_t>(10 + configformat::ControlIndex(kind)), B};
    }
  }
  MapCell(&third, 3, ControlKind::kFire) = {0, B};
  struct Case {
    const char* what;
    const configformat::ControlMap* before;
    const configformat::ControlMap* after;
    uint32_t closed;
    std::vector<JoyEvent> expected;
  };
  const Case cases[] = {
      {"the same file: nothing", &two, &two, Held({{0, P}, {4, B}}), {}},
      {"held left becomes right", &two, &swapped, Held({{0, P}}), {{1, EV_ABS, ABS_X, 1}}},
      {"nothing held: nothing", &two, &swapped, 0, {}},
      {"a control that goes is let go",
       &two,
       &swapped,
       Held({{4, P}}),
       {{1, EV_KEY, kFireButton, 0}}},
      {"a gone joystick sends nothing", &two, &swapped, Held({{4, B}}), {}},
      {"a new joystick starts from rest",
       &two,
       &third,
       Held({{0, B}}),
       {{3, EV_KEY, kFireButton, 1}}},
  };
  for (const Case& c : cases) {
    JoyEvent events[kMaxJoyEvents];
    int count = DiffConfigs(*c.before, *c.after, c.closed, events);
    EXPECT_EQ(std::vector<JoyEvent>(events, events + count), c.expected) << c.what;
  }
}

}  // namespace

}  // namespace kavrojoy
