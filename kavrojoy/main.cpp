// kavrojoy: the interface's joysticks as Linux input devices. Reads the
// configuration file, binds the printer port, makes one device per joystick and
// polls the switch matrix until it is stopped.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kavrojoy/joyconfig.h"
#include "kavrojoy/joydevices.h"
#include "kavrojoy/poll.h"
#include "kavrojoy/settings.h"
#include "portio/portio.h"

namespace {

std::string_view EnvironmentValue(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

int Fail(const std::string& message) {
  fprintf(stderr, "kavrojoy: %s\n", message.c_str());
  return 1;
}

// The port as the status line names it.
std::string PortName(const PortBinding& port) {
  if (port.backend == PortBackend::kSimulated) {
    return "the simulated interface " + std::string(EnvironmentValue("KAVROSIM")) +
           " (port " + std::to_string(port.portNumber) + ")";
  }
  return "/dev/parport" + std::to_string(port.portNumber - 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  JoySettings settings;
  std::string error;
  std::string directory = JoyConfigDirectory(getenv("KAVROPATH"), getenv("HOME"));
  switch (ParseJoySettings(args, directory, EnvironmentValue("KAVROPORT"), &settings, &error)) {
    case SettingsResult::kHelp:
      fputs(kJoyUsage, stdout);
      return 0;
    case SettingsResult::kVersion:
      printf("kavrojoy (kavro) %s\n", KAVRO_VERSION);
      return 0;
    case SettingsResult::kUsageError:
      fprintf(stderr, "kavrojoy: %s\n%s", error.c_str(), kJoyUsage);
      return 2;
    case SettingsResult::kRun:
      break;
  }
  // Before anything is taken, so that a stop at any point still gives it back.
  CatchStopSignals();

  JoyConfig config;
  if (!ReadJoyConfig(settings.configPath, &config, &error)) return Fail(error);
  PortBinding port;
  if (!BindPort(settings.portNumber, &port, &error)) return Fail(error);
  JoyDevices devices;
  if (!CreateJoyDevices(config, &devices, &error)) {
    ReleasePort(&port);
    return Fail(error);
  }
  int count = JoyDeviceCount(devices);
  fprintf(stderr, "kavrojoy: %d joystick%s on %s at %u Hz; Ctrl-C to stop\n", count,
          count == 1 ? "" : "s", PortName(port).c_str(), settings.pollRate);

  PollState poll;
  poll.periodNs = 1000000000L / static_cast<long>(settings.pollRate);
  bool stopped = RunPolling(config, &port, devices, &poll, &error);
  // The interface is left as the other programs leave it: no address selected.
  if (stopped) WriteData(&port, 0);
  if (stopped && PortFaulted(port, &error)) stopped = false;
  DestroyJoyDevices(&devices);
  ReleasePort(&port);
  if (!stopped) return Fail(error);
  fprintf(stderr, "kavrojoy: stopped\n");
  return 0;
}
