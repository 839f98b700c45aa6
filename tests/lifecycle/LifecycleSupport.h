#pragma once
// What the lifecycle tests share: a recorder for the application's task callback and a
// parameter folder that tells the library how to reach the simulated controller's FTP server.
#include <cstdint>

#include "CompletionRecorder.h"
#include "PrmFolder.h"
#include "TVNSVII/TaskCompletionRecord.h"

namespace lifecycletest {

using TVNSVII::TaskCompletionRecord;

using Recorder = tvntest::CompletionRecorder;
using tvntest::PrmFolder;

// The connect task's success record: the accessory model in the first word.
inline bool IsConnectSuccess(const TaskCompletionRecord& r, uint32_t model) {
    return r.size == 36 && r.taskCode == 1 && r.success == 1 && r.result == 0 && r.word1 == model;
}

// The record of a failed connection attempt.
inline bool IsConnectFailure(const TaskCompletionRecord& r, int32_t code) {
    return r.size == 36 && r.taskCode == 1 && r.success == 0 && r.result == code && r.word1 == 0 &&
           r.word2 == 0 && r.word3 == 0 && r.word4 == 0 && r.word5 == 0;
}

}  // namespace lifecycletest
