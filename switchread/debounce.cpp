// Debouncing the matrix's switches.

#include "switchread/debounce.h"

#include <bit>

namespace switchread {

uint32_t DebounceSwitches(Debounce* debounce, uint32_t reported, uint32_t read, int64_t startNs,
                          int64_t endNs, uint32_t* worn) {
  *worn = 0;
  uint32_t changed = read ^ debounce->read;
  debounce->read = read;
  if (debounce->holdNs == 0) return read;
  uint32_t next = reported;
  uint32_t takenNow = 0;
  for (uint32_t differ = read ^ reported; differ != 0; differ &= differ - 1) {
    int position = std::countr_zero(differ);
    uint32_t bit = uint32_t{1} << position;
    int64_t taken = debounce->takenNs[position];
    if (taken != 0 && startNs - taken < debounce->holdNs) continue;  // may still be bouncing
    // The reading went back and forth since the last change was taken, and moved
    // less than a hold time ago: the contact was still bouncing when the hold ran out.
    int64_t noticed = debounce->noticedNs[position];
    if (debounce->changes[position] >= 2 &&
        endNs - debounce->changedNs[position] < debounce->holdNs &&
        (noticed == 0 || endNs - noticed >= kWornNoticeEveryNs)) {
      *worn |= bit;
      debounce->noticedNs[position] = endNs;
    }
    next ^= bit;
    takenNow |= bit;
    debounce->takenNs[position] = endNs;
    debounce->changes[position] = 0;
  }
  for (; changed != 0; changed &= changed - 1) {
    int position = std::countr_zero(changed);
    debounce->changedNs[position] = endNs;
    // The change taken now is not one since.
    if ((takenNow >> position & 1) == 0 && debounce->changes[position] < 255) {
      ++debounce->changes[position];
    }
  }
  return next;
}

}  // namespace switchread
