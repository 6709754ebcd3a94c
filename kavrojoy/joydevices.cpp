// The joysticks' devices through libevdev's uinput helpers.

#include "kavrojoy/joydevices.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kavrojoy {

namespace {

// What to do about a /dev/uinput that cannot be used, for error |err|: at a
// terminal, what the user does; under the service, what the machine or the unit
// lacks, which no group the user joins would mend.
std::string UinputAdvice(int err, portio::Remedy remedy) {
  bool service = remedy == portio::Remedy::kService;
  if (err == ENOENT || err == ENODEV || err == ENXIO) {
    return std::string("/dev/uinput does not exist: load the module with ") +
           (service ? "'modprobe uinput' as root (the service cannot load it)"
                    : "'sudo modprobe uinput'") +
           " (and list uinput in /etc/modules-load.d/uinput.conf to load it at every boot)";
  }
  if (err == EACCES || err == EPERM) {
    std::string beyond = portio::RefusedDespiteAccess("/dev/uinput", remedy);
    if (!beyond.empty()) return beyond;
    if (service) {
      return "/dev/uinput: permission denied: the node is not group input's yet. The rule "
             "60-kavrojoy.rules gives it to the group: apply it with 'udevadm trigger' as root, "
             "and keep SupplementaryGroups=input in the unit";
    }
    return "/dev/uinput: permission denied. Give it to group input with the udev rule "
           "KERNEL==\"uinput\", GROUP=\"input\", MODE=\"0660\" (in "
           "/etc/udev/rules.d/60-kavrojoy.rules, then 'sudo udevadm trigger'), join "
           "the group ('sudo usermod -aG input $USER') and log in again; see kavrojoy(1)";
  }
  return std::string("/dev/uinput: the input device cannot be made: ") + strerror(err);
}

// Makes joystick |joystick|'s device; returns 0 or a negative errno.
int CreateDevice(uint8_t portNumber, int joystick, libevdev_uinput** device) {
  libevdev* dev = libevdev_new();
  if (dev == nullptr) return -ENOMEM;
  std::string name = "kavro joystick " + std::to_string(joystick);
  std::string phys =
      "parport" + std::to_string(portNumber - 1) + "/input" + std::to_string(joystick - 1);
  libevdev_set_name(dev, name.c_str());
  libevdev_set_id_bustype(dev, BUS_PARPORT);
  libevdev_set_id_vendor(dev, kJoyVendor);
  libevdev_set_id_product(dev, JoyProduct(joystick));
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
  // libevdev passes no phys to uinput: it is given on a descriptor of our own
  // before libevdev makes the device there.
  int result = 0;
  int fd = open("/dev/uinput", O_RDWR | O_CLOEXEC);
  if (fd < 0 || ioctl(fd, UI_SET_PHYS, phys.c_str()) != 0) {
    result = -errno;
  } else {
    result = libevdev_uinput_create_from_device(dev, fd, device);
  }
  if (result != 0 && fd >= 0) close(fd);
  libevdev_free(dev);
  return result;
}

// Destroys |device| and closes the descriptor it was made on.
void DestroyDevice(libevdev_uinput* device) {
  int fd = libevdev_uinput_get_fd(device);
  libevdev_uinput_destroy(device);
  close(fd);
}

}  // namespace

bool CreateJoyDevices(const configformat::JoyConfig& config, uint8_t portNumber,
                      JoyDevices* devices, std::string* error, portio::Remedy remedy) {
  *devices = JoyDevices{};
  return MatchJoyDevices(config, portNumber, devices, error, remedy);
}

bool MatchJoyDevices(const configformat::JoyConfig& config, uint8_t portNumber, JoyDevices* devices,
                     std::string* error, portio::Remedy remedy) {
  JoyDevices made;
  for (int joystick = 1; joystick <= configformat::kJoysticks; ++joystick) {
    if (devices->devices[joystick - 1] != nullptr ||
        !configformat::JoystickConfigured(config, joystick)) {
      continue;
    }
    int result = CreateDevice(portNumber, joystick, &made.devices[joystick - 1]);
    if (result != 0) {
      made.devices[joystick - 1] = nullptr;
      DestroyJoyDevices(&made);
      *error = UinputAdvice(-result, remedy);
      return false;
    }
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
      *error = "kavro joystick " + std::to_string(events[i].joystick) +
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
