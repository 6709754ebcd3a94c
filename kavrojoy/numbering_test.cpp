// The joysticks' place in udev's list: input numbers as the kernel gives them,
// across powers of ten, at a start, at a reload that adds joysticks beside devices
// that stay, and beside the other printer ports' joysticks, found in sysfs.

#include "kavrojoy/numbering.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/harness/system.h"

namespace kavrojoy {

namespace {

constexpr long N = -1;  // no device

// |given|, by slot, then no devices.
std::vector<long> Devices(std::initializer_list<long> given) {
  std::vector<long> numbers(given);
  numbers.resize(kSlots, N);
  return numbers;
}

struct Numbering {
  const char* what;
  std::vector<long> numbers;  // the devices there by slot (port 1's six, 2's, 3's)
  uint32_t batch;             // the slots to be numbered
  long from;                  // the kernel's next number
  long first;                 // where the batch is to begin; -1 nowhere
};

// The numbers with |batch| numbered from |first| on.
void Numbered(const Numbering& c, long first, long numbers[kSlots]) {
  for (int s = 0; s < kSlots; ++s) {
    numbers[s] = (c.batch & (1u << s)) != 0 ? first++ : c.numbers[static_cast<size_t>(s)];
  }
}

TEST(Numbering, TheBatchBeginsWhereEveryJoystickIsListedInItsPlace) {
  constexpr uint32_t kPort1 = 0x3f, kPort2 = 0x3f << 6, kPort3 = 0x3f << 12;
  const Numbering cases[] = {
      {"six at a start, no power of ten near", Devices({N, N, N, N, N, N}), kPort1, 20, 20},
      {"six at a start across 100", Devices({N, N, N, N, N, N}), kPort1, 97, 100},
      {"six at a start across 10", Devices({N, N, N, N, N, N}), kPort1, 7, 10},
      {"2 to 6 after joystick 1 at input9", Devices({9, N, N, N, N, N}), 0x3e, 10, 90},
      {"4 to 6 after 1 to 3 at input97 to 99", Devices({97, 98, 99, N, N, N}), 0x38, 100, 990},
      {"1 to 3 before 4 to 6 at input7 to 9", Devices({N, N, N, 7, 8, 9}), 0x07, 10, 10},
      {"2 between 1 at input10 and 3 at input11", Devices({10, N, 11, N, N, N}), 0x02, 12, 100},
      {"2 added after 1 and 3 of one width", Devices({20, N, 21, N, N, N}), 0x02, 22, 200},
      {"nothing fits between input9 and input90", Devices({9, N, 90, N, N, N}), 0x02, 91, -1},
      {"3 after 1 and 2, which are out of order already", Devices({9, 10, N, N, N, N}), 0x04, 11,
       90},
      {"port 2 after port 1's input2 to 7", Devices({2, 3, 4, 5, 6, 7}), kPort2, 14, 70},
      {"port 2 after port 1's input20 to 25", Devices({20, 21, 22, 23, 24, 25}), kPort2, 26, 26},
      {"port 1 before port 2's input14 to 19", Devices({N, N, N, N, N, N, 14, 15, 16, 17, 18, 19}),
       kPort1, 20, 100},
      {"port 2 between port 1's input2 to 7 and port 3's input8 to 13",
       Devices({2, 3, 4, 5, 6, 7, N, N, N, N, N, N, 8, 9, 10, 11, 12, 13}), kPort2, 14, -1},
      {"port 2 between port 1's input2 to 7 and port 3's input80 to 85",
       Devices({2, 3, 4, 5, 6, 7, N, N, N, N, N, N, 80, 81, 82, 83, 84, 85}), kPort2, 14, 70},
      {"port 3 after ports 1 and 2", Devices({2, 3, 4, 5, 6, 7, 70, 71, 72, 73, 74, 75}), kPort3,
       76, 76},
      {"port 2's 4 to 6 after its 1 to 3, port 1's beside them",
       Devices({2, 3, 4, 5, 6, 7, 70, 71, 72, N, N, N}), 0x38 << 6, 76, 76},
      {"port 2's 2 to 6 after its joystick 1 at input9, port 1's before",
       Devices({2, 3, 4, 5, 6, 7, 9}), 0x3e << 6, 10, 90},
      // Port 1 started again and again before port 2: each time a digit more, until
      // that would use up 90000 numbers.
      {"port 1 before port 2's input1013 to 1018, within reach",
       Devices({N, N, N, N, N, N, 1013, 1014, 1015, 1016, 1017, 1018}), kPort1, 1019, 10000},
      {"port 1 before port 2's input10013 to 10018, too far",
       Devices({N, N, N, N, N, N, 10013, 10014, 10015, 10016, 10017, 10018}), kPort1, 10019, -1},
  };
  for (const Numbering& c : cases) {
    SCOPED_TRACE(c.what);
    long first = OrderedNumbering(c.numbers.data(), c.batch, c.from);
    EXPECT_EQ(first, c.first);
    if (first < 0) continue;
    long numbers[kSlots];
    Numbered(c, first, numbers);
    EXPECT_TRUE(BatchInPlace(numbers, c.batch));
    // Any earlier beginning would list some joystick out of its place.
    for (long earlier = c.from; earlier < first; ++earlier) {
      Numbered(c, earlier, numbers);
      EXPECT_FALSE(BatchInPlace(numbers, c.batch)) << earlier;
    }
  }
}

TEST(Numbering, OnlyTheBatchMustBeInPlace) {
  // Port 1's joysticks 1 and 2 listed the wrong way round, as another program left
  // them: port 2's joystick 1 after both is in place, one between them is not.
  std::vector<long> numbers = Devices({9, 10, N, N, N, N, 90});
  EXPECT_TRUE(BatchInPlace(numbers.data(), 1u << 6));
  numbers[6] = 11;
  EXPECT_FALSE(BatchInPlace(numbers.data(), 1u << 6));
  EXPECT_FALSE(BatchInPlace(numbers.data(), 1u << 0));
}

TEST(Numbering, OnlyAPathThatEndsInAnInputNumberHasOne) {
  EXPECT_EQ(InputNumber("/sys/devices/virtual/input/input12"), 12);
  EXPECT_EQ(InputNumber("/sys/devices/virtual/input/input0"), 0);
  EXPECT_EQ(InputNumber("/sys/devices/virtual/input/input"), -1);
  EXPECT_EQ(InputNumber("/sys/devices/virtual/input/input12/event3"), -1);
  EXPECT_EQ(InputNumber("/sys/devices/virtual/input/input-3"), -1);
  EXPECT_EQ(InputNumber("input12"), -1);
  EXPECT_EQ(InputNumber(nullptr), -1);
}

// A class/input folder as sysfs has it: inputK folders with a name, a phys and an
// id/vendor, beside event nodes that are no input devices.
TEST(Numbering, TheOtherPortsJoysticksAreFoundByNameOrByVendorAndPhys) {
  std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  struct Input {
    const char* folder;
    const char* name;
    const char* vendor;
    const char* phys;
  };
  const Input inputs[] = {
      {"input2", "kavro joystick 1", "6b76", "parport0/input0"},
      {"input14", "kavro port 2 joystick 3", "6b76", "parport1/input2"},
      {"input30", "renamed", "6b76", "parport2/input5"},           // port 3's joystick 6
      {"input31", "kavro joystick 7", "6b76", "parport0/input6"},  // no such joystick
      {"input32", "gamepad", "045e", "parport0/input1"},           // another vendor's
      {"input33", "gamepad", "6b76", "usb-0000:00:14.0-1/input0"},
      {"event3", "kavro joystick 2", "6b76", "parport0/input1"},  // not an input device
  };
  for (const Input& in : inputs) {
    std::string folder = dir + "/" + in.folder;
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder + "/id").c_str(), 0755), 0);
    std::ofstream(folder + "/name") << in.name << "\n";
    std::ofstream(folder + "/id/vendor") << in.vendor << "\n";
    std::ofstream(folder + "/phys") << in.phys << "\n";
  }
  long numbers[kSlots];
  OtherPortsNumbers(dir.c_str(), 1, numbers);
  std::vector<long> want = Devices({N, N, N, N, N, N, N, N, 14, N, N, N, N, N, N, N, N, 30});
  EXPECT_EQ(std::vector<long>(numbers, numbers + kSlots), want);
  OtherPortsNumbers(dir.c_str(), 2, numbers);
  want[0] = 2;
  want[Slot(2, 3)] = N;
  EXPECT_EQ(std::vector<long>(numbers, numbers + kSlots), want);
  OtherPortsNumbers((dir + "/none").c_str(), 2, numbers);
  EXPECT_TRUE(std::all_of(numbers, numbers + kSlots, [](long n) { return n == N; }));
  RemoveTempDir(dir);
}

}  // namespace

}  // namespace kavrojoy
