// Enumerations of the exported interface (32-bit). Values beyond those named come from the
// kernel and pass through unchanged.
#pragma once

#include <cstdint>

namespace TVNSVII {

enum TVNDEVICE_MODEL : int32_t {
    TVN_NO_ACCESSORY = 320,
    TVN_PROBE = 330,      // hand-held probe
    TVN_PROBE_KV3 = 331,  // its third generation
    TVN_PNT = 340,        // tracking sensor
    TVN_QUARL = 350,      // line scanner on a probe
    TVN_NEXIL = 360,
    TVN_PNT2 = 380,       // tracking sensor, newer kind
    TVN_PROBE_QL3 = 390,  // scanning probe
    TVN_PROBE_NX2 = 400,
};

enum OPTICAL_SWITCH_MODE : int32_t {
    OPTICAL_SWITCH_MEASURE = 0,  // before a measurement starts
    OPTICAL_SWITCH_STARTUP = 1,  // at start-up and after a stop or abort
    OPTICAL_SWITCH_HOMING = 2,   // before the head homes
    OPTICAL_SWITCH_FORCED = 3,   // optical referencing forced on
    OPTICAL_SWITCH_DISCONNECT = 4,
};

// Tracker LED states.
enum LEDSTATUS : int32_t {
    LED_STATUS_1 = 1,
    LED_STATUS_2 = 2,
    LED_STATUS_3 = 3,
    LED_STATUS_4 = 4,
};

// One accessory LED's state in 4 bits; two of them form an LED pair byte.
enum ACC_LEDSTATUS : int32_t {
    ACC_LED_OFF = 0,
    ACC_LED_MAX = 15,
};

enum TVN_KV_BUTTON_STATUS : int32_t {
    KV_BUTTON_NONE = -1,  // no probe, or not used
    KV_BUTTON_RELEASED = 0,
    KV_BUTTON_PRESSED = 1,
    KV_BUTTON_SECOND = 2,  // double click or second button function
    KV_BUTTON_THIRD = 3,
};

// The kernel's operation modes as the real-time record reports them.
enum TRACKEROPMODE : int32_t {
    TCK_MODE_IDLE = 0,
    TCK_MODE_POSITION = 1,
    TCK_MODE_TRACK = 2,
    TCK_MODE_SEARCH_PAUSE = 3,        // track requested, the target lost
    TCK_MODE_SEARCHING = 7,           // target search under way
    TCK_MODE_TRACK_ALTERNATIVE = 9,   // tracking, as some controllers report it
};

enum TRACKER_TYPE : int32_t {
    TRACKER_SORVEXER_SV = 1,  // tracker family 1 (the SV model), any device type but 60
    TRACKER_SORVEXER = 10,
    TRACKER_HALVORN = 20,
    TRACKER_HALVORN_PLUS = 30,
    TRACKER_KALVID = 40,
    TRACKER_SORVEXER_SV60 = 60,  // tracker family 1, device type 60
    TRACKER_NONE = 1000,         // no device, an unrecognised family or the universal probe
};

// The tracker model a connection uses: the SV model for family 1, the V7 model for every other.
enum TRACKER_FAMILY : int32_t {
    TRACKER_FAMILY_V7 = 0,
    TRACKER_FAMILY_SV = 1,
};

// Collection modes of the data collection.
enum TCK_CAPTUREMODE : int32_t {
    TCK_CAPTURE_IDLE = 0,
    TCK_CAPTURE_CONTROLLER = 1,  // controller-side capture
    TCK_CAPTURE_AVERAGED_PERIOD = 2,
    TCK_CAPTURE_PERIOD = 3,
    TCK_CAPTURE_RATE = 4,
    TCK_CAPTURE_RATE_RECORD = 5,  // rate capture with a 28-byte record per sample
    TCK_MEASURE_DYNAMIC_TIME = 6,
    TCK_CAPTURE_DISTANCE = 7,
    TCK_MEASURE_SIGMA = 8,
    TCK_MEASURE_DYNAMIC_DISTANCE = 9,
    TCK_CAPTURE_TIME_INTERVAL = 10,
    TCK_MEASURE_NEST_READING = 11,
    TCK_COLLECT_SCAN_DATA = 12,
    TCK_CAPTURE_EVENT = 13,
    TCK_CAPTURE_RATE_FILTERED = 14,
    TCK_MEASURE_RATE_FILTER = 15,
    TCK_MEASURE_PNT_DYNAMIC = 16,
    TCK_CAPTURE_MODE_17 = 17,  // no starter; never set
    TCK_COLLECT_PROBE_DYNAMIC = 18,
    TCK_COLLECT_TRIGGERED = 19,
};

enum QL3_LASER : int32_t {
    QL3_LASER_OFF = 0,
    QL3_LASER_ON = 4,
};

// Scanner RGB LED colours, handed to the kernel.
enum RGBLEDSTATUS : int32_t {
    RGB_LED_OFF = 0,
    RGB_LED_LINK_FAILED = 1,  // the scanner application could not be reached
    RGB_LED_LINK_READY = 7,
};

enum ENCODER_MODE : int32_t {};
enum OSTREL_CAMERA_MODE : int32_t {};
enum PROBEHEADLED : int32_t {};
enum BUSTYPE : int32_t {};
enum MAPTYPE : int32_t {};

static_assert(sizeof(TVNDEVICE_MODEL) == 4 && sizeof(TCK_CAPTUREMODE) == 4 && sizeof(BUSTYPE) == 4);

}  // namespace TVNSVII
