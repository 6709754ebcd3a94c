// sdlprobe: runs in the kernel-test machine beside kavrojoy and reports what a game
// built on SDL 2 sees of its devices, through SDL's own classification alone (no
// mapping given).
//
//   sdlprobe list             every joystick SDL finds: its name, its GUID (what
//                             games and mappings know a device by), whether SDL
//                             takes it for a game controller, and the name SDL
//                             gives the game controller
//   sdlprobe watch COUNT      opens every game controller, prints "ready", then
//                             prints the first COUNT button and stick events

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace {

constexpr Uint32 kWatchMs = 60000;  // the most a watch waits, on a slow emulation

int List() {
  int count = SDL_NumJoysticks();
  printf("joysticks: %d\n", count);
  for (int i = 0; i < count; ++i) {
    const char* controller = SDL_GameControllerNameForIndex(i);
    char guid[33] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), guid, sizeof guid);
    printf("%s: guid %s, game controller %s, named %s\n", SDL_JoystickNameForIndex(i), guid,
           SDL_IsGameController(i) ? "yes" : "no", controller != nullptr ? controller : "(none)");
  }
  return 0;
}

// The device name of the controller whose instance is |which|. (The controller's
// own name is its mapping's, which SDL shares between devices of one identity.)
const char* ControllerName(SDL_JoystickID which) {
  SDL_GameController* controller = SDL_GameControllerFromInstanceID(which);
  return controller != nullptr ? SDL_JoystickName(SDL_GameControllerGetJoystick(controller)) : "?";
}

int Watch(int wanted) {
  int opened = 0;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_IsGameController(i) && SDL_GameControllerOpen(i) != nullptr) ++opened;
  }
  printf("ready: %d game controllers open\n", opened);
  // The events of opening them (a controller's first state) are not the test's.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  // SDL reports an axis's first reading as motion; a game sees only changes.
  std::map<std::pair<SDL_JoystickID, int>, int> axes;
  int seen = 0;
  Uint32 end = SDL_GetTicks() + kWatchMs;
  while (seen < wanted && SDL_GetTicks() < end) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, 100) == 0) continue;
    if (event.type == SDL_CONTROLLERBUTTONDOWN || event.type == SDL_CONTROLLERBUTTONUP) {
      printf("%s: button %s %d\n", ControllerName(event.cbutton.which),
             SDL_GameControllerGetStringForButton(
                 static_cast<SDL_GameControllerButton>(event.cbutton.button)),
             event.cbutton.state);
      ++seen;
    } else if (event.type == SDL_CONTROLLERAXISMOTION) {
      int& last = axes[{event.caxis.which, event.caxis.axis}];
      if (event.caxis.value == last) continue;
      last = event.caxis.value;
      printf(
          "%s: axis %s %d\n", ControllerName(event.caxis.which),
          SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(event.caxis.axis)),
          event.caxis.value);
      ++seen;
    }
  }
  printf("watched: %d events\n", seen);
  return seen == wanted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string command = argc > 1 ? argv[1] : "";
  if (command != "list" && !(command == "watch" && argc == 3)) {
    fprintf(stderr, "usage: sdlprobe list | watch COUNT\n");
    return 2;
  }
  if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
    printf("sdlprobe: %s\n", SDL_GetError());
    return 1;
  }
  int status = command == "list" ? List() : Watch(atoi(argv[2]));
  SDL_Quit();
  return status;
}
