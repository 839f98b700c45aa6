#pragma once
// Heap allocations made by the process so far: this program replaces the global operator new.
#include <cstdint>

uint64_t allocationCount();
