// The numbered tasks of the task manager. A completion record's taskCode is one of these.
#pragma once
#include <cstdint>

namespace TVNSVII {

enum TASK_CODE : int32_t {
    TASK_IDLE = 0,
    TASK_CONNECT = 1,
    TASK_HOME = 3,
    TASK_JOG_BY = 4,
    TASK_JOG_TO = 5,
    TASK_POINT_TO = 6,
    TASK_SPIRAL_SEARCH = 7,
    TASK_ADM_RESET = 8,
    TASK_TARGET_SEARCH = 9,  // never current: posting it writes TASK_SPIRAL_SEARCH
    TASK_ACC_SEARCH = 10,
    TASK_VIRTUAL_LEVEL = 11,
    TASK_NEST_READ = 12,
    TASK_RESET_POINT_HOME = 14,
    TASK_BKSIGHT_OPERATION = 15,
    TASK_BKSIGHT_CHECKING = 16,
    TASK_QVC = 17,
    TASK_SWITCH_TO_IDLE = 18,
    TASK_SWITCH_TO_POSITION = 19,
    TASK_SWITCH_TO_TRACK = 20,
    TASK_SWITCH_TO_TCK_TUNE = 21,
    TASK_POWER_ON = 22,
    TASK_POWER_OFF = 23,
    TASK_INDEX_SEARCH = 24,
    TASK_PNT_INDEX_SEARCH = 25,
    TASK_PNT_JOG_BY = 26,
    TASK_PNT_JOG_TO = 27,
    TASK_ACC_MEASURE = 28,
    TASK_ACC_OFFSET_CALIB = 29,
    TASK_ACC_GLOBAL_COMP = 30,
    TASK_QL_SCAN = 31,
    TASK_ACC_SCAN = 32,
    TASK_BUTTON_TRIGGER_WAIT = 34,  // never current: only reported while waiting for the button
    TASK_JOG_BY_THEN_SEARCH = 35,   // never current: posting it writes TASK_JOG_BY
    TASK_EXTERNAL_TRIGGER = 36,
    TASK_WIRELESS_LOOPBACK = 37,
    TASK_STOP_WIRELESS_LOOPBACK = 38,
    TASK_SWITCH_TO_PRELOAD = 39,
    TASK_SEND_RECORD = 40,
    TASK_ACC_MEASURE_ALT = 41,
};

// Whether SetTask takes the code. Codes that name no task (2, 13, 33, and anything outside
// 0..41) and the report-only 34 would stay current with nothing to end them, so they are refused.
constexpr bool IsPostableTaskCode(int32_t code) {
    return code >= TASK_IDLE && code <= TASK_ACC_MEASURE_ALT && code != 2 && code != 13 && code != 33 &&
           code != TASK_BUTTON_TRIGGER_WAIT;
}

}  // namespace TVNSVII
