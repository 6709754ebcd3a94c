// kavrojoy: the interface's joysticks as Linux input devices. Reads the
// configuration file, binds the printer port, makes one device per joystick and
// polls the switch matrix until a signal ends it; SIGHUP reads the file again.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "configformat/configformat.h"
#include "kavrojoy/joydevices.h"
#include "kavrojoy/joyevents.h"
#include "kavrojoy/messages.h"
#include "kavrojoy/poll.h"
#include "kavrojoy/settings.h"
#include "portio/portio.h"
#include "util/clock.h"
#include "util/environment.h"
#include "util/quote.h"

namespace {

// Exit statuses besides 0 (stopped by SIGINT or SIGTERM) and 128 + the number of
// any other signal that ended it.
constexpr int kFailed = 1;  // could not start, or the port or a device failed
constexpr int kUsageError = 2;

// Prints |message| on stderr, unless it repeats itself too often (see LogMessage).
void Say(kavrojoy::MessageLog* log, const std::string& message) {
  fputs(kavrojoy::LogMessage(log, message, util::ClockNs(CLOCK_MONOTONIC)).c_str(), stderr);
}

// Says what ended the program: first how many messages were left out, if any.
void SayLast(kavrojoy::MessageLog* log, const std::string& message) {
  fputs(kavrojoy::LeftOutLine(log).c_str(), stderr);
  fprintf(stderr, "kavrojoy: %s\n", message.c_str());
}

int Fail(kavrojoy::MessageLog* log, const std::string& message) {
  SayLast(log, message);
  return kFailed;
}

// Puts the file at |path| in force in place of |reading|'s map, whose mapping
// |config| (MappingWithDevices) is in force: the devices of joysticks that stay
// are kept, those that go are destroyed and those that come are to be made
// (MakeDueJoyDevice); |events| gets what the devices there are to be sent for the
// new mapping's reading of |closed|, |reading| the new reading. Returns the count
// of events. When the file cannot be read or is refused, or a new device cannot be
// begun, returns -1 and a message, everything as it was.
int ReloadConfig(const std::string& path, uint8_t portNumber, uint32_t closed,
                 configformat::ConfigReading* reading, configformat::ControlMap* config,
                 kavrojoy::JoyDevices* devices, kavrojoy::JoyEvent events[kavrojoy::kMaxJoyEvents],
                 std::string* error, portio::Remedy remedy) {
  configformat::ConfigReading next;
  if (!configformat::ReadConfiguration(path, &next, error)) return -1;
  if (!kavrojoy::MatchJoyDevices(next.map, portNumber, devices, error, remedy)) return -1;
  configformat::ControlMap made = kavrojoy::MappingWithDevices(next.map, *devices);
  int count = kavrojoy::DiffConfigs(*config, made, closed, events);
  *config = made;
  *reading = next;
  return count;
}

// Makes the devices that are due (MakeDueJoyDevice) and puts each in force in
// |config|, the mapping of |map| for the devices made, with what it is to show of
// the switches |closed|. False and a message when a device cannot be made or sent.
bool MakeDueDevices(const configformat::ControlMap& map, uint32_t closed,
                    configformat::ControlMap* config, kavrojoy::JoyDevices* devices,
                    std::string* error, portio::Remedy remedy) {
  for (;;) {
    int made = kavrojoy::MakeDueJoyDevice(devices, error, remedy);
    if (made < 0) return false;
    if (made == 0) return true;
    configformat::ControlMap next = kavrojoy::MappingWithDevices(map, *devices);
    kavrojoy::JoyEvent events[kavrojoy::kMaxJoyEvents];
    int count = kavrojoy::DiffConfigs(*config, next, closed, events);
    *config = next;
    if (!kavrojoy::SendJoyEvents(*devices, events, count, error)) return false;
  }
}

int ConfiguredJoysticks(const configformat::ControlMap& map) {
  int count = 0;
  for (int joystick = 1; joystick <= configformat::kJoysticks; ++joystick) {
    count += configformat::JoystickConfigured(map, joystick);
  }
  return count;
}

std::string Joysticks(int count) {
  return std::to_string(count) + " joystick" + (count == 1 ? "" : "s");
}

// Makes the devices for |reading| and polls until a signal ends it or the port or
// a device fails, reading the file again on SIGHUP, saying what the reads mean
// (NewsMessages) and, once for each reading, what it leaves out; leaves the
// interface with no address selected while it answers and destroys the devices. The
// devices are made between polls, each as udev has finished the one before: what is
// said of a reading waits until its devices are there. The port is the caller's to
// release. Messages are for |remedy|'s reader.
kavrojoy::PollEnd RunJoysticks(const kavrojoy::JoySettings& settings,
                               configformat::ConfigReading reading, portio::PortBinding* port,
                               kavrojoy::MessageLog* log, std::string* error,
                               portio::Remedy remedy) {
  kavrojoy::JoyDevices devices;
  if (!kavrojoy::CreateJoyDevices(reading.map, settings.portNumber, &devices, error, remedy)) {
    return kavrojoy::PollEnd::kDeviceFault;
  }
  configformat::ControlMap config = kavrojoy::MappingWithDevices(reading.map, devices);
  std::string path = util::ShownText(settings.configPath);
  // What is said once the devices of the reading are all there.
  std::vector<std::string> toSay = {Joysticks(ConfiguredJoysticks(reading.map)) + " on " +
                                    portio::PortName(*port) + " at " +
                                    std::to_string(settings.pollRate) + " Hz" +
                                    (remedy == portio::Remedy::kService ? "" : "; Ctrl-C to stop")};
  std::vector<std::string> notes = configformat::ReadingNotes(reading);
  for (const std::string& note : notes) toSay.push_back(path + ": " + note);

  kavrojoy::PollState poll;
  poll.periodNs = 1000000000L / static_cast<long>(settings.pollRate);
  poll.reader.debounce.holdNs = static_cast<int64_t>(settings.debounceMs) * 1000000;
  kavrojoy::PollEnd end;
  for (;;) {
    if (!MakeDueDevices(reading.map, poll.closed, &config, &devices, error, remedy)) {
      end = kavrojoy::PollEnd::kDeviceFault;
      break;
    }
    if (!kavrojoy::JoyDevicesPending(devices)) {
      for (const std::string& line : toSay) Say(log, line);
      toSay.clear();
    }
    end = kavrojoy::RunPolling(config, port, devices, &poll, error);
    if (end == kavrojoy::PollEnd::kDevicesDue) continue;
    if (end == kavrojoy::PollEnd::kReadNews) {
      for (const std::string& message :
           kavrojoy::NewsMessages(poll.news, poll.reader, config, portio::PortName(*port),
                                  settings.debounceMs, log, util::ClockNs(CLOCK_MONOTONIC))) {
        Say(log, message);
      }
      continue;
    }
    if (end != kavrojoy::PollEnd::kReload) break;
    // A SIGHUP that came since the last reading, or comes while the file is read,
    // asks for one more, after the next poll.
    kavrojoy::ListenForReload();
    kavrojoy::JoyEvent events[kavrojoy::kMaxJoyEvents];
    int count = ReloadConfig(settings.configPath, settings.portNumber, poll.closed, &reading,
                             &config, &devices, events, error, remedy);
    if (count < 0) {
      Say(log, *error + "; the mapping in force stays");
      continue;
    }
    if (!kavrojoy::SendJoyEvents(devices, events, count, error)) {
      end = kavrojoy::PollEnd::kDeviceFault;
      break;
    }
    toSay.push_back(path + " read again: " + Joysticks(ConfiguredJoysticks(reading.map)));
    // What was said of the last reading holds until the file says otherwise.
    std::vector<std::string> nextNotes = configformat::ReadingNotes(reading);
    if (nextNotes != notes) {
      for (const std::string& note : nextNotes) toSay.push_back(path + ": " + note);
    }
    notes = nextNotes;
  }
  // The interface is left as the other programs leave it, no address selected,
  // unless it has stopped answering.
  if (end != kavrojoy::PollEnd::kPortFault) {
    portio::WriteData(port, 0);
    if (!portio::CheckPort(port, true, error)) end = kavrojoy::PollEnd::kPortFault;
  }
  kavrojoy::DestroyJoyDevices(&devices);
  return end;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  kavrojoy::JoySettings settings;
  std::string error;
  switch (kavrojoy::ParseJoySettings(args, util::EnvironmentValue("KAVROPORT"),
                                     util::EnvironmentValue("KAVRODEBOUNCE"), &settings, &error)) {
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

  // Under systemd the operator reads the messages in the journal, and mends the
  // machine or the unit rather than the user's groups.
  portio::Remedy remedy =
      util::RunsAsService() ? portio::Remedy::kService : portio::Remedy::kTerminal;
  kavrojoy::MessageLog log;
  configformat::ConfigReading reading;
  std::string directory = configformat::ConfigDirectory(util::EnvironmentValue("KAVROPATH"),
                                                        util::EnvironmentValue("HOME"));
  bool found =
      configformat::FindConfigFile(settings.config, directory, &settings.configPath, &error);
  if (!found || !configformat::ReadConfiguration(settings.configPath, &reading, &error)) {
    if (remedy == portio::Remedy::kService && access(settings.configPath.c_str(), F_OK) != 0) {
      error +=
          ": the instance's name gives the file; save it there with kavrocfg (KAVROPATH "
          "names the folder) or copy it there";
    }
    return Fail(&log, error);
  }
  portio::PortBinding port;
  if (!portio::BindPort(settings.portNumber, util::EnvironmentValue("KAVROSIM"), &port, &error,
                        remedy)) {
    return Fail(&log, error);
  }
  kavrojoy::PollEnd end = RunJoysticks(settings, reading, &port, &log, &error, remedy);
  portio::ReleasePort(&port);
  if (end != kavrojoy::PollEnd::kEndSignal) return Fail(&log, error);
  int signal = kavrojoy::gEndSignal;
  SayLast(&log, std::string("stopped by SIG") + sigabbrev_np(signal));
  return signal == SIGINT || signal == SIGTERM ? 0 : 128 + signal;
}
