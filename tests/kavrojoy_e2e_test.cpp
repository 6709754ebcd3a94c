// kavrojoy run for real where it cannot start: each refusal's message and exit
// status, with the port untouched and given back. Joysticks that move are tested
// on a real kernel (tests/kernel), where uinput exists.

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/harness/devices.h"
#include "tests/harness/terminal.h"

namespace {

using testing::HasSubstr;

// Joysticks 1 to 3 on paper-end, 4 to 6 on busy; joystick 3's extra at 15 busy.
constexpr char kConfig[] =
    "0  1 l 4 l\r\n1  1 r 4 r\r\n2  1 u 4 u\r\n3  1 d 4 d\r\n4  1 f 4 f\r\n"
    "5  2 l 5 l\r\n6  2 r 5 r\r\n7  2 u 5 u\r\n8  2 d 5 d\r\n9  2 f 5 f\r\n"
    "10 3 l 6 l\r\n11 3 r 6 r\r\n12 3 u 6 u\r\n13 3 d 6 d\r\n14 3 f 6 f\r\n15 1 * 3 *";

bool UinputHere() { return access("/dev/uinput", F_OK) == 0; }

struct KavrojoyRefusals : testing::Test {
  std::string dir = MakeTempDir();
  TestSim sim;
  TermSession session;

  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    std::string error;
    ASSERT_TRUE(CreateTestSim(dir, &sim, &error)) << error;
    std::ofstream(dir + "/JOY1.cfg", std::ios::binary) << kConfig;
    std::string lf = kConfig;
    for (size_t at; (at = lf.find('\r')) != std::string::npos;) lf.erase(at, 1);
    std::ofstream(dir + "/UNIX.cfg", std::ios::binary) << lf;
  }
  void TearDown() override {
    CloseTerm(&session);
    CloseTestSim(&sim);
    RemoveTempDir(dir);
  }

  void Run(std::vector<std::string> args, std::vector<std::string> env) {
    TermOptions options;
    options.argv = {BuiltBinary("kavrojoy/kavrojoy")};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = env;
    std::string error;
    ASSERT_TRUE(StartTerm(&session, options, &error)) << error;
    ASSERT_TRUE(WaitExit(&session, 10000)) << "still running:\n" << session.output;
  }
};

TEST_F(KavrojoyRefusals, EachSaysWhatIsWrongAndLeavesThePortAlone) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string says;
    bool needsNoUinput = false;  // reached only where /dev/uinput is missing
  } cases[] = {
      {"no file named", {}, {}, 2, "kavrojoy: which configuration file?\r\nusage: kavrojoy"},
      {"a name without KAVROPATH", {"joy1"}, {}, 2, "'joy1' is a name, and KAVROPATH"},
      {"a bad rate", {"--rate", "0", dir + "/JOY1.cfg"}, {}, 2, "from 1 to 10000, not '0'"},
      {"no such file", {"joy2"}, {"KAVROPATH=" + dir}, 1,
       "kavrojoy: " + dir + "/JOY2.cfg: cannot be opened"},
      {"LF line ends", {dir + "/UNIX.cfg"}, {}, 1,
       "kavrojoy: " + dir + "/UNIX.cfg: is 175 bytes long"},
      {"a port that is not there", {"joy1"}, {"KAVROPATH=" + dir, "KAVROPORT=2"}, 1,
       "printer port 2 does not exist"},
      {"no uinput", {"joy1"}, {"KAVROPATH=" + dir}, 1,
       "kavrojoy: /dev/uinput does not exist: load the module with 'sudo modprobe uinput'",
       true},
  };
  SimStore(SimPort(&sim, 2)->base, uint16_t{0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsNoUinput && UinputHere()) continue;  // the kernel tests cover it there
    std::vector<std::string> env = c.env;
    env.push_back(SimSetting(sim));
    Run(c.args, env);
    EXPECT_EQ(session.status, c.status);
    EXPECT_THAT(session.output, HasSubstr(c.says));
    for (int n = 1; n <= 3; ++n) {
      EXPECT_EQ(SimLoad(SimPort(&sim, n)->writeCount), 0u) << "port " << n;
      EXPECT_EQ(SimLoad(SimPort(&sim, n)->readCount), 0u) << "port " << n;
    }
    CloseTerm(&session);
  }
}

TEST_F(KavrojoyRefusals, WithoutUinputThePpdevPortIsGivenBack) {
  if (UinputHere()) GTEST_SKIP() << "this machine has /dev/uinput";
  TestShim shim;
  std::string error;
  ASSERT_TRUE(CreateTestShim(dir, &shim, &error)) << error;
  std::vector<std::string> env = ShimSettings(shim);
  env.push_back("KAVROSIM=");
  Run({dir + "/JOY1.cfg"}, env);
  EXPECT_EQ(session.status, 1);
  EXPECT_THAT(session.output, HasSubstr("modprobe uinput"));
  ShimPortState* played = ShimPort(&shim, 1);
  EXPECT_EQ(played->calls[kShimClaim], 1u);
  EXPECT_EQ(played->calls[kShimRelease], 1u);
  EXPECT_EQ(played->openDescriptors, 0);
  EXPECT_EQ(played->calls[kShimWriteData] + played->calls[kShimReadStatus], 0u);
  EXPECT_EQ(played->misuse, 0u);
  CloseTestShim(&shim);
}

}  // namespace
