#pragma once
// The IP chooser library's entries, reached by name at run time (dlopen of
// "libSVII_IPConfiger.so", dlsym of the names below).
//
// There is no dialog: the chooser picks the first candidate address whose tracker answers the
// device-type query. The candidates are read from the environment variable
// SVII_IPCONFIGER_CANDIDATES (dotted quads separated by commas, semicolons or spaces; malformed
// entries are skipped), default "127.0.0.1". The serial number cannot be learned from the query
// and is given as 0: the controller's settings file, fetched at connection, supplies it.
#include <cstdint>

extern "C" {

// The record handed to the autoDetectConnect callback as its first argument, once, when the
// detection ends (the second argument is the caller's context).
struct TrackerDetection {
    uint32_t found;       // 1 when a tracker answered, else 0 and the rest is zero
    uint32_t deviceType;
    uint32_t serial;      // always 0, see above
    char16_t address[16]; // dotted quad, zero-terminated
};
static_assert(sizeof(TrackerDetection) == 44);

typedef void (*TrackerDetectionCallback)(void* record, void* context);

// Writes the chosen tracker's serial (0), address (into 255 wide characters) and device type;
// false when no candidate answered (as if the user cancelled). mode is reserved (callers pass 1).
bool OpenDlg(uint32_t* serial, wchar_t* ipText, uint32_t* deviceType, int32_t mode);

// Starts the detection on a thread of the library and returns true; false when a detection is
// still running or the callback is null. replyWaitSeconds is the wait for each reply (at most
// 10 s; 1 s when not positive). mode is reserved (callers pass 1).
bool autoDetectConnect(double replyWaitSeconds, TrackerDetectionCallback callback, void* context,
                       int32_t mode);

// Ends a running detection early and waits for its thread: when this returns, the callback is
// not running and will not be called any more. Call before the library is unloaded.
void autoDetectStop();

}  // extern "C"
