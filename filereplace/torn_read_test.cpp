// The configuration reader against saves that rewrite the file in place (it has a
// second hard link): a reader loops while two contents are saved over the file in
// turn, and every reading must be one whole content or the other, never a mix.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "configformat/configformat.h"
#include "filereplace/filereplace.h"
#include "tests/harness/configs.h"
#include "tests/harness/system.h"

namespace {

constexpr int kSaves = 4000;  // both contents together
constexpr auto kTimeLimit = std::chrono::seconds(20);

// The documented example with the entries of its first two lines swapped: another
// configuration, alike from line 3 on.
std::string SwappedExample() {
  std::string file = kWorkedExampleFile;
  file.replace(0, 10, "0  1 r 4 r");
  file.replace(12, 10, "1  1 l 4 l");
  return file;
}

// What the reader saw, reading after reading.
struct Readings {
  long first = 0;      // the whole of the first content
  long second = 0;     // the whole of the second, refused for its length
  long busy = 0;       // refused as being written, after reading again as often as it may
  long torn = 0;       // anything else: a mix of the two, acted on or refused
  std::string sample;  // the first torn reading's configuration or message
};

void PrintTo(const Readings& seen, std::ostream* out) {
  *out << seen.first << " first, " << seen.second << " second, " << seen.busy << " busy, "
       << seen.torn << " torn";
}

// Saved in turn: the example, and the first 120 bytes of the swapped example,
// which a reader refuses for its length, and which written over the example make
// the swapped example until the file is cut to its length.
TEST(TornRead, EveryReadingIsOneWholeContent) {
  std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  std::string path = dir + "/JOY1.cfg";
  const std::string first = kWorkedExampleFile;
  const std::string swapped = SwappedExample();
  const std::string second = swapped.substr(0, 120);
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  fputs(first.c_str(), file);
  fclose(file);
  // The second name makes every save a rewrite in place.
  ASSERT_EQ(link(path.c_str(), (dir + "/JOY1.lnk").c_str()), 0);

  std::atomic<bool> saving = true;
  Readings seen;
  std::thread reader([&] {
    while (saving.load()) {
      configformat::ConfigReading reading;
      std::string error;
      bool read = configformat::ReadConfiguration(path, &reading, &error);
      std::string text = read ? configformat::FormatConfiguration(reading.map) : error;
      if (read && text == first) {
        ++seen.first;
      } else if (!read && error.rfind(path + ": is 120 bytes long;", 0) == 0) {
        ++seen.second;
      } else if (!read && error.find("is being written") != std::string::npos) {
        ++seen.busy;
      } else if (seen.torn++ == 0) {
        seen.sample = text;
      }
    }
  });
  auto start = std::chrono::steady_clock::now();
  int saves = 0;
  for (; saves < kSaves && std::chrono::steady_clock::now() - start < kTimeLimit; ++saves) {
    filereplace::FileSeen look;
    filereplace::LookAt(path, &look);
    filereplace::FileFailure failure;
    if (!filereplace::ReplaceFile(path, look, saves % 2 == 0 ? second : first, ".torn.",
                                  &failure)) {
      ADD_FAILURE() << "save " << saves << " failed at step " << static_cast<int>(failure.step)
                    << ": " << strerror(failure.error);
      break;
    }
  }
  saving = false;
  reader.join();
  printf("%d saves in place; readings: %ld of the first, %ld of the second, %ld busy, %ld torn\n",
         saves, seen.first, seen.second, seen.busy, seen.torn);
  // The race was run: both contents were read whole, many times.
  EXPECT_GT(seen.first, 100) << testing::PrintToString(seen);
  EXPECT_GT(seen.second, 100) << testing::PrintToString(seen);
  EXPECT_EQ(seen.torn, 0) << testing::PrintToString(seen) << "; the first torn: " << seen.sample;
  RemoveTempDir(dir);
}

}  // namespace
