// The record that reports the end of a task (or a probe-button event) to the application, and
// the shape of the application's callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace TVNSVII {

struct TaskCompletionRecord {
  static constexpr uint32_t kSize = 36;
  static constexpr uint32_t kButtonEventCode = 42;

  uint32_t size = kSize;             // 0: always 36
  uint32_t taskCode = 0;             // 4: the task that ended (1..41), or kButtonEventCode
  uint8_t success = 0;               // 8: 1 completed, 0 failed
  uint8_t reserved9[3] = {};         // 9..11: zero
  int32_t result = 0;                // 12: 0 or an error code; 0 in button events
  uint32_t word1 = 0;                // 16: accessory model (connect sequence, task 10) or
                                     //     the button event value (code 42)
  uint32_t word2 = 0;                // 20: accessory id (connect sequence, task 10)
  uint32_t word3 = 0;                // 24: task-specific notifications
  uint32_t word4 = 0;                // 28
  uint32_t word5 = 0;                // 32
};

static_assert(std::is_trivially_copyable_v<TaskCompletionRecord> &&
              std::is_standard_layout_v<TaskCompletionRecord>);
static_assert(sizeof(TaskCompletionRecord) == TaskCompletionRecord::kSize);
static_assert(offsetof(TaskCompletionRecord, taskCode) == 4);
static_assert(offsetof(TaskCompletionRecord, success) == 8);
static_assert(offsetof(TaskCompletionRecord, reserved9) == 9);
static_assert(offsetof(TaskCompletionRecord, result) == 12);
static_assert(offsetof(TaskCompletionRecord, word1) == 16);
static_assert(offsetof(TaskCompletionRecord, word2) == 20);
static_assert(offsetof(TaskCompletionRecord, word3) == 24);
static_assert(offsetof(TaskCompletionRecord, word4) == 28);
static_assert(offsetof(TaskCompletionRecord, word5) == 32);

extern "C" {
// An application callback: the record (or sample) and the context given with it. The record is
// valid only during the call. Which thread calls it, and what it may call, is described with
// the facade member that takes it (TVNSVIIDevice.h).
typedef void (*ApplicationCallback)(void* record, void* context);
}

}  // namespace TVNSVII
