// kavro-sdl-mapping: prints the game controller mapping of every joystick device
// kavrojoy makes, on each printer port, in the text that SDL 2 (and Godot and Steam,
// which read SDL's mappings) takes from SDL_GAMECONTROLLERCONFIG. Run at build time;
// the package installs what it prints.

#include <linux/input.h>

#include <cstdio>

#include "kavrojoy/joydevices.h"
#include "kavrojoy/joyevents.h"

namespace {

constexpr int kPrinterPorts = 3;

// A 16-bit field of the identity as SDL writes it into a GUID: little-endian, as
// four hex digits.
void PrintField(uint16_t value) { printf("%02x%02x", value & 0xff, value >> 8); }

// The GUID that SDL 2 on Linux gives the device of |joystick| on |portNumber|: bus,
// a CRC of the name, vendor, 0, product, 0, version, 0. The CRC is left 0: SDL
// then takes the line for a device of that identity whatever its name's CRC, and
// Godot, which makes its GUID from the same fields without any CRC, finds the same
// line.
void PrintGuid(uint8_t portNumber, int joystick) {
  PrintField(BUS_PARPORT);
  PrintField(0);
  PrintField(kavrojoy::kJoyVendor);
  PrintField(0);
  PrintField(kavrojoy::JoyProduct(portNumber, joystick));
  PrintField(0);
  PrintField(kavrojoy::kJoyVersion);
  PrintField(0);
}

}  // namespace

int main() {
  // SDL numbers a device's buttons in the order of their key codes, so fire
  // (kFireButton, the lower) is b0 and extra b1; the axes likewise, ABS_X a0.
  static_assert(kavrojoy::kFireButton < kavrojoy::kExtraButton);
  // The comments hold no comma: Godot reads every line with one as a mapping.
  printf(
      "# kavrojoy's joysticks as game controllers: the stick is the left stick\n"
      "# fire the A button and extra the B button. For SDL 2 and Godot and Steam:\n"
      "#   export SDL_GAMECONTROLLERCONFIG=\"$(cat /usr/share/kavro/gamecontrollerdb.txt)\"\n");
  for (int port = 1; port <= kPrinterPorts; ++port) {
    for (int joystick = 1; joystick <= configformat::kJoysticks; ++joystick) {
      uint8_t portNumber = static_cast<uint8_t>(port);
      PrintGuid(portNumber, joystick);
      printf(",%s,a:b0,b:b1,leftx:a0,lefty:a1,\n", kavrojoy::JoyName(portNumber, joystick).c_str());
    }
  }
  return 0;
}
