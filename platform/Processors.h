#pragma once
// How many threads this machine runs at once: what work split across
// threads can use.
#include <cstdint>

// The number of cores the system offers; at least 1.
int32_t ProcessorCount();
