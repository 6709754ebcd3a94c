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

// Says once, after the devices are made, what the reading in force leaves out.
void SayNotes(kavrojoy::MessageLog* log, const std::string& path,
              const std::vector<std::string>& notes) {
  for (const std::string& note : notes) Say(log, path + ": " + note);
}

// Puts the file at |path| in force in place of |config|: the devices of joysticks
// that stay are kept, |events| gets what they are to be sent for the new mapping's
// reading of |closed|, and |notes| what the new reading leaves out; returns the
// count of events. When the file cannot be read or is refused, or a new device
// cannot be made, returns -1 and a message, |config|, |devices| and |notes| as
// they were.
int ReloadConfig(const std::string& path, uint8_t portNumber, uint32_t closed,
                 configformat::ControlMap* config, kavrojoy::JoyDevices* devices,
                 std::vector<std::string>* notes,
                 kavrojoy::JoyEvent events[kavrojoy::kMaxJoyEvents], std::string* error,
                 portio::Remedy remedy) {
  configformat::ConfigReading next;
  if (!configformat::ReadConfiguration(path, &next, error)) return -1;
  if (!kavrojoy::MatchJoyDevices(next.map, portNumber, devices, error, remedy)) return -1;
  int count = kavrojoy::DiffConfigs(*config, next.map, closed, events);
  *config = next.map;
  *notes = configformat::ReadingNotes(next);
  return count;
}

std::string Joysticks(int count) {
  return std::to_string(count) + " joystick" + (count == 1 ? "" : "s");
}

// Makes the devices for |reading| and polls until a signal ends it or the port or
// a device fails, reading the file again on SIGHUP, saying what the reads mean
// (NewsMessages) and, once for each reading, what it leaves out; leaves the
// interface with no address selected while it answers and destroys the devices. The
// port is the caller's to release. Messages are for |remedy|'s reader.
kavrojoy::PollEnd RunJoysticks(const kavrojoy::JoySettings& settings,
                               const configformat::ConfigReading& reading,
                               portio::PortBinding* port, kavrojoy::MessageLog* log,
                               std::string* error, portio::Remedy remedy) {
  configformat::ControlMap config = reading.map;
  kavrojoy::JoyDevices devices;
  if (!kavrojoy::CreateJoyDevices(config, settings.portNumber, &devices, error, remedy)) {
    return kavrojoy::PollEnd::kDeviceFault;
  }
  Say(log, Joysticks(kavrojoy::JoyDeviceCount(devices)) + " on " + portio::PortName(*port) +
               " at " + std::to_string(settings.pollRate) + " Hz" +
               (remedy == portio::Remedy::kService ? "" : "; Ctrl-C to stop"));

  kavrojoy::PollState poll;
  poll.periodNs = 1000000000L / static_cast<long>(settings.pollRate);
  poll.reader.debounce.holdNs = static_cast<int64_t>(settings.debounceMs) * 1000000;
  std::string path = util::ShownText(settings.configPath);
  std::vector<std::string> notes = configformat::ReadingNotes(reading);
  SayNotes(log, path, notes);
  kavrojoy::PollEnd end;
  for (;;) {
    end = kavrojoy::RunPolling(config, port, devices, &poll, error);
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
    std::vector<std::string> nextNotes = notes;
    int count = ReloadConfig(settings.configPath, settings.portNumber, poll.closed, &config,
                             &devices, &nextNotes, events, error, remedy);
    if (count < 0) {
      Say(log, *error + "; the mapping in force stays");
      continue;
    }
    if (!kavrojoy::SendJoyEvents(devices, events, count, error)) {
      end = kavrojoy::PollEnd::kDeviceFault;
      break;
    }
    Say(log, path + " read again: " + Joysticks(kavrojoy::JoyDeviceCount(devices)));
    // What was said of the last reading holds until the file says otherwise.
    if (nextNotes != notes) SayNotes(log, path, nextNotes);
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
