// The switch matrix as every part of the system names it: 16 addresses by two sense
// lines, a position, its number and its bit in a whole read of the matrix, each
// way round. Shared by the port library and the configuration file's format, and
// nothing else: no code, no backend.
#pragma once

#include <cstdint>

namespace portio {

// A row of the matrix, selected through the low four bits of the data register.
using SwitchAddress = unsigned;

// Which sense line a position sits on.
using SenseLine = uint8_t;
constexpr SenseLine kNoLine = 0;
constexpr SenseLine kPaperEndLine = 1;  // status bit 5, active when set
constexpr SenseLine kBusyLine = 2;      // status bit 7, active when clear

constexpr int kSwitchAddresses = 16;

// One matrix position; (0, kNoLine) names no position.
struct SwitchId {
  uint8_t address = 0;
  SenseLine line = kNoLine;
};

// The 32 positions of the matrix, numbered 2 * address + (line - 1): the layout
// of the simulated interface's closed switches. |line| is kPaperEndLine or kBusyLine.
constexpr int kMatrixPositions = 2 * kSwitchAddresses;
constexpr int PositionNumber(SwitchAddress address, SenseLine line) {
  return static_cast<int>(2 * address + (line - 1));
}
constexpr int PositionNumber(SwitchId position) {
  return PositionNumber(position.address, position.line);
}

// The position numbered |position| (0 to kMatrixPositions - 1): PositionNumber's inverse.
constexpr SwitchId PositionSwitch(int position) {
  return SwitchId{static_cast<uint8_t>(position / 2), static_cast<SenseLine>(position % 2 + 1)};
}

// The bit of position (|address|, |line|) in a ReadMatrix result.
constexpr uint32_t SwitchBit(SwitchAddress address, SenseLine line) {
  return uint32_t{1} << PositionNumber(address, line);
}

// Every position of |line| (kPaperEndLine or kBusyLine), as SwitchBit.
constexpr uint32_t LinePositions(SenseLine line) {
  return line == kPaperEndLine ? 0x55555555u : 0xAAAAAAAAu;
}

}  // namespace portio
