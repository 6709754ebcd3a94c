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

#include <algorithm>
#include <bit>
#include <string>

#include "advice/advice.h"
#include "kavrojoy/numbering.h"
#include "util/clock.h"

namespace kavrojoy {

namespace {

// The longest wait for udev to finish one device: a busy machine takes a few
// hundred milliseconds, an emulated one a few seconds. A device udev has not
// finished by then works all the same; only its place among the others is left to
// chance.
constexpr int64_t kAwaitUdevNs = 5'000'000'000;
// How often a batch is numbered again when udev would list it out of order; once is
// enough unless another program makes input devices meanwhile, as another port's
// kavrojoy started at the same moment does.
constexpr int kNumberingTries = 8;
// The input numbers used up between two polls, when a batch must wait for a number
// that udev lists in its place: a few microseconds each.
constexpr long kBurnsAtOnce = 256;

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

// Whether udev has finished |device|'s event node, made at |madeNs| on the monotonic
// clock: its rules applied, its links made, the device announced to the programs
// that watch for joysticks. True where no udev runs.
bool UdevFinished(udev* context, libevdev_uinput* device, int64_t madeNs, int64_t nowNs) {
  const char* syspath = libevdev_uinput_get_syspath(device);
  const char* devnode = libevdev_uinput_get_devnode(device);
  if (context == nullptr || syspath == nullptr || devnode == nullptr) return true;
  std::string node = std::string(syspath) + strrchr(devnode, '/');
  // udev's announcement does not reach a program in a network namespace of its
  // own, as the service is: its record of the device is looked at instead. The
  // record goes by the node's number, which the kernel gives again as soon as a
  // device is gone: until udev has handled the removal, the record of the device
  // before (one of a restart, or the first joystick made again for its number)
  // still stands there. Only a record begun since this device was made counts.
  udev_device* seen = udev_device_new_from_syspath(context, node.c_str());
  bool finished =
      seen != nullptr && udev_device_get_is_initialized(seen) > 0 &&
      static_cast<int64_t>(udev_device_get_usec_since_initialized(seen)) * 1000 <= nowNs - madeNs;
  if (seen != nullptr) udev_device_unref(seen);
  return finished;
}

// Destroys |device| and closes the descriptor it was made on.
void DestroyDevice(libevdev_uinput* device) {
  int fd = libevdev_uinput_get_fd(device);
  libevdev_uinput_destroy(device);
  close(fd);
}

void CloseHandles(int handles[configformat::kJoysticks]) {
  for (int j = 0; j < configformat::kJoysticks; ++j) {
    if (handles[j] >= 0) close(handles[j]);
    handles[j] = -1;
  }
}

// Opens the handles of the joysticks of |batch| into |handles|, ascending, so that
// the kernel numbers them in the joysticks' order; 0, or a negative errno with none
// left open.
int OpenHandles(uint8_t batch, uint8_t portNumber, int handles[configformat::kJoysticks]) {
  for (int j = 0; j < configformat::kJoysticks; ++j) {
    if ((batch & (1u << j)) == 0) continue;
    handles[j] = OpenHandle(portNumber, j + 1);
    if (handles[j] < 0) {
      int result = handles[j];
      handles[j] = -1;
      CloseHandles(handles);
      return result;
    }
  }
  return 0;
}

// Uses up |count| of the kernel's input numbers: a handle that takes a setting is
// numbered, and one closed before its device is made is never seen by udev.
void BurnNumbers(uint8_t portNumber, long count) {
  for (long i = 0; i < count; ++i) {
    int fd = OpenHandle(portNumber, 1);
    if (fd < 0) return;
    close(fd);
  }
}

// The input numbers of every kavro joystick there is, by slot: |devices|' own and
// those of the other printer ports' kavrojoy, as sysfs lists them; -1 where a
// joystick has none (or it cannot be read).
void DeviceNumbers(const JoyDevices& devices, long numbers[kSlots]) {
  OtherPortsNumbers("/sys/class/input", devices.portNumber, numbers);
  for (int j = 0; j < configformat::kJoysticks; ++j) {
    if (devices.devices[j] == nullptr) continue;
    numbers[Slot(devices.portNumber, j + 1)] =
        InputNumber(libevdev_uinput_get_syspath(devices.devices[j]));
  }
}

// After |joystick| was made: whether its number and those the handles of the
// joysticks still to make took after it have udev list it and them in their
// places among every kavro joystick there. Each device is looked at, not only a
// batch's first: another port's kavrojoy starting at the same moment takes numbers
// between those of the handles. When not, sets |devices| to undo it, with the
// numbers to use up first so that it and the rest made again are listed in place.
bool CheckNumbers(JoyDevices* devices, int joystick) {
  long numbers[kSlots];
  DeviceNumbers(*devices, numbers);
  int shift = Slot(devices->portNumber, 1);
  long first = numbers[shift + joystick - 1];
  if (first < 0) return true;
  uint8_t joysticks = devices->toMake | static_cast<uint8_t>(1u << (joystick - 1));
  uint32_t batch = static_cast<uint32_t>(joysticks) << shift;
  numbers[shift + joystick - 1] = -1;
  if (OrderedNumbering(numbers, batch, first) == first) return true;
  // The kernel never gives a number twice: the handles held are let go, and the
  // batch is numbered again from where the order holds.
  long next = first + std::popcount(joysticks);
  long ordered = OrderedNumbering(numbers, batch, next);
  if (ordered < 0 || devices->numberings >= kNumberingTries) return false;
  ++devices->numberings;
  CloseHandles(devices->handles);
  devices->toBurn = ordered - next;
  devices->undoing = true;
  return false;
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
  uint8_t wanted = 0, toMake = 0;
  for (int j = 0; j < configformat::kJoysticks; ++j) {
    if (!configformat::JoystickConfigured(config, j + 1)) continue;
    wanted |= static_cast<uint8_t>(1u << j);
    if (devices->devices[j] == nullptr) toMake |= static_cast<uint8_t>(1u << j);
  }
  // All of the batch afresh, those already waiting too: handles opened after theirs
  // would be numbered after them, whatever their joysticks.
  int handles[configformat::kJoysticks] = {-1, -1, -1, -1, -1, -1};
  if (devices->toBurn == 0 && !devices->undoing) {
    int result = OpenHandles(toMake, portNumber, handles);
    if (result != 0) {
      *error = advice::UinputAdviceHere(-result, remedy);
      return false;
    }
  }
  CloseHandles(devices->handles);
  std::copy(handles, handles + configformat::kJoysticks, devices->handles);
  devices->portNumber = portNumber;
  devices->wanted = wanted;
  devices->toMake = toMake;
  devices->numberings = 0;
  for (int j = 0; j < configformat::kJoysticks; ++j) {
    if (devices->devices[j] == nullptr || (wanted & (1u << j)) != 0) continue;
    DestroyDevice(devices->devices[j]);
    devices->devices[j] = nullptr;
    if (devices->last == j + 1) {
      devices->last = 0;
      devices->undoing = false;
    }
  }
  return true;
}

int MakeDueJoyDevice(JoyDevices* devices, std::string* error, portio::Remedy remedy) {
  if (!devices->udevLooked) {
    devices->context = RunningUdev();
    devices->udevLooked = true;
  }
  int64_t now = util::ClockNs(CLOCK_MONOTONIC);
  if (devices->last != 0) {
    libevdev_uinput** last = &devices->devices[devices->last - 1];
    if (!UdevFinished(devices->context, *last, devices->lastNs, now) &&
        now - devices->lastNs < kAwaitUdevNs) {
      return 0;
    }
    // The joystick undone must be finished by udev before it goes: the next one
    // made takes its node's number, and a record udev began for it after that
    // would pass for the next one's.
    if (devices->undoing) {
      DestroyDevice(*last);
      *last = nullptr;
      devices->toMake |= static_cast<uint8_t>(1u << (devices->last - 1)) & devices->wanted;
      devices->undoing = false;
    }
    devices->last = 0;
  }
  if (devices->toBurn > 0) {
    long burn = std::min(devices->toBurn, kBurnsAtOnce);
    BurnNumbers(devices->portNumber, burn);
    devices->toBurn -= burn;
    return 0;
  }
  if (devices->toMake == 0) return 0;
  int joystick = std::countr_zero(devices->toMake) + 1;
  int result = 0;
  if (devices->handles[joystick - 1] < 0) {
    result = OpenHandles(devices->toMake, devices->portNumber, devices->handles);
  }
  libevdev_uinput** device = &devices->devices[joystick - 1];
  if (result == 0) {
    result = MakeDevice(devices->handles[joystick - 1], devices->portNumber, joystick, device);
  }
  if (result != 0) {
    *device = nullptr;
    *error = advice::UinputAdviceHere(-result, remedy);
    return -1;
  }
  devices->handles[joystick - 1] = -1;  // the device's own now
  devices->toMake &= static_cast<uint8_t>(~(1u << (joystick - 1)));
  devices->last = joystick;
  devices->lastNs = util::ClockNs(CLOCK_MONOTONIC);
  if (!CheckNumbers(devices, joystick) && devices->undoing) return 0;
  return joystick;
}

bool JoyDevicesPending(const JoyDevices& devices) {
  // The last one made counts until udev has finished it (undone or not): only then
  // may it be said that the devices are there, the seat user's access included.
  return devices.toMake != 0 || devices.last != 0;
}

configformat::ControlMap MappingWithDevices(const configformat::ControlMap& config,
                                            const JoyDevices& devices) {
  configformat::ControlMap made = config;
  for (int j = 0; j < configformat::kJoysticks; ++j) {
    if (devices.devices[j] != nullptr && !(devices.undoing && devices.last == j + 1)) continue;
    for (portio::SwitchId& cell : made.cells[j]) cell = portio::SwitchId{};
  }
  return made;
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
  CloseHandles(devices->handles);
  if (devices->context != nullptr) udev_unref(devices->context);
  uint8_t portNumber = devices->portNumber;
  *devices = JoyDevices{};
  devices->portNumber = portNumber;
}

}  // namespace kavrojoy
