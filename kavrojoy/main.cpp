// kavrojoy: the interface's joysticks as Linux input devices. Reads the
// configuration file, binds the printer port, makes one device per joystick and
// polls the switch matrix until it is stopped.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "configformat/configformat.h"
#include "kavrojoy/joydevices.h"
#include "kavrojoy/poll.h"
#include "kavrojoy/settings.h"
#include "portio/portio.h"
#include "util/environment.h"

namespace {

int Fail(const std::string& message) {
  fprintf(stderr, "kavrojoy: %s\n", message.c_str());
  return 1;
}

// Makes the devices and polls until a stop signal (true) or a failure (false, with
// |error|). The port is the caller's to release.
bool RunJoysticks(const JoySettings& settings, const JoyConfig& config, PortBinding* port,
                  std::string* error) {
  JoyDevices devices;
  if (!CreateJoyDevices(config, &devices, error)) return false;
  int count = JoyDeviceCount(devices);
  fprintf(stderr, "kavrojoy: %d joystick%s on %s at %u Hz; Ctrl-C to stop\n", count,
          count == 1 ? "" : "s", PortName(*port).c_str(), settings.pollRate);

  PollState poll;
  poll.periodNs = 1000000000L / static_cast<long>(settings.pollRate);
  bool stopped = RunPolling(config, port, devices, &poll, error);
  // The interface is left as the other programs leave it: no address selected.
  if (stopped) WriteData(port, 0);
  if (stopped && PortFaulted(*port, error)) stopped = false;
  DestroyJoyDevices(&devices);
  return stopped;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  JoySettings settings;
  std::string error;
  switch (ParseJoySettings(args, EnvironmentValue("KAVROPATH"), EnvironmentValue("KAVROPORT"),
                           &settings, &error)) {
    case SettingsResult::kHelp:
      fputs(kJoyUsage, stdout);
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
  if (!BindPort(settings.portNumber, EnvironmentValue("KAVROSIM"), &port, &error)) {
    return Fail(error);
  }
  bool stopped = RunJoysticks(settings, config, &port, &error);
  ReleasePort(&port);
  if (!stopped) return Fail(error);
  fprintf(stderr, "kavrojoy: stopped\n");
  return 0;
}
