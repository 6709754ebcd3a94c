// From closed switches to events: each control moves its own axis or button,
// opposite directions cancel, and positions without a control do nothing.

#include "kavrojoy/joyevents.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

bool operator==(const JoyEvent& a, const JoyEvent& b) {
  return a.joystick == b.joystick && a.type == b.type && a.code == b.code && a.value == b.value;
}
std::ostream& operator<<(std::ostream& out, const JoyEvent& e) {
  return out << "{joystick " << int{e.joystick} << ", type " << e.type << ", code " << e.code
             << ", value " << e.value << "}";
}

namespace {

// Joystick 1 at addresses 0 to 5 (paper-end, its extra at 5), joystick 2 at 0 to 4
// (busy); the other positions have no control.
JoyConfig TwoJoysticks() {
  JoyConfig config;
  for (ControlKind kind : kAllControls) {
    SwitchAddress address = ControlIndex(kind);
    config.positions[PositionNumber(address, kPaperEndLine)] = {1, kind};
    if (kind != ControlKind::kExtra) {
      config.positions[PositionNumber(address, kBusyLine)] = {2, kind};
    }
  }
  return config;
}

uint32_t Held(std::initializer_list<std::pair<unsigned, SenseLine>> positions) {
  uint32_t closed = 0;
  for (auto [address, line] : positions) closed |= SwitchBit(address, line);
  return closed;
}

constexpr SenseLine P = kPaperEndLine, B = kBusyLine;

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
      {"release returns to centre", Held({{0, P}, {3, P}, {4, P}}), 0,
       {{1, EV_ABS, ABS_X, 0}, {1, EV_ABS, ABS_Y, 0}, {1, EV_KEY, kFireButton, 0}}},
      {"left then right as well: centre", Held({{0, P}}), Held({{0, P}, {1, P}}),
       {{1, EV_ABS, ABS_X, 0}}},
      {"both, then left let go: right", Held({{0, P}, {1, P}}), Held({{1, P}}),
       {{1, EV_ABS, ABS_X, 1}}},
      {"up and down together from centre: nothing", 0, Held({{2, P}, {3, P}}), {}},
      {"left to right in one poll", Held({{0, B}}), Held({{1, B}}), {{2, EV_ABS, ABS_X, 1}}},
      {"several joysticks, ascending", 0, Held({{4, B}, {2, P}, {3, B}}),
       {{1, EV_ABS, ABS_Y, -1}, {2, EV_ABS, ABS_Y, 1}, {2, EV_KEY, kFireButton, 1}}},
      {"positions without a control", 0, Held({{5, B}, {6, P}, {15, B}}), {}},
      {"a control beside positions without one", Held({{9, P}}), Held({{9, P}, {4, B}, {12, B}}),
       {{2, EV_KEY, kFireButton, 1}}},
  };
  JoyConfig config = TwoJoysticks();
  for (const Case& c : cases) {
    JoyEvent events[kMaxJoyEvents];
    int count = DiffJoysticks(config, c.before, c.after, events);
    EXPECT_EQ(std::vector<JoyEvent>(events, events + count), c.expected) << c.what;
  }
}

TEST(DiffJoysticks, AControlAtSeveralPositionsIsHeldWhileAnyIs) {
  JoyConfig config;
  config.positions[PositionNumber(3, P)] = {1, ControlKind::kExtra};
  config.positions[PositionNumber(9, P)] = {1, ControlKind::kExtra};
  JoyEvent events[kMaxJoyEvents];
  ASSERT_EQ(DiffJoysticks(config, 0, Held({{9, P}}), events), 1);
  EXPECT_EQ(events[0], (JoyEvent{1, EV_KEY, kExtraButton, 1}));
  EXPECT_EQ(DiffJoysticks(config, Held({{9, P}}), Held({{3, P}, {9, P}}), events), 0);
  EXPECT_EQ(DiffJoysticks(config, Held({{3, P}, {9, P}}), Held({{3, P}}), events), 0);
  ASSERT_EQ(DiffJoysticks(config, Held({{3, P}}), 0, events), 1);
  EXPECT_EQ(events[0], (JoyEvent{1, EV_KEY, kExtraButton, 0}));
}

TEST(DiffJoysticks, EverythingAtOnceFitsTheEventArray) {
  // Left, up, fire and extra of all six joysticks, all changing in one poll: the
  // most that one poll can send.
  const ControlKind kinds[4] = {ControlKind::kLeft, ControlKind::kUp, ControlKind::kFire, ControlKind::kExtra};
  JoyConfig config;
  for (int position = 0; position < 24; ++position) {
    config.positions[position] = {static_cast<uint8_t>(position / 4 + 1), kinds[position % 4]};
  }
  JoyEvent events[kMaxJoyEvents];
  ASSERT_EQ(DiffJoysticks(config, 0, 0x00FFFFFF, events), kMaxJoyEvents);
  EXPECT_EQ(events[kMaxJoyEvents - 1], (JoyEvent{6, EV_KEY, kExtraButton, 1}));
}

// A file read again while switches are held: joysticks that keep a device move
// from the old reading to the new, new ones start from rest, gone ones send nothing.
TEST(DiffConfigs, FromTheOldReadingOfTheHeldSwitchesToTheNew) {
  JoyConfig two = TwoJoysticks();
  JoyConfig swapped;  // joystick 1's left and right change places; joystick 2 goes
  swapped.positions[PositionNumber(0, P)] = {1, ControlKind::kRight};
  swapped.positions[PositionNumber(1, P)] = {1, ControlKind::kLeft};
  JoyConfig third;  // only joystick 3, its fire where joystick 2's left was
  third.positions[PositionNumber(0, B)] = {3, ControlKind::kFire};
  struct Case {
    const char* what;
    const JoyConfig* before;
    const JoyConfig* after;
    uint32_t closed;
    std::vector<JoyEvent> expected;
  };
  const Case cases[] = {
      {"the same file: nothing", &two, &two, Held({{0, P}, {4, B}}), {}},
      {"held left becomes right", &two, &swapped, Held({{0, P}}), {{1, EV_ABS, ABS_X, 1}}},
      {"nothing held: nothing", &two, &swapped, 0, {}},
      {"a control that goes is let go", &two, &swapped, Held({{4, P}}),
       {{1, EV_KEY, kFireButton, 0}}},
      {"a gone joystick sends nothing", &two, &swapped, Held({{4, B}}), {}},
      {"a new joystick starts from rest", &two, &third, Held({{0, B}}),
       {{3, EV_KEY, kFireButton, 1}}},
  };
  for (const Case& c : cases) {
    JoyEvent events[kMaxJoyEvents];
    int count = DiffConfigs(*c.before, *c.after, c.closed, events);
    EXPECT_EQ(std::vector<JoyEvent>(events, events + count), c.expected) << c.what;
  }
}

}  // namespace
