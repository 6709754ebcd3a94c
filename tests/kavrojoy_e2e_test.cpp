// kavrojoy run for real where it cannot start: each refusal's message and exit
// status, with the port untouched and given back. Joysticks that move are tested
// on a real kernel (tests/kernel), where uinput exists.

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "portio/portio.h"
#include "tests/harness/configs.h"
#include "tests/harness/rig_test.h"

namespace {

using testing::HasSubstr;

bool UinputHere() { return access("/dev/uinput", F_OK) == 0; }

// The example configuration as JOY1.cfg, and the same with LF line ends as UNIX.cfg,
// beside the simulated interface.
struct KavrojoyRefusals : RigTest {
  void SetUp() override {
    RigTest::SetUp();
    std::ofstream(dir + "/JOY1.cfg", std::ios::binary) << kWorkedExampleFile;
    std::string lf = kWorkedExampleFile;
    for (size_t at; (at = lf.find('\r')) != std::string::npos;) lf.erase(at, 1);
    std::ofstream(dir + "/UNIX.cfg", std::ios::binary) << lf;
    ASSERT_EQ(mkfifo((dir + "/FIFO.cfg").c_str(), 0600), 0);
    // A home whose ~/kavro holds a JOY1.cfg of its own, told apart by its length.
    ASSERT_EQ(mkdir((dir + "/home").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/home/kavro").c_str(), 0755), 0);
    std::ofstream(dir + "/home/kavro/JOY1.cfg", std::ios::binary) << lf;
  }

  // Runs kavrojoy with |args| on the rig's port and |env| to its end.
  void Run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    CloseTerm(&session);
    TermOptions options{.argv = {BuiltBinary("kavrojoy/kavrojoy")}, .env = env};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    std::string error;
    ASSERT_TRUE(StartOnRig(rig, &session, options, &error)) << error;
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
      {"a name without KAVROPATH or HOME",
       {"joy1"},
       {"HOME="},
       1,
       "kavrojoy: no configuration file 'joy1': not found as joy1 in this folder"},
      {"a name in ~/kavro",
       {"joy1"},
       {"HOME=" + dir + "/home"},
       1,
       "kavrojoy: " + dir + "/home/kavro/JOY1.cfg: is 175 bytes long"},
      {"a name with .cfg in ~/kavro, from another folder",
       {"JOY1.cfg"},
       {"HOME=" + dir + "/home"},
       1,
       "kavrojoy: " + dir + "/home/kavro/JOY1.cfg: is 175 bytes long"},
      {"a bad rate", {"--rate", "0", dir + "/JOY1.cfg"}, {}, 2, "from 1 to 10000, not '0'"},
      {"a bad hold time",
       {"--debounce", "1001", dir + "/JOY1.cfg"},
       {},
       2,
       "kavrojoy: the hold time must be a whole number of milliseconds from 0 to 1000, not "
       "'1001'"},
      {"a bad hold time for the service",
       {dir + "/JOY1.cfg"},
       {"KAVRODEBOUNCE=5 ms"},
       2,
       "kavrojoy: KAVRODEBOUNCE: the hold time must be a whole number of milliseconds from 0 "
       "to 1000, not '5 ms'"},
      // Values from the environment go to the terminal as visible characters only.
      {"KAVROPATH with a line break, a title sequence and a C1 CSI",
       {"joy2"},
       {"KAVROPATH=" + dir +
        "/\n\x1b]0;owned\x07\xc2\x9b"
        "2J"},
       1,
       "kavrojoy: no configuration file 'joy2': not found as '" + dir +
           "/\\n\\e]0;owned\\x07\\xc2\\x9b2J/JOY2.cfg' (KAVROPATH, else ~/kavro)"},
      {"KAVROPORT with a clear sequence",
       {"joy1"},
       {"KAVROPATH=" + dir,
        "KAVROPORT=\x1b[2J\x9b"
        "2J"},
       2,
       "kavrojoy: KAVROPORT must be one digit, 1 to 3, not '\\e[2J\\x9b2J'"},
      {"KAVROSIM with a line break and a title sequence",
       {dir + "/JOY1.cfg"},
       {"KAVROSIM=" + dir + "/no\n\x1b]0;owned\x07/k.sim"},
       1,
       "kavrojoy: simulated interface '" + dir +
           "/no\\n\\e]0;owned\\x07/k.sim': cannot be created"},
      {"no such file",
       {"joy2"},
       {"KAVROPATH=" + dir},
       1,
       "kavrojoy: no configuration file 'joy2': not found as " + dir +
           "/JOY2.cfg (KAVROPATH, else ~/kavro) nor as joy2 in this folder"},
      // A terminal inside one of systemd's units (a desktop's terminal) keeps the
      // terminal's message; the service's own is tested on a booted system.
      {"no such file, at a terminal that systemd started",
       {"joy2"},
       {"KAVROPATH=" + dir, "INVOCATION_ID=0123456789abcdef"},
       1,
       "kavrojoy: no configuration file 'joy2': not found as " + dir +
           "/JOY2.cfg (KAVROPATH, else ~/kavro) nor as joy2 in this folder (" +
           std::filesystem::current_path().string() + ")\r\n"},
      {"LF line ends",
       {dir + "/UNIX.cfg"},
       {},
       1,
       "kavrojoy: " + dir + "/UNIX.cfg: is 175 bytes long"},
      {"a FIFO, which would keep the open waiting",
       {dir + "/FIFO.cfg"},
       {},
       1,
       "kavrojoy: " + dir + "/FIFO.cfg: is not a file"},
      {"a port that is not there",
       {"joy1"},
       {"KAVROPATH=" + dir, "KAVROPORT=2"},
       1,
       "printer port 2 does not exist"},
      {"no uinput",
       {"joy1"},
       {"KAVROPATH=" + dir},
       1,
       // What to do next depends on the machine's kernel: advice_test tells the cases.
       "kavrojoy: /dev/uinput does not exist: ",
       true},
  };
  portio::SimStore(SimPort(&sim, 2)->base, uint16_t{0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsNoUinput && UinputHere()) continue;  // the kernel tests cover it there
    Run(c.args, c.env);
    EXPECT_EQ(session.status, c.status);
    EXPECT_THAT(session.output, HasSubstr(c.says));
    EXPECT_EQ(session.output.find_first_of("\x1b\x07\x9b"), std::string::npos) << session.output;
    for (int n = 1; n <= 3; ++n) {
      EXPECT_EQ(portio::SimLoad(SimPort(&sim, n)->writeCount), 0u) << "port " << n;
      EXPECT_EQ(portio::SimLoad(SimPort(&sim, n)->readCount), 0u) << "port " << n;
    }
  }
}

// A simulated port another program has bound (this test) is refused at once, as a
// real one would be, before any device is made; the refusal names the holder.
TEST_F(KavrojoyRefusals, AClaimedSimulatedPortIsRefusedAtOnce) {
  portio::PortBinding held;
  std::string error;
  ASSERT_TRUE(portio::BindPort(1, sim.path, &held, &error)) << error;
  Run({dir + "/JOY1.cfg"}, {});
  portio::ReleasePort(&held);
  EXPECT_EQ(session.status, 1);
  EXPECT_THAT(session.output,
              HasSubstr("simulated interface " + sim.path + ": printer port 1 is busy: "));
  EXPECT_THAT(session.output, HasSubstr(" (pid " + std::to_string(getpid()) + ") holds it"));
  EXPECT_EQ(portio::SimLoad(SimPort(&sim, 1)->writeCount), 0u);
}

TEST_F(KavrojoyRefusals, WithoutUinputThePpdevPortIsGivenBack) {
  if (UinputHere()) GTEST_SKIP() << "this machine has /dev/uinput";
  std::string error;
  ASSERT_TRUE(UseRigShim(&rig, &error)) << error;
  Run({dir + "/JOY1.cfg"}, {"KAVROSIM="});
  EXPECT_EQ(session.status, 1);
  EXPECT_THAT(session.output, HasSubstr("modprobe uinput"));
  ShimPortState* played = ShimPort(&rig.shim, 1);
  EXPECT_EQ(played->calls[kShimClaim], 1u);
  EXPECT_EQ(played->calls[kShimRelease], 1u);
  EXPECT_EQ(played->openDescriptors, 0);
  EXPECT_EQ(played->calls[kShimWriteData] + played->calls[kShimReadStatus], 0u);
  EXPECT_EQ(played->misuse, 0u);
}

}  // namespace
