#include "comm/mem_checked.h"

#include <new>

namespace comm {
namespace {

int g_fail_next = 0;

}  // namespace

bool GetMemChecked(void*& p, std::size_t size) {
  if (g_fail_next > 0) {
    --g_fail_next;
    p = nullptr;
    return false;
  }
  // A request of size 0 still yields a distinct block, as the allocator's retry did.
  p = ::operator new(size == 0 ? 1 : size, std::nothrow);
  return p != nullptr;
}

void FreeMemChecked(void*& p, std::size_t) {
  if (p == nullptr) return;
  ::operator delete(p);
  p = nullptr;
}

void FailNextAllocations(int count) { g_fail_next = count < 0 ? 0 : count; }

}  // namespace comm
