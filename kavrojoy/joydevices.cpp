// The joysticks' devices through libevdev's uinput helpers.

#include "kavrojoy/joydevices.h"

#include <cstring>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>

namespace {

// What to do about a /dev/uinput that cannot be used, for error |err|.
std::string UinputAdvice(int err) {
  if (err == ENOENT || err == ENODEV || err == ENXIO) {
    return "/dev/uinput does not exist: load the module with 'sudo modprobe uinput' "
           "(and list uinput in /etc/modules-load.d/uinput.conf to load it at every boot)";
  }
  if (err == EACCES || err == EPERM) {
    return "/dev/uinput: permission denied. Give it to group input with the udev rule "
           "KERNEL==\"uinput\", GROUP=\"input\", MODE=\"0660\" (in "
           "/etc/udev/rules.d/60-kavrojoy.rules, then 'sudo udevadm trigger'), join "
           "the group ('sudo usermod -aG input $USER') and log in again; see kavrojoy(1)";
  }
  return std::string("/dev/uinput: the input device cannot be made: ") + strerror(err);
}

// Makes joystick |joystick|'s device; returns 0 or a negative errno.
int CreateDevice(const JoyConfig& config, int joystick, libevdev_uinput** device) {
  libevdev* dev = libevdev_new();
  if (dev == nullptr) return -ENOMEM;
  std::string name = "kavro joystick " + std::to_string(joystick);
  libevdev_set_name(dev, name.c_str());
  libevdev_set_id_bustype(dev, BUS_PARPORT);
  libevdev_set_id_version(dev, 1);
  input_absinfo axis{};
  axis.minimum = -1;
  axis.maximum = 1;
  libevdev_enable_event_code(dev, EV_ABS, ABS_X, &axis);
  libevdev_enable_event_code(dev, EV_ABS, ABS_Y, &axis);
  // The fire button always, with the axes: that is what makes the device a
  // joystick to udev, and so to SDL and the rest, even without a fire switch.
  libevdev_enable_event_code(dev, EV_KEY, kFireButton, nullptr);
  if (ControlConfigured(config, joystick, ControlKind::kExtra)) {
    libevdev_enable_event_code(dev, EV_KEY, kExtraButton, nullptr);
  }
  int result = libevdev_uinput_create_from_device(dev, LIBEVDEV_UINPUT_OPEN_MANAGED, device);
  libevdev_free(dev);
  return result;
}

}  // namespace

bool CreateJoyDevices(const JoyConfig& config, JoyDevices* devices, std::string* error) {
  *devices = JoyDevices{};
  for (int joystick = 1; joystick <= kJoysticks; ++joystick) {
    if (!JoystickConfigured(config, joystick)) continue;
    int result = CreateDevice(config, joystick, &devices->devices[joystick - 1]);
    if (result != 0) {
      devices->devices[joystick - 1] = nullptr;
      DestroyJoyDevices(devices);
      *error = UinputAdvice(-result);
      return false;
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
    int result = libevdev_uinput_write_event(device, events[i].type, events[i].code,
                                             events[i].value);
    bool groupEnds = i + 1 == count || events[i + 1].joystick != events[i].joystick;
    if (result == 0 && groupEnds) result = libevdev_uinput_write_event(device, EV_SYN, SYN_REPORT, 0);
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
    if (device != nullptr) libevdev_uinput_destroy(device);
    device = nullptr;
  }
}
