/*
 * hardware_concurrency clamped to 1–4096, so an unknown count of 0 becomes 1.
 */
#include "platform/Processors.h"

#include <algorithm>
#include <thread>

int32_t ProcessorCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int32_t>(std::clamp(cores, 1u, 4096u));
}
