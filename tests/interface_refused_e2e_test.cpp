// The interface refused at the start, by both programs: a port another program
// holds, a simulated interface file that is not one or that another user planted.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/screen_expect.h"
#include "tests/program_run.h"

namespace {

// A port another program holds is refused at once, by both programs, with the
// cause (the simulated port's refusal names the holder and its pid); once the
// holder has gone the port is there again. A real port through ppdev, its holder
// ending by itself; a simulated one, its holder killed outright, so that only the
// kernel can let the claim go.
struct HeldPort {
  const char* name;
  bool onShim;
  const char* busy;  // what the refusal says
};

void PrintTo(const HeldPort& held, std::ostream* out) { *out << held.name; }

class PortHeld : public testing::TestWithParam<HeldPort> {};

TEST_P(PortHeld, IsRefusedAtOnceAndFreeAgainOnceTheHolderHasGone) {
  const HeldPort& held = GetParam();
  ProgramRun holder;
  ASSERT_TRUE(holder.Start(Program::kPorttest, {}, held.onShim)) << holder.error;
  ASSERT_TRUE(holder.DriveTo(State::kMenu)) << ScreenText(&holder.session);
  const std::string shared = held.onShim ? std::string(kShimStateVariable) + "=" + holder.shim.path
                                         : "KAVROSIM=" + holder.sim.path;
  for (auto [program, status] :
       {std::pair{Program::kPorttest, 1}, std::pair{Program::kKavrocfg, 5}}) {
    ProgramRun other;
    ASSERT_TRUE(other.Start(program, {shared}, held.onShim)) << other.error;
    ASSERT_TRUE(WaitExit(&other.session)) << "waits for the port\n" << ScreenText(&other.session);
    EXPECT_EQ(other.session.status, status);
    std::string screen = WrappedText(&other.session, 1, 25);
    EXPECT_NE(screen.find(held.busy), std::string::npos) << screen;
    std::string holderNamed =
        held.onShim ? "another program"
                    : "porttest (pid " + std::to_string(holder.session.pid) + ") holds it";
    EXPECT_NE(screen.find(holderNamed), std::string::npos) << screen;
    EXPECT_EQ(TerminalNotRestored(&other.session), "");
  }
  if (held.onShim) {
    QuitAtMenu(&holder.session);
  } else {
    kill(holder.session.pid, SIGKILL);
    ASSERT_TRUE(WaitExit(&holder.session));
    EXPECT_EQ(holder.session.status, 128 + SIGKILL);
  }

  ProgramRun next;
  ASSERT_TRUE(next.Start(Program::kPorttest, {shared}, held.onShim)) << next.error;
  EXPECT_TRUE(next.DriveTo(State::kMenu)) << ScreenText(&next.session);
}

INSTANTIATE_TEST_SUITE_P(, PortHeld,
                         testing::Values(HeldPort{"Ppdev", true, "/dev/parport0: busy"},
                                         HeldPort{"Simulated", false, "printer port 1 is busy"}),
                         [](const testing::TestParamInfo<HeldPort>& info) {
                           return std::string(info.param.name);
                         });

// A simulated interface file that is not one, or one another user planted in a
// shared folder, is refused with a message naming it, by both programs, and left
// exactly as it was.
struct ForeignSimFile {
  const char* name;
  int keep;       // bytes of a good file kept, -1 for all
  int magicByte;  // offset of a byte changed, -1 for none
  bool unreadable;
  bool directory;
  bool planted;  // a good file of another user's, in a sticky folder anyone may write
};

void PrintTo(const ForeignSimFile& file, std::ostream* out) { *out << file.name; }

const ForeignSimFile kForeignSimFiles[] = {
    {"Empty", 0, -1, false, false, false},
    {"Truncated", 40, -1, false, false, false},
    {"AnotherMagic", -1, 0, false, false, false},
    {"AnotherVersion", -1, 8, false, false, false},
    {"Unreadable", -1, -1, true, false, false},
    {"Directory", -1, -1, false, true, false},
    {"PlantedInASharedFolder", -1, -1, false, false, true},
};

struct SimFileRefused : testing::TestWithParam<ForeignSimFile> {};

TEST_P(SimFileRefused, WithItsNameAndLeftAsItWas) {
  const ForeignSimFile& file = GetParam();
  for (auto [program, status] :
       {std::pair{Program::kPorttest, 1}, std::pair{Program::kKavrocfg, 5}}) {
    ProgramRun run;
    ASSERT_FALSE(run.dir.empty()) << run.error;
    std::string path = run.dir + "/foreign.sim";
    // The rig's own file, as new: a good one to spoil.
    std::string bytes;
    {
      std::ifstream in(run.sim.path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (file.keep >= 0) bytes.resize(file.keep);
    if (file.magicByte >= 0) bytes[file.magicByte] ^= 0x20;
    if (file.directory) {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    } else {
      std::ofstream(path, std::ios::binary) << bytes;
    }
    if (file.unreadable) {
      ASSERT_EQ(chmod(path.c_str(), 0), 0);
    }
    // Root reads what it likes: the program runs as nobody, for whom the folder
    // must be open.
    chmod(run.dir.c_str(), 0755);
    if (file.planted) {
      ASSERT_EQ(chown(path.c_str(), 4242, 4242), 0);
      ASSERT_EQ(chmod(run.dir.c_str(), 01777), 0);
    }

    ASSERT_TRUE(
        run.Start(program, {"KAVROSIM=" + path, "KAVROTONE=off"}, false, {}, file.unreadable))
        << run.error;
    ASSERT_TRUE(WaitExit(&run.session)) << ScreenText(&run.session);
    EXPECT_EQ(run.session.status, status);
    std::string screen = WrappedText(&run.session, 1, 25);
    EXPECT_NE(screen.find("simulated interface " + path), std::string::npos) << screen;
    if (file.unreadable) {
      EXPECT_NE(screen.find(strerror(EACCES)), std::string::npos) << screen;
    }
    if (file.planted) {
      EXPECT_NE(screen.find("belongs to another user"), std::string::npos) << screen;
      chmod(run.dir.c_str(), 0700);
    }
    EXPECT_EQ(TerminalNotRestored(&run.session), "");
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    if (file.directory) {
      EXPECT_TRUE(S_ISDIR(after.st_mode));
    } else {
      chmod(path.c_str(), 0644);
      std::ifstream in(path, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                bytes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SimFileRefused, testing::ValuesIn(kForeignSimFiles),
                         [](const testing::TestParamInfo<ForeignSimFile>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
