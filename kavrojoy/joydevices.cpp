// The joysticks' devices through libevdev's uinput helpers.

#include "kavrojoy/joydevices.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "advice/advice.h"
#include "util/clock.h"

namespace kavrojoy {

namespace {

// The longest wait for udev to finish one device: a busy machine takes a few
// hundred milliseconds, an emulated one a few seconds. A device udev has not
// finished by then works all the same; only its place among the others is left to
// chance.
constexpr int64_t kAwaitUdevMs = 5000;
constexpr long kAwaitUdevPollNs = 2'000'000;
// How often the devices are numbered again when their numbers would differ in
// width; once is enough unless another program makes input devices meanwhile.
constexpr int kNumberingTries = 3;

// Opens a handle on /dev/uinput for joystick |joystick|'s device and gives it the
// device's phys; returns the descriptor or a negative errno. The kernel numbers the
// input device (inputK, from one counter that only counts up) when its handle takes
// its first setting, so the order handles are opened in is the order of the numbers.
int OpenHandle(uint8_t portNumber, int joystick) {
  std::string phys =
      "parport" + std::to_string(portNumber - 1) + "/input" + std::to_string(joystick - 1);
  int fd = open("/dev/uinput", O_RDWR | O_CLOEXEC);
  if (fd < 0) return -errno;
  if (ioctl(fd, UI_SET_PHYS, phys.c_str()) != 0) {
    int err = errno;
    close(fd);
    return -err;
  }
  return fd;
}

// Makes joystick |joystick|'s device of printer port |portNumber| on the handle |fd| that
// OpenHandle gave; returns 0 or a negative errno. The handle stays the caller's on failure.
int MakeDevice(int fd, uint8_t portNumber, int joystick, libevdev_uinput** device) {
  libevdev* dev = libevdev_new();
  if (dev == nullptr) return -ENOMEM;
  libevdev_set_name(dev, JoyName(portNumber, joystick).c_str());
  libevdev_set_id_bustype(dev, BUS_PARPORT);
  libevdev_set_id_vendor(dev, kJoyVendor);
  libevdev_set_id_product(dev, JoyProduct(portNumber, joystick));
  libevdev_set_id_version(dev, kJoyVersion);
  input_absinfo axis{};
  axis.minimum = -1;
  axis.maximum = 1;
  libevdev_enable_event_code(dev, EV_ABS, ABS_X, &axis);
  libevdev_enable_event_code(dev, EV_ABS, ABS_Y, &axis);
  // Both buttons even where the file gives the joystick only one, or none: the
  // device keeps one shape, which a desktop and its games take for a joystick.
  libevdev_enable_event_code(dev, EV_KEY, kFireButton, nullptr);
  libevdev_enable_event_code(dev, EV_KEY, kExtraButton, nullptr);
  // libevdev passes no phys to uinput: OpenHandle gave it on this descriptor.
  int result = libevdev_uinput_create_from_device(dev, fd, device);
  libevdev_free(dev);
  return result;
}

// Whether the |count| devices numbered one after another from |first|'s number
// (inputK) would be written with more digits at the end than at the start. udev
// lists devices by their sysfs paths as text, and games take them in that order:
// input10 comes before input9. False when the number cannot be read.
bool NumbersCross(libevdev_uinput* first, size_t count) {
  const char* syspath = libevdev_uinput_get_syspath(first);
  const char* input = syspath != nullptr ? strrchr(syspath, '/') : nullptr;
  if (input == nullptr || strncmp(input, "/input", 6) != 0) return false;
  char* end = nullptr;
  long number = strtol(input + 6, &end, 10);
  if (end == input + 6 || *end != '\0') return false;
  return std::to_string(number).size() !=
         std::to_string(number + static_cast<long>(count) - 1).size();
}

// A udev context where udev runs, to wait on; null where it does not (a container,
// a machine without it), and nothing is waited for.
udev* RunningUdev() {
  udev* context = udev_new();
  udev_queue* queue = context != nullptr ? udev_queue_new(context) : nullptr;
  bool running = queue != nullptr && udev_queue_get_udev_is_active(queue) != 0;
  if (queue != nullptr) udev_queue_unref(queue);
  if (running) return context;
  if (context != nullptr) udev_unref(context);
  return nullptr;
}

// Waits until udev has finished |device|'s event node, made at |madeNs| on the
// monotonic clock (its rules applied, its links made, the device announced to the
// programs that watch for joysticks), for at most kAwaitUdevMs; at once where no
// udev runs. The next device is made only then, so that udev finishes and
// announces them in the joysticks' order: left to itself it finishes devices made
// together in any order.
void AwaitUdev(udev* context, libevdev_uinput* device, int64_t madeNs) {
  const char* syspath = libevdev_uinput_get_syspath(device);
  const char* devnode = libevdev_uinput_get_devnode(device);
  if (context == nullptr || syspath == nullptr || devnode == nullptr) return;
  std::string node = std::string(syspath) + strrchr(devnode, '/');
  // udev's announcement does not reach a program in a network namespace of its
  // own, as the service is: its record of the device is looked at instead. The
  // record goes by the node's number, which the kernel gives again as soon as a
  // device is gone: until udev has handled the removal, the record of the device
  // before (one of a restart, or the first joystick made again for its number)
  // still stands there. Only a record begun since this device was made counts.
  int64_t deadline = util::ClockNs(CLOCK_MONOTONIC) + kAwaitUdevMs * 1'000'000;
  for (;;) {
    int64_t now = util::ClockNs(CLOCK_MONOTONIC);
    udev_device* seen = udev_device_new_from_syspath(context, node.c_str());
    bool finished =
        seen != nullptr && udev_device_get_is_initialized(seen) > 0 &&
        static_cast<int64_t>(udev_device_get_usec_since_initialized(seen)) * 1000 <= now - madeNs;
    if (seen != nullptr) udev_device_unref(seen);
    if (finished || now >= deadline) return;
    timespec pause{0, kAwaitUdevPollNs};
    nanosleep(&pause, nullptr);
  }
}

// Destroys |device| and closes the descriptor it was made on.
void DestroyDevice(libevdev_uinput* device) {
  int fd = libevdev_uinput_get_fd(device);
  libevdev_uinput_destroy(device);
  close(fd);
}

// Makes the devices of |joysticks| (ascending) into |made|, one after another, each
// once udev has finished the one before, numbered so that udev lists them in that
// order too; returns 0 or a negative errno, with |made| holding what was made.
int MakeInOrder(const std::vector<int>& joysticks, uint8_t portNumber, JoyDevices* made) {
  udev* context = RunningUdev();
  int result = 0;
  for (int attempt = 1;; ++attempt) {
    // Every handle first, so that the numbers run in the joysticks' order.
    std::vector<int> handles;
    for (size_t i = 0; i < joysticks.size() && result == 0; ++i) {
      int fd = OpenHandle(portNumber, joysticks[i]);
      if (fd < 0)
        result = fd;
      else
        handles.push_back(fd);
    }
    bool renumber = false;
    int64_t madeNs = 0;  // when the last device was made
    for (size_t i = 0; i < handles.size() && result == 0 && !renumber; ++i) {
      libevdev_uinput** device = &made->devices[joysticks[i] - 1];
      if (i > 0) AwaitUdev(context, made->devices[joysticks[i - 1] - 1], madeNs);
      madeNs = util::ClockNs(CLOCK_MONOTONIC);
      result = MakeDevice(handles[i], portNumber, joysticks[i], device);
      if (result != 0) {
        *device = nullptr;
        break;
      }
      handles[i] = -1;  // the device's own now
      // Where the numbers would cross a power of ten, udev would list the last
      // joysticks first. The kernel never gives a number twice: the ones held are
      // let go, and the next ones are all as wide as the widest of them.
      renumber = i == 0 && attempt < kNumberingTries && NumbersCross(*device, joysticks.size());
    }
    for (int fd : handles) {
      if (fd >= 0) close(fd);
    }
    if (result != 0 || !renumber) break;
    // The joystick let go must be finished by udev before it goes: the next one
    // made takes its node's number, and a record udev began for it after that
    // would pass for the next one's.
    AwaitUdev(context, made->devices[joysticks[0] - 1], madeNs);
    DestroyJoyDevices(made);
  }
  if (context != nullptr) udev_unref(context);
  return result;
}

}  // namespace

std::string JoyName(uint8_t portNumber, int joystick) {
  std::string port = portNumber == 1 ? "" : "port " + std::to_string(portNumber) + " ";
  return "kavro " + port + "joystick " + std::to_string(joystick);
}

bool CreateJoyDevices(const configformat::ControlMap& config, uint8_t portNumber,
                      JoyDevices* devices, std::string* error, portio::Remedy remedy) {
  *devices = JoyDevices{};
  return MatchJoyDevices(config, portNumber, devices, error, remedy);
}

bool MatchJoyDevices(const configformat::ControlMap& config, uint8_t portNumber,
                     JoyDevices* devices, std::string* error, portio::Remedy remedy) {
  std::vector<int> wanted;
  for (int joystick = 1; joystick <= configformat::kJoysticks; ++joystick) {
    if (devices->devices[joystick - 1] == nullptr &&
        configformat::JoystickConfigured(config, joystick)) {
      wanted.push_back(joystick);
    }
  }
  devices->portNumber = portNumber;
  JoyDevices made;
  int result = MakeInOrder(wanted, portNumber, &made);
  if (result != 0) {
    DestroyJoyDevices(&made);
    *error = advice::UinputAdviceHere(-result, remedy);
    return false;
  }
  for (int j = 0; j < configformat::kJoysticks; ++j) {
    if (made.devices[j] != nullptr) {
      devices->devices[j] = made.devices[j];
    } else if (devices->devices[j] != nullptr && !configformat::JoystickConfigured(config, j + 1)) {
      DestroyDevice(devices->devices[j]);
      devices->devices[j] = nullptr;
    }
  }
  return true;
}

int JoyDeviceCount(const JoyDevices& devices) {
  int count = 0;
  for (libevdev_uinput* device : devices.devices) count += device != nullptr;
  return count;
}

bool SendJoyEvents(const JoyDevices& devices, const JoyEvent* events, int count,
                   std::string* error) {
  for (int i = 0; i < count; ++i) {
    libevdev_uinput* device = devices.devices[events[i].joystick - 1];
    int result =
        libevdev_uinput_write_event(device, events[i].type, events[i].code, events[i].value);
    bool groupEnds = i + 1 == count || events[i + 1].joystick != events[i].joystick;
    if (result == 0 && groupEnds)
      result = libevdev_uinput_write_event(device, EV_SYN, SYN_REPORT, 0);
    if (result != 0) {
      *error = JoyName(devices.portNumber, events[i].joystick) +
               ": the event cannot be sent: " + strerror(-result);
      return false;
    }
  }
  return true;
}

void DestroyJoyDevices(JoyDevices* devices) {
  for (libevdev_uinput*& device : devices->devices) {
    if (device != nullptr) DestroyDevice(device);
    device = nullptr;
  }
}

}  // namespace kavrojoy
