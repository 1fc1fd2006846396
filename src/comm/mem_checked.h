// Allocation that answers failure with none instead of ending the program; callers turn
// a failure into error 8.
#pragma once

#include <cstddef>

namespace comm {

bool GetMemChecked(void*& p, std::size_t size);
void FreeMemChecked(void*& p, std::size_t size);

// Tests: make the next `count` allocations fail.
void FailNextAllocations(int count);

}  // namespace comm
