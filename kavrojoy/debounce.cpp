// Debouncing the matrix's switches.

#include "kavrojoy/debounce.h"

#include <bit>

namespace kavrojoy {

uint32_t DebounceSwitches(Debounce* debounce, uint32_t reported, uint32_t read, int64_t nowNs,
                          uint32_t* worn) {
  *worn = 0;
  uint32_t changed = read ^ debounce->read;
  debounce->read = read;
  if (debounce->holdNs == 0) return read;
  uint32_t next = reported;
  for (uint32_t differ = read ^ reported; differ != 0; differ &= differ - 1) {
    int position = std::countr_zero(differ);
    uint32_t bit = uint32_t{1} << position;
    int64_t taken = debounce->takenNs[position];
    if (taken != 0 && nowNs - taken < debounce->holdNs) continue;  // still bouncing
    // The reading moved again after the last change was taken, and moved less than a
    // hold time ago: the contact was still bouncing when the hold ran out.
    int64_t lastRead = debounce->changedNs[position];
    int64_t noticed = debounce->noticedNs[position];
    if (taken != 0 && lastRead > taken && nowNs - lastRead < debounce->holdNs &&
        (noticed == 0 || nowNs - noticed >= kWornNoticeEveryNs)) {
      *worn |= bit;
      debounce->noticedNs[position] = nowNs;
    }
    next ^= bit;
    debounce->takenNs[position] = nowNs;
  }
  for (; changed != 0; changed &= changed - 1) debounce->changedNs[std::countr_zero(changed)] = nowNs;
  return next;
}

}  // namespace kavrojoy
