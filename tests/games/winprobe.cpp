// winprobe: a Windows program that the games tier runs under Wine beside kavrojoy,
// reporting the joysticks each of Windows' game input interfaces lists: DirectInput
// 8's game controllers in its order, winmm's joysticks by number, and the XInput
// slots that hold a controller. Built with MinGW-w64.

// windows.h first: the others build on its types.
#include <windows.h>

#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>
#include <mmsystem.h>
#include <xinput.h>

#include <cstdio>

namespace {

BOOL CALLBACK PrintDevice(const DIDEVICEINSTANCEA* device, void* count) {
  printf("dinput: %s\n", device->tszProductName);
  ++*static_cast<int*>(count);
  return DIENUM_CONTINUE;
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IONBF, 0);
  IDirectInput8A* input = nullptr;
  int devices = 0;
  if (DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                         reinterpret_cast<void**>(&input), nullptr) == DI_OK) {
    input->EnumDevices(DI8DEVCLASS_GAMECTRL, PrintDevice, &devices, DIEDFL_ATTACHEDONLY);
    input->Release();
  }
  printf("dinput devices: %d\n", devices);

  int joysticks = 0;
  for (UINT id = 0; id < joyGetNumDevs(); ++id) {
    JOYCAPSA caps{};
    JOYINFOEX position{};
    position.dwSize = sizeof position;
    position.dwFlags = JOY_RETURNALL;
    // A number with capabilities but no position is a slot with nothing in it.
    if (joyGetDevCapsA(id, &caps, sizeof caps) != JOYERR_NOERROR) continue;
    if (joyGetPosEx(id, &position) != JOYERR_NOERROR) continue;
    printf("winmm %u: %s\n", id, caps.szPname);
    ++joysticks;
  }
  printf("winmm joysticks: %d\n", joysticks);

  int slots = 0;
  for (DWORD slot = 0; slot < XUSER_MAX_COUNT; ++slot) {
    XINPUT_STATE state{};
    if (XInputGetState(slot, &state) == ERROR_SUCCESS) ++slots;
  }
  printf("xinput slots: %d\n", slots);
  return 0;
}
