// kavrojoy: the interface's joysticks as Linux input devices. Reads the
// configuration file, binds the printer port, makes one device per joystick and
// polls the switch matrix until a signal ends it; SIGHUP reads the file again.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "configformat/configformat.h"
#include "kavrojoy/joydevices.h"
#include "kavrojoy/joyevents.h"
#include "kavrojoy/poll.h"
#include "kavrojoy/settings.h"
#include "portio/portio.h"
#include "util/environment.h"

namespace {

// Exit statuses besides 0 (stopped by SIGINT or SIGTERM) and 128 + the number of
// any other signal that ended it.
constexpr int kFailed = 1;  // could not start, or the port or a device failed
constexpr int kUsageError = 2;

int Fail(const std::string& message) {
  fprintf(stderr, "kavrojoy: %s\n", message.c_str());
  return kFailed;
}

// Puts the file at |path| in force in place of |config|: the devices of joysticks
// that stay are kept, and |events| gets what they are to be sent for the new
// mapping's reading of |closed|; returns its count. When the file cannot be read
// or is refused, or a new device cannot be made, returns -1 and a message,
// |config| and |devices| as they were.
int ReloadConfig(const std::string& path, uint8_t portNumber, uint32_t closed,
                 configformat::JoyConfig* config, kavrojoy::JoyDevices* devices,
                 kavrojoy::JoyEvent events[kavrojoy::kMaxJoyEvents], std::string* error) {
  configformat::JoyConfig next;
  if (!configformat::ReadJoyConfig(path, &next, error)) return -1;
  if (!kavrojoy::MatchJoyDevices(next, portNumber, devices, error)) return -1;
  int count = kavrojoy::DiffConfigs(*config, next, closed, events);
  *config = next;
  return count;
}

std::string Joysticks(int count) {
  return std::to_string(count) + " joystick" + (count == 1 ? "" : "s");
}

// Makes the devices and polls until a signal ends it or the port or a device fails,
// reading the file again on SIGHUP; leaves the interface with no address selected
// while it answers and destroys the devices. The port is the caller's to release.
kavrojoy::PollEnd RunJoysticks(const kavrojoy::JoySettings& settings,
                               configformat::JoyConfig* config, portio::PortBinding* port,
                               std::string* error) {
  kavrojoy::JoyDevices devices;
  if (!kavrojoy::CreateJoyDevices(*config, settings.portNumber, &devices, error)) {
    return kavrojoy::PollEnd::kDeviceFault;
  }
  fprintf(stderr, "kavrojoy: %s on %s at %u Hz; Ctrl-C to stop\n",
          Joysticks(kavrojoy::JoyDeviceCount(devices)).c_str(), portio::PortName(*port).c_str(),
          settings.pollRate);

  kavrojoy::PollState poll;
  poll.periodNs = 1000000000L / static_cast<long>(settings.pollRate);
  kavrojoy::PollEnd end;
  while ((end = kavrojoy::RunPolling(*config, port, devices, &poll, error)) ==
         kavrojoy::PollEnd::kReload) {
    kavrojoy::gReloadAsked = 0;
    kavrojoy::JoyEvent events[kavrojoy::kMaxJoyEvents];
    int count = ReloadConfig(settings.configPath, settings.portNumber, poll.closed, config,
                             &devices, events, error);
    if (count < 0) {
      fprintf(stderr, "kavrojoy: %s; the mapping in force stays\n", error->c_str());
      continue;
    }
    if (!kavrojoy::SendJoyEvents(devices, events, count, error)) {
      end = kavrojoy::PollEnd::kDeviceFault;
      break;
    }
    fprintf(stderr, "kavrojoy: %s read again: %s\n", settings.configPath.c_str(),
            Joysticks(kavrojoy::JoyDeviceCount(devices)).c_str());
  }
  // The interface is left as the other programs leave it, no address selected,
  // unless it has stopped answering.
  if (end != kavrojoy::PollEnd::kPortFault) {
    portio::WriteData(port, 0);
    portio::CheckPort(port, true);
    if (portio::PortFaulted(*port, error)) end = kavrojoy::PollEnd::kPortFault;
  }
  kavrojoy::DestroyJoyDevices(&devices);
  return end;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  kavrojoy::JoySettings settings;
  std::string error;
  std::string directory = kavrojoy::JoyConfigDirectory(util::EnvironmentValue("KAVROPATH"),
                                                       util::EnvironmentValue("HOME"));
  switch (kavrojoy::ParseJoySettings(args, directory, util::EnvironmentValue("KAVROPORT"),
                                     &settings, &error)) {
    case kavrojoy::SettingsResult::kHelp: fputs(kavrojoy::kJoyUsage, stdout); return 0;
    case kavrojoy::SettingsResult::kVersion:
      printf("kavrojoy (kavro) %s\n", KAVRO_VERSION);
      return 0;
    case kavrojoy::SettingsResult::kUsageError:
      fprintf(stderr, "kavrojoy: %s\n%s", error.c_str(), kavrojoy::kJoyUsage);
      return kUsageError;
    case kavrojoy::SettingsResult::kRun: break;
  }
  // Before anything is taken, so that an end at any point still gives it back.
  kavrojoy::CatchSignals();

  configformat::JoyConfig config;
  if (!configformat::ReadJoyConfig(settings.configPath, &config, &error)) return Fail(error);
  portio::PortBinding port;
  if (!portio::BindPort(settings.portNumber, util::EnvironmentValue("KAVROSIM"), &port, &error)) {
    return Fail(error);
  }
  kavrojoy::PollEnd end = RunJoysticks(settings, &config, &port, &error);
  portio::ReleasePort(&port);
  if (end != kavrojoy::PollEnd::kEndSignal) return Fail(error);
  int signal = kavrojoy::gEndSignal;
  fprintf(stderr, "kavrojoy: stopped by SIG%s\n", sigabbrev_np(signal));
  return signal == SIGINT || signal == SIGTERM ? 0 : 128 + signal;
}
