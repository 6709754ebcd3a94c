// portplay: runs in the kernel-test machine beside kavrojoy and makes port 1 read
// what no interface sends: on the simulated interface, another idle status (no
// interface, a printer toggling busy); on the ppdev shim, reads wrong by themselves.
//
//   portplay idle SIMFILE BYTE               the status read with no line active
//   portplay printer SIMFILE MS SECONDS      busy toggled every MS ms (0x5F, 0xDF)
//                                             for SECONDS, then 0xDF
//   portplay shim STATEFILE                  a fresh shim state: ports at rest
//   portplay noise STATEFILE PERMILLE        that share of status reads busy active,
//                                             each alone: the next sweep reads right
//   portplay spike STATEFILE BYTE READS      the next READS status reads BYTE
//   portplay close SIMFILE STEP              a step such as +4p-0b (+ closes, - opens)
//   portplay shimclose STATEFILE STEP        the same on the shim's port 1

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "portio/simport.h"
#include "tests/kernel/step.h"
#include "tests/shim/shim_state.h"
#include "util/clock.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: portplay idle SIMFILE BYTE | printer SIMFILE MS SECONDS | shim STATEFILE |\n"
          "       noise STATEFILE PERMILLE | spike STATEFILE BYTE READS | close SIMFILE STEP |\n"
          "       shimclose STATEFILE STEP\n");
  return 2;
}

uint8_t Byte(const char* text) { return static_cast<uint8_t>(strtoul(text, nullptr, 0)); }

// Runs |change| on port 1 of the simulated interface file at |path|.
template <typename Change>
int OnSimPort(const char* path, Change change) {
  portio::SimFile file;
  std::string error;
  if (!portio::OpenSimFile(path, &file, &error)) {
    printf("portplay: %s\n", error.c_str());
    return 1;
  }
  change(&file.layout->ports[0]);
  portio::CloseSimFile(&file);
  return 0;
}

// Runs |change| on port 1 of the shim state file at |path|.
template <typename Change>
int OnShimPort(const char* path, Change change) {
  int fd = open(path, O_RDWR | O_CLOEXEC);
  ShimState* state = fd < 0 ? nullptr : MapShimState(fd);
  if (fd >= 0) close(fd);
  if (state == nullptr) {
    printf("portplay: %s is no shim state\n", path);
    return 1;
  }
  change(&state->ports[0]);
  UnmapShimState(state);
  return 0;
}

// Toggles busy on the port's idle status every |ms| for |seconds|, as a printer at
// work does, then leaves it at rest.
void Printer(portio::SimPortRecord* port, long ms, int seconds) {
  int64_t end = util::ClockNs(CLOCK_MONOTONIC) + seconds * 1'000'000'000LL;
  timespec gap{0, ms * 1'000'000};
  bool busy = false;
  long toggles = 0;
  while (util::ClockNs(CLOCK_MONOTONIC) < end) {
    busy = !busy;
    portio::SimStore(port->idleStatus, static_cast<uint8_t>(busy ? 0x5F : 0xDF));
    ++toggles;
    nanosleep(&gap, nullptr);
  }
  portio::SimStore(port->idleStatus, uint8_t{0xDF});
  printf("printer: %ld toggles in %d s\n", toggles, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string command = argv[1];
  const char* path = argv[2];
  if (command == "idle" && argc == 4) {
    uint8_t byte = Byte(argv[3]);
    return OnSimPort(
        path, [&](portio::SimPortRecord* port) { portio::SimStore(port->idleStatus, byte); });
  }
  if (command == "printer" && argc == 5) {
    return OnSimPort(
        path, [&](portio::SimPortRecord* port) { Printer(port, atol(argv[3]), atoi(argv[4])); });
  }
  if (command == "shim" && argc == 3) {
    ShimState* state = nullptr;
    std::string error;
    if (!CreateShimState(path, &state, &error)) {
      printf("portplay: %s\n", error.c_str());
      return 1;
    }
    UnmapShimState(state);
    return 0;
  }
  if (command == "noise" && argc == 4) {
    uint32_t perMille = static_cast<uint32_t>(atoi(argv[3]));
    return OnShimPort(path, [&](ShimPortState* port) {
      portio::SimStore(port->noiseSeed, uint32_t{34});
      portio::SimStore(port->noisePerMille, perMille);
    });
  }
  if (command == "spike" && argc == 5) {
    uint8_t byte = Byte(argv[3]);
    uint32_t reads = static_cast<uint32_t>(atoi(argv[4]));
    return OnShimPort(path, [&](ShimPortState* port) {
      portio::SimStore(port->wrongStatus, byte);
      portio::SimStore(port->wrongReads, reads);
    });
  }
  bool stepped = true;
  int result = 0;
  if (command == "close" && argc == 4) {
    result =
        OnSimPort(path, [&](portio::SimPortRecord* port) { stepped = ApplyStep(port, argv[3]); });
  } else if (command == "shimclose" && argc == 4) {
    result =
        OnShimPort(path, [&](ShimPortState* port) { stepped = ApplyStep(&port->sim, argv[3]); });
  } else {
    return Usage();
  }
  return result != 0 ? result : stepped ? 0 : Usage();
}
