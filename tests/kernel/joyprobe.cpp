// joyprobe: runs in the kernel-test machine beside kavrojoy. Closes and opens the
// simulated interface's switches and reports, step by step, the events that the
// kavro joystick devices deliver through /dev/input/event*, one line per step.
//
//   joyprobe devices COUNT                   waits for COUNT devices (0: none), then
//                                             lists the devices there and what they report
//   joyprobe ids                             each device's bus, ids, phys and uniq
//   joyprobe steps SIMFILE STEP...           STEP: changes such as +0p, -15b, +2p+3p
//                                             (+ closes, - opens; p paper-end, b busy)
//   joyprobe cut SIMFILE LENGTH              cuts the file to LENGTH bytes under
//                                             kavrojoy, then reports the events until
//                                             its devices have gone
//   joyprobe data SIMFILE                    the simulated data register
//   joyprobe latency SIMFILE STEP TRIALS     switch to event, over TRIALS changes
//   joyprobe cpu PID SECONDS                 the processor share of process PID
//   joyprobe storm PID SECONDS               SIGHUP to process PID without pause,
//                                             at the lowest priority
//   joyprobe cross AHEAD                     makes the kernel's next input device
//                                             number AHEAD below a power of ten
//   joyprobe listed                          the kavro joysticks in the order of
//                                             their sysfs paths as text, as udev
//                                             lists them to games: port 1's as N,
//                                             the other ports' as P:N
//   joyprobe masked COMMAND...               runs COMMAND with SIGHUP, SIGINT and
//                                             SIGTERM blocked, as a parent may leave them
//   joyprobe links SECONDS                   opens each /dev/input/kavro-joystick-N the
//                                             moment its link appears, and all six
//                                             the moment the sixth does
//   joyprobe ready SECONDS COMMAND...        runs COMMAND (a kavrojoy) and opens the
//                                             six links the moment it says its
//                                             joysticks are there, then ends it

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "portio/portio.h"
#include "portio/simport.h"
#include "tests/kernel/step.h"
#include "util/clock.h"

namespace {

constexpr int kFindDevicesMs = 60000;  // emulation is slow to start a program
constexpr int kStepMs = 10000;         // the most one step may take

struct Device {
  int port = 1;  // the printer port its kavrojoy drives
  int joystick = 0;
  int fd = -1;
  std::string node;
  std::string name;
};

// Whether |name| is a kavro joystick's: "kavro joystick N" on printer port 1,
// "kavro port P joystick N" on port P; sets |port| and |joystick|.
bool KavroJoystick(const char* name, int* port, int* joystick) {
  char rest = '\0';
  *port = 1;
  if (sscanf(name, "kavro joystick %d%c", joystick, &rest) == 1) return true;
  return sscanf(name, "kavro port %d joystick %d%c", port, joystick, &rest) == 2;
}

long long MonotonicNs() { return util::ClockNs(CLOCK_MONOTONIC); }

bool BitSet(const unsigned char* bits, int bit) { return (bits[bit / 8] >> (bit % 8)) & 1; }

// The kavro joystick devices there are now, by joystick.
std::vector<Device> FindDevices() {
  std::vector<Device> devices;
  for (int i = 0; i < 64; ++i) {
    std::string node = "/dev/input/event" + std::to_string(i);
    int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    char name[64] = {};
    ioctl(fd, EVIOCGNAME(sizeof name - 1), name);
    int port = 0, joystick = 0;
    if (!KavroJoystick(name, &port, &joystick)) {
      close(fd);
      continue;
    }
    int clock = CLOCK_MONOTONIC;
    ioctl(fd, EVIOCSCLOCKID, &clock);
    devices.push_back(Device{port, joystick, fd, node, name});
  }
  std::sort(devices.begin(), devices.end(), [](const Device& a, const Device& b) {
    return a.port != b.port ? a.port < b.port : a.joystick < b.joystick;
  });
  return devices;
}

void CloseDevices(std::vector<Device>* devices) {
  for (Device& d : *devices) close(d.fd);
  devices->clear();
}

// Waits until |count| devices are there, or none when |count| is 0; false when
// that does not come about.
bool WaitForDevices(size_t count, std::vector<Device>* devices) {
  long long end = MonotonicNs() + kFindDevicesMs * 1000000LL;
  for (;;) {
    *devices = FindDevices();
    if (count == 0 ? devices->empty() : devices->size() >= count) return true;
    CloseDevices(devices);
    if (MonotonicNs() > end) return false;
    usleep(50000);
  }
}

// The kernel's name of the button |code|, for the codes kavrojoy may send.
std::string ButtonName(int code) {
  switch (code) {
    case BTN_SOUTH: return "SOUTH";
    case BTN_EAST: return "EAST";
    case BTN_TRIGGER: return "TRIGGER";
    case BTN_THUMB: return "THUMB";
    default: return "key" + std::to_string(code);
  }
}

// "kavro joystick 1: X -1..1, Y -1..1, SOUTH, EAST": every capability there is.
std::string Capabilities(const Device& device) {
  std::string text = device.name + ":";
  unsigned char types[EV_MAX / 8 + 1] = {}, abs[ABS_MAX / 8 + 1] = {}, keys[KEY_MAX / 8 + 1] = {};
  ioctl(device.fd, EVIOCGBIT(0, sizeof types), types);
  ioctl(device.fd, EVIOCGBIT(EV_ABS, sizeof abs), abs);
  ioctl(device.fd, EVIOCGBIT(EV_KEY, sizeof keys), keys);
  const char* separator = " ";
  for (int code = 0; code <= ABS_MAX; ++code) {
    if (!BitSet(abs, code)) continue;
    input_absinfo info{};
    ioctl(device.fd, EVIOCGABS(code), &info);
    std::string name = code == ABS_X ? "X" : code == ABS_Y ? "Y" : "abs" + std::to_string(code);
    text +=
        separator + name + " " + std::to_string(info.minimum) + ".." + std::to_string(info.maximum);
    separator = ", ";
  }
  for (int code = 0; code <= KEY_MAX; ++code) {
    if (!BitSet(keys, code)) continue;
    text += separator;
    text += ButtonName(code);
    separator = ", ";
  }
  for (int type = EV_KEY + 1; type <= EV_MAX; ++type) {
    if (type != EV_ABS && BitSet(types, type)) text += separator + ("type" + std::to_string(type));
  }
  return text;
}

std::string Describe(int joystick, const input_event& event) {
  std::string text = "J" + std::to_string(joystick) + " ";
  if (event.type == EV_ABS && event.code == ABS_X) {
    text += "X";
  } else if (event.type == EV_ABS && event.code == ABS_Y) {
    text += "Y";
  } else if (event.type == EV_KEY) {
    text += ButtonName(event.code);
  } else {
    text += std::to_string(event.type) + "/" + std::to_string(event.code);
  }
  return text + " " + std::to_string(event.value);
}

// Every event waiting on the devices, in the order they came, without waiting.
// SYN_REPORTs are left out; a report that does not end in one is marked.
std::vector<std::string> Drain(const std::vector<Device>& devices) {
  std::vector<std::string> seen;
  for (const Device& d : devices) {
    input_event event;
    bool open = false;
    while (read(d.fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
      if (event.type == EV_SYN && event.code == SYN_REPORT) {
        open = false;
      } else {
        seen.push_back(Describe(d.joystick, event));
        open = true;
      }
    }
    if (open) seen.push_back("J" + std::to_string(d.joystick) + " without SYN_REPORT");
  }
  return seen;
}

// "STEP: J1 X -1, J1 TRIGGER 1", or "STEP: nothing".
void PrintStep(const std::string& step, const std::vector<std::string>& seen) {
  std::string line = step + ":";
  if (seen.empty()) line += " nothing";
  for (size_t e = 0; e < seen.size(); ++e) line += (e == 0 ? " " : ", ") + seen[e];
  printf("%s\n", line.c_str());
}

// Waits until kavrojoy has begun a second whole poll after now: the first one saw
// the switches as they stand, and its events were sent before the next began.
bool WaitForTwoPolls(portio::SimPortRecord* port) {
  uint32_t start = portio::SimLoad(port->readCount);
  long long end = MonotonicNs() + kStepMs * 1000000LL;
  while (portio::SimLoad(port->readCount) - start < 2 * portio::kSwitchAddresses + 1) {
    if (MonotonicNs() > end) return false;
    usleep(1000);
  }
  return true;
}

bool OpenPort(const char* path, portio::SimFile* file) {
  std::string error;
  if (!portio::OpenSimFile(path, file, &error)) {
    printf("joyprobe: %s\n", error.c_str());
    return false;
  }
  return true;
}

int Devices(size_t count) {
  std::vector<Device> devices;
  if (!WaitForDevices(count, &devices)) {
    printf("joyprobe: %zu kavro joystick devices, not %zu\n", devices.size(), count);
    return 1;
  }
  printf("devices: %zu\n", devices.size());
  for (const Device& d : devices) printf("%s\n", Capabilities(d).c_str());
  CloseDevices(&devices);
  return 0;
}

// "kavro joystick 1: bus 0x15 vendor 0x6b76 product 0x0001 version 0x0200
// phys parport0/input0 uniq 1" for each device there is now.
int Ids() {
  std::vector<Device> devices = FindDevices();
  for (const Device& d : devices) {
    input_id id{};
    char phys[64] = {}, uniq[64] = {};
    ioctl(d.fd, EVIOCGID, &id);
    ioctl(d.fd, EVIOCGPHYS(sizeof phys - 1), phys);
    ioctl(d.fd, EVIOCGUNIQ(sizeof uniq - 1), uniq);
    printf(
        "%s: bus 0x%02x vendor 0x%04x product 0x%04x version 0x%04x "
        "phys %s uniq '%s'\n",
        d.name.c_str(), id.bustype, id.vendor, id.product, id.version, phys, uniq);
  }
  CloseDevices(&devices);
  return 0;
}

int Steps(const char* simPath, char** steps, int stepCount) {
  portio::SimFile file;
  if (!OpenPort(simPath, &file)) return 1;
  portio::SimPortRecord* port = &file.layout->ports[0];
  std::vector<Device> devices = FindDevices();
  // Whatever the first polls sent for switches already closed.
  if (!WaitForTwoPolls(port)) {
    printf("joyprobe: kavrojoy does not poll\n");
    return 1;
  }
  PrintStep("start", Drain(devices));
  for (int i = 0; i < stepCount; ++i) {
    if (!ApplyStep(port, steps[i])) {
      printf("joyprobe: '%s' is not a step\n", steps[i]);
      return 2;
    }
    if (!WaitForTwoPolls(port)) {
      printf("%s: kavrojoy stopped polling\n", steps[i]);
      return 1;
    }
    PrintStep(steps[i], Drain(devices));
  }
  CloseDevices(&devices);
  portio::CloseSimFile(&file);
  return 0;
}

// Cuts the file to |length| bytes once kavrojoy polls, then reads every event the
// devices deliver as it comes, until they have all gone (or kStepMs pass): "cut to
// 8: nothing; devices gone". Each event is read as soon as it is there, since a
// device that goes takes the events still waiting on it along.
int Cut(const char* simPath, long length) {
  portio::SimFile file;
  if (!OpenPort(simPath, &file)) return 1;
  std::vector<Device> devices = FindDevices();
  if (!WaitForTwoPolls(&file.layout->ports[0])) {
    printf("joyprobe: kavrojoy does not poll\n");
    return 1;
  }
  Drain(devices);
  // This probe's own mapping is not looked at again.
  if (truncate(simPath, length) != 0) {
    printf("joyprobe: %s cannot be cut: %s\n", simPath, strerror(errno));
    return 1;
  }
  std::vector<pollfd> fds;
  for (const Device& d : devices) fds.push_back(pollfd{d.fd, POLLIN, 0});
  std::vector<std::string> seen;
  size_t gone = 0;
  for (long long end = MonotonicNs() + kStepMs * 1000000LL;
       gone < devices.size() && MonotonicNs() < end;) {
    poll(fds.data(), fds.size(), 100);
    for (size_t i = 0; i < devices.size(); ++i) {
      if (fds[i].fd < 0) continue;
      input_event event;
      ssize_t n;
      while ((n = read(fds[i].fd, &event, sizeof event)) == static_cast<ssize_t>(sizeof event)) {
        if (event.type != EV_SYN) seen.push_back(Describe(devices[i].joystick, event));
      }
      if (n < 0 && errno == ENODEV) {
        fds[i].fd = -1;
        ++gone;
      }
    }
  }
  std::string line = "cut to " + std::to_string(length) + ":";
  if (seen.empty()) line += " nothing";
  for (size_t e = 0; e < seen.size(); ++e) line += (e == 0 ? " " : ", ") + seen[e];
  printf("%s; devices %s\n", line.c_str(), gone == devices.size() ? "gone" : "stay");
  CloseDevices(&devices);
  portio::CloseSimFile(&file);
  return 0;
}

int Data(const char* simPath) {
  portio::SimFile file;
  if (!OpenPort(simPath, &file)) return 1;
  printf("data register 0x%02X\n", portio::SimLoad(file.layout->ports[0].data));
  portio::CloseSimFile(&file);
  return 0;
}

// Closes and opens the switches of |step| TRIALS times, each at a random point of
// the poll period, and reports the time from the change to its event as evdev
// stamped it.
int Latency(const char* simPath, const char* step, int trials) {
  portio::SimFile file;
  if (!OpenPort(simPath, &file)) return 1;
  portio::SimPortRecord* port = &file.layout->ports[0];
  std::vector<Device> devices;
  if (!WaitForDevices(1, &devices)) {
    printf("joyprobe: no kavro joystick device\n");
    return 1;
  }
  std::string release = step;
  std::replace(release.begin(), release.end(), '+', '*');
  std::replace(release.begin(), release.end(), '-', '+');
  std::replace(release.begin(), release.end(), '*', '-');
  std::vector<pollfd> fds;
  for (const Device& d : devices) fds.push_back(pollfd{d.fd, POLLIN, 0});
  std::vector<double> latencies;
  srand(1);
  for (int t = 0; t < 2 * trials; ++t) {
    usleep(static_cast<useconds_t>(20000 + rand() % 20000));
    Drain(devices);
    long long changed = MonotonicNs();
    if (!ApplyStep(port, t % 2 == 0 ? step : release.c_str())) return 2;
    long long stamped = 0;
    while (stamped == 0 && poll(fds.data(), fds.size(), kStepMs) > 0) {
      for (const Device& d : devices) {
        input_event event;
        while (read(d.fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
          if (stamped == 0 && event.type != EV_SYN) {
            stamped = event.input_event_sec * 1000000000LL + event.input_event_usec * 1000LL;
          }
        }
      }
    }
    if (stamped == 0) {
      printf("joyprobe: no event for change %d\n", t);
      return 1;
    }
    latencies.push_back(static_cast<double>(stamped - changed) / 1e6);
  }
  std::sort(latencies.begin(), latencies.end());
  double sum = 0;
  for (double l : latencies) sum += l;
  printf("latency over %zu changes: mean %.2f ms, median %.2f ms, max %.2f ms\n", latencies.size(),
         sum / static_cast<double>(latencies.size()), latencies[latencies.size() / 2],
         latencies.back());
  CloseDevices(&devices);
  portio::CloseSimFile(&file);
  return 0;
}

// The processor time process |pid| has had, in nanoseconds; -1 when unknown.
long long ProcessorNs(const std::string& pid) {
  FILE* file = fopen(("/proc/" + pid + "/schedstat").c_str(), "r");
  if (file == nullptr) return -1;
  long long ns = -1;
  if (fscanf(file, "%lld", &ns) != 1) ns = -1;
  fclose(file);
  return ns;
}

int Cpu(const std::string& pid, int seconds) {
  long long before = ProcessorNs(pid), start = MonotonicNs();
  sleep(static_cast<unsigned>(seconds));
  long long after = ProcessorNs(pid), wall = MonotonicNs() - start;
  if (before < 0 || after < 0) {
    printf("joyprobe: no processor time for process %s\n", pid.c_str());
    return 1;
  }
  printf("processor share over %d s: %.3f %%\n", seconds,
         static_cast<double>(after - before) / static_cast<double>(wall) * 100);
  return 0;
}

// Sends SIGHUP to process |pid| as fast as it can for |seconds|; reports how many.
// At the lowest priority: the storm is of signals, not of a second program that
// wants the processor.
int Storm(pid_t pid, int seconds) {
  if (nice(19) == -1 && errno != 0) printf("joyprobe: nice: %s\n", strerror(errno));
  long long end = MonotonicNs() + seconds * 1000000000LL;
  long sent = 0;
  while (MonotonicNs() < end) {
    for (int i = 0; i < 100; ++i) {
      if (kill(pid, SIGHUP) != 0) {
        printf("joyprobe: SIGHUP to %d: %s, after %ld\n", pid, strerror(errno), sent);
        return 1;
      }
      ++sent;
    }
  }
  printf("storm: %ld SIGHUPs in %d s\n", sent, seconds);
  return 0;
}

// A uinput handle that has taken one setting: the kernel numbers an input device
// then, and a handle closed before its device is made uses a number up unseen.
int NumberedHandle() {
  int fd = open("/dev/uinput", O_RDWR | O_CLOEXEC);
  if (fd >= 0 && ioctl(fd, UI_SET_EVBIT, EV_KEY) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int Cross(long ahead) {
  // The counter is seen only through a device that is made: one, at once undone.
  int fd = NumberedHandle();
  uinput_setup setup{};
  strcpy(setup.name, "joyprobe counter");
  char sysname[64] = {};
  if (fd < 0 || ioctl(fd, UI_SET_KEYBIT, KEY_A) != 0 || ioctl(fd, UI_DEV_SETUP, &setup) != 0 ||
      ioctl(fd, UI_DEV_CREATE) != 0 || ioctl(fd, UI_GET_SYSNAME(sizeof sysname), sysname) < 0 ||
      strncmp(sysname, "input", 5) != 0) {
    printf("joyprobe: the input counter cannot be read: %s\n", strerror(errno));
    return 1;
  }
  ioctl(fd, UI_DEV_DESTROY);
  close(fd);
  long next = atol(sysname + 5) + 1;
  long target = 10;
  while (target - ahead < next) target *= 10;
  target -= ahead;
  for (long n = next; n < target; ++n) {
    fd = NumberedHandle();
    if (fd < 0) {
      printf("joyprobe: /dev/uinput: %s\n", strerror(errno));
      return 1;
    }
    close(fd);
  }
  printf("next input number: %ld\n", target);
  return 0;
}

int Listed() {
  std::vector<std::string> paths;
  DIR* dir = opendir("/sys/class/input");
  for (dirent* entry; dir != nullptr && (entry = readdir(dir)) != nullptr;) {
    if (strncmp(entry->d_name, "input", 5) == 0) paths.push_back(entry->d_name);
  }
  if (dir != nullptr) closedir(dir);
  std::sort(paths.begin(), paths.end());
  printf("listed:");
  for (const std::string& path : paths) {
    FILE* file = fopen(("/sys/class/input/" + path + "/name").c_str(), "r");
    char name[64] = {};
    int port = 0, joystick = 0;
    if (file != nullptr && fgets(name, sizeof name, file) != nullptr) {
      name[strcspn(name, "\n")] = '\0';
      // Port 1's joysticks as their number alone, the others' as "P:N".
      bool kavro = KavroJoystick(name, &port, &joystick);
      if (kavro && port == 1) {
        printf(" %d (%s)", joystick, path.c_str());
      } else if (kavro) {
        printf(" %d:%d (%s)", port, joystick, path.c_str());
      }
    }
    if (file != nullptr) fclose(file);
  }
  printf("\n");
  return 0;
}

// Execs |argv| with the signals kavrojoy serves blocked: the mask goes through exec.
int Masked(char** argv) {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&blocked, signal);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  execvp(argv[0], argv);
  printf("joyprobe: %s: %s\n", argv[0], strerror(errno));
  return 1;
}

// What opens of the links refused: EACCES (no access yet) and anything else.
struct OpenFailures {
  int refused = 0;
  int other = 0;
};

// Opens port 1's joystick |joystick|'s link for reading as a game would, closes it
// again, and counts and prints a failure.
void TryOpen(int joystick, OpenFailures* failures) {
  std::string link = "/dev/input/kavro-joystick-" + std::to_string(joystick);
  int fd = open(link.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return;
  }
  int err = errno;
  printf("%s: %s\n", link.c_str(), strerror(err));
  ++(err == EACCES ? failures->refused : failures->other);
}

// All six, the sixth first: the one whose link has just appeared.
void TrySix(OpenFailures* failures) {
  for (int joystick : {6, 1, 2, 3, 4, 5}) TryOpen(joystick, failures);
}

int Links(int seconds) {
  int watch = inotify_init1(IN_CLOEXEC);
  // udev makes a link under a name of its own and renames it into place.
  if (watch < 0 || inotify_add_watch(watch, "/dev/input", IN_CREATE | IN_MOVED_TO) < 0) {
    printf("joyprobe: /dev/input cannot be watched: %s\n", strerror(errno));
    return 1;
  }
  if (access("/dev/input/kavro-joystick-6", F_OK) == 0) {
    printf("joyprobe: the sixth link is there already\n");
    return 1;
  }
  OpenFailures failures;
  int64_t deadline = util::ClockNs(CLOCK_MONOTONIC) + seconds * 1000000000LL;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    int64_t left = deadline - util::ClockNs(CLOCK_MONOTONIC);
    pollfd ready{watch, POLLIN, 0};
    if (left <= 0 || poll(&ready, 1, static_cast<int>(left / 1000000)) <= 0) {
      printf("joyprobe: no sixth link in %d s\n", seconds);
      return 1;
    }
    ssize_t length = read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < length;) {
      const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      int joystick = 0;
      if (event->len == 0 || sscanf(event->name, "kavro-joystick-%d", &joystick) != 1) continue;
      if (strcmp(event->name, ("kavro-joystick-" + std::to_string(joystick)).c_str()) != 0) {
        continue;
      }
      if (joystick != 6) {
        TryOpen(joystick, &failures);
        continue;
      }
      TrySix(&failures);
      printf("links: refused %d, other failures %d\n", failures.refused, failures.other);
      return 0;
    }
  }
}

int Ready(int seconds, char** argv) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return 1;
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    execvp(argv[0], argv);
    _exit(127);
  }
  close(out[1]);
  FILE* said = fdopen(out[0], "r");
  int64_t deadline = util::ClockNs(CLOCK_MONOTONIC) + seconds * 1000000000LL;
  char line[512];
  bool ready = false;
  for (;;) {
    int64_t left = deadline - util::ClockNs(CLOCK_MONOTONIC);
    pollfd readable{out[0], POLLIN, 0};
    if (left <= 0 || poll(&readable, 1, static_cast<int>(left / 1000000)) <= 0) break;
    if (fgets(line, sizeof line, said) == nullptr) break;
    printf("said: %s", line);
    if (strstr(line, " joysticks on ") == nullptr) continue;
    OpenFailures failures;
    TrySix(&failures);
    printf("ready: refused %d, other failures %d\n", failures.refused, failures.other);
    ready = true;
    break;
  }
  if (!ready) printf("joyprobe: %s never said its joysticks are there\n", argv[0]);
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  fclose(said);
  return ready ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "devices" && argc == 3) return Devices(static_cast<size_t>(atoi(argv[2])));
  if (command == "ids" && argc == 2) return Ids();
  if (command == "steps" && argc >= 3) return Steps(argv[2], argv + 3, argc - 3);
  if (command == "cut" && argc == 4) return Cut(argv[2], atol(argv[3]));
  if (command == "data" && argc == 3) return Data(argv[2]);
  if (command == "latency" && argc == 5) return Latency(argv[2], argv[3], atoi(argv[4]));
  if (command == "cpu" && argc == 4) return Cpu(argv[2], atoi(argv[3]));
  if (command == "storm" && argc == 4) return Storm(atoi(argv[2]), atoi(argv[3]));
  if (command == "cross" && argc == 3) return Cross(atol(argv[2]));
  if (command == "listed" && argc == 2) return Listed();
  if (command == "masked" && argc >= 3) return Masked(argv + 2);
  if (command == "links" && argc == 3) return Links(atoi(argv[2]));
  if (command == "ready" && argc >= 4) return Ready(atoi(argv[2]), argv + 3);
  fprintf(stderr,
          "usage: joyprobe devices COUNT | ids | steps SIMFILE STEP... | cut SIMFILE LENGTH |"
          " data SIMFILE | latency SIMFILE STEP TRIALS | cpu PID SECONDS | storm PID SECONDS |"
          " cross AHEAD | listed | masked COMMAND... | links SECONDS |"
          " ready SECONDS COMMAND...\n");
  return 2;
}
