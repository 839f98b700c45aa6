#pragma once
// The kernel link protocol between S_SIXDTRACKER and a tracker controller (or tracker-sim).
//
// Transport: one TCP connection per kernel object, to the controller's address on kLinkPort.
// Every message is a frame: a 20-byte header, then `length` payload bytes, all little-endian.
//
//   offset  type  field
//   0       u32   magic kMagic ("TCK3")
//   4       u8    version kVersion
//   5       u8    kind (FrameKind)
//   6       u16   op (Op; 0 for samples and heartbeats)
//   8       u32   sequence: a request's number, echoed by its reply or error; the sample index
//   12      u32   payload length, at most kMaxPayload
//   16      u32   CRC-32 (IEEE) of header bytes 0..15 followed by the payload
//
// A request is answered by exactly one reply (payload: i32 result, 1 = accepted, then the
// operation's outputs) or one error frame (payload: i32 ErrorCode, then UTF-8 text). After
// StartRTDataTransmission the controller pushes one Sample frame per sample (see SampleHeader).
// Both peers send a Heartbeat every kHeartbeatMs when they have sent nothing else; a peer that
// hears nothing for its time-out drops the link. A frame with a bad magic, version, length or
// checksum cannot be resynchronised: the receiver logs it and closes the connection.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tck3 {

constexpr uint16_t kLinkPort = 40977;
constexpr uint32_t kMagic = 0x334B4354u;  // "TCK3" in memory
constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 20;
constexpr uint32_t kMaxPayload = 16 * 1024;
constexpr uint32_t kHeartbeatMs = 100;
constexpr uint32_t kDefaultLinkTimeoutMs = 2000;
// SetLinkTimeout bounds: three missed heartbeats at least, a minute at most.
constexpr uint32_t kMinLinkTimeoutMs = 3 * kHeartbeatMs;
constexpr uint32_t kMaxLinkTimeoutMs = 60000;

constexpr size_t kRtFrameSize = 440;    // TCKRTDATA
constexpr size_t kDiagRecordSize = 520; // TCKDIAGDATA

enum class FrameKind : uint8_t { Request = 1, Reply = 2, Error = 3, Sample = 4, Heartbeat = 5 };

enum class ErrorCode : int32_t { Malformed = 1, UnknownOperation = 2, BadArguments = 3, Busy = 4 };

// Operation ids. The comment gives the request payload -> the reply outputs after the result.
enum class Op : uint16_t {
    None = 0,
    // link
    Hello = 1,                // u8 version -> u32 serial, i32 device type
    EndSession = 2,           // -
    SetLinkTimeout = 3,       // u32 ms
    GetFirstFirmwareVersion,  // - -> u32
    GetSecondFirmwareVersion, // - -> u32
    Ping,                     // -
    GetAccessoryModel,        // - -> u32
    GetSerialNumber,          // - -> i32
    GetAccessoryId,           // - -> i32
    // samples and environment
    StartRTDataTransmission = 20,
    StopRTDataTransmission,
    PeriodicRequest,          // -
    GetEnvironment,           // - -> f32[4], f32[4]
    SetEnvironment,           // f32 pressure, temperature, humidity -> f32[3] as taken
    SetEnvironmentSource,     // i32 (0 tracker sensors, 1 values sent)
    // modes
    PowerOn = 40,
    PowerOff,
    StartIndexSearch,
    SwitchToIdle,
    SwitchToPosition,
    SwitchToTrack,
    SetCameraMode,            // i32
    SwitchToTune,
    SwitchToPreload,
    OpticalSwitchMode,        // i32 mode, u32 ms
    SetDiagnostic,            // u8
    SetEncoderMode,           // i32
    SwitchOnOff,              // u8
    SetPreload,               // i32, i32
    // motion
    MoveAbsolute = 60,        // f32 el, az, sensor el, sensor az
    MoveRelative,             // f32 el step, az step, sensor el step, sensor az step
    SetServoVelocity,         // f32 el, az (deg/s; 0, 0 stops)
    SetADMDistance,           // f32 mm
    TargetSearch,             // f32 radius mm, f32 time limit s
    SetCameraSearchDist,      // f32, f32
    AccessoryServoMoveTo,     // f32[4]
    TgIdxSearch,              // -
    // triggers
    StartTTLTrigger = 80,     // i32 0/1
    IsTTLMode,                // - ; the result is the answer (1 on, 0 off)
    ProbeTrigger,
    TckRemoteTriggerReturn,   // u8
    // accessory
    DetectAccessory = 100,
    GetAccessoryState,        // - -> i32 state
    StartScan,
    StopScan,
    KVScanReady,
    SetKVShift,               // i32
    StartReferenceMap,        // u8
    GetWirelessLoopBack,
    StopWirelessLoopBack,
    ProbeLedCmd,              // i32
    KVTipSelectLedCmd,        // i32
    SetQL3Laser,              // i32
    SetQL3RGBLed,             // i32
    SetQL3HeadLED,            // i32
    KV3StartDiagnosisData,
    ProbeDataCollectDoneBeepCmd,
    // LED manager
    LedSetStatus = 130,       // i32
    LedSetAccStatusGeneric,   // u8
    // controller-side capture manager
    SimInit = 140,
    SimCreateTask,            // - -> u32 task
    SimSelectTrigEvent,       // u32 task, i32 event, u32 rate
    SimSelectStoreChannel,    // u32 task, u32 mask word 0, u32 mask word 1
    SimSetNumDataRecordTobeLatched, // u32 task, u32 count
    SimStartTask,             // u32 task
    SimGetTaskStatus,         // u32 task -> 48-byte SIMTASK
    SimRetrieveStoredRecord,  // u32 task, u32 capacity -> u32 n, n bytes
    SimReportStoredRecordSize,// u32 task -> u32
    SimDeleteTask,            // u32 task
    // maintenance
    SetHD = 160,              // 16 bytes
    SetUart,                  // i32
    RetriveXbeeBuffer,        // u32 capacity -> u32 n, n bytes
    RequestLogicVersion,
    RetriveSVIILogicVersionNumber, // - -> 8 bytes
    TckSetOrdellLED_HIGH,     // u8
    XbeeComm,                 // u32 n, n bytes
    GetGainParams,            // - -> f32[3]
    SetGainParams,            // f32[3]
    StartDataLog,             // u8, u32 interval
    SetDataDumpFreq,          // f32
    RetrieveOpticalRefMapQuery, // - -> i32, i32
    SetServoLoopParams,       // i32 kind, u32 n (1..kMaxServoBlocks), n PIDBLK (24 bytes each)
    SetDataForMonitoring,     // u8
    OpEnd
};

constexpr uint32_t kMaxServoBlocks = 4;  // blocks one SetServoLoopParams carries at most

// Name of an operation for logs and the controller's operation log ("?" when unknown).
const char* OpName(Op op);
// Inverse of OpName; Op::None when no operation has that name.
Op OpFromName(std::string_view name);

// Payload of a Sample frame: this header, the 440-byte TCKRTDATA frame, then the 520-byte
// TCKDIAGDATA record when kSampleHasDiag is set.
struct SampleHeader {
    uint32_t index;       // sample counter of the controller
    uint16_t battery;     // accessory battery status
    uint16_t signal;      // wireless signal strength
    uint8_t flags;        // SampleFlag bits
    uint8_t reserved[3];
};
static_assert(sizeof(SampleHeader) == 12);
enum SampleFlag : uint8_t {
    kSampleServoPowerOff = 0x01,
    kSampleSensorSecondBlock = 0x02,  // tracking sensor reports through the frame's second block
    kSamplePntSecondGeneration = 0x04,
    kSamplePntDynamic = 0x08,
    kSamplePntNew = 0x10,
    kSampleHasDiag = 0x80,
};

struct Frame {
    FrameKind kind = FrameKind::Heartbeat;
    Op op = Op::None;
    uint32_t sequence = 0;
    std::vector<uint8_t> payload;
};

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0);

// Appends the encoded frame to `out`. Payloads above kMaxPayload are a programming error and
// are refused (false, nothing appended).
bool EncodeFrame(FrameKind kind, Op op, uint32_t sequence, const uint8_t* payload, size_t n,
                 std::string& out);

// Incremental decoder over a byte stream.
class FrameReader {
public:
    enum class Status { Frame, NeedMore, Malformed };
    void append(const uint8_t* data, size_t n);
    // Frame: `out` holds the next frame. Malformed: `why` says what; the stream is unusable.
    Status next(Frame& out, std::string* why);
    size_t buffered() const { return buf_.size() - pos_; }

private:
    std::vector<uint8_t> buf_;
    size_t pos_ = 0;
};

// Little-endian payload building and parsing.
class PayloadWriter {
public:
    template <typename T> PayloadWriter& put(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        return putBytes(&v, sizeof(T));
    }
    PayloadWriter& putBytes(const void* p, size_t n) {
        if (n == 0) return *this;
        const size_t at = bytes.size();
        bytes.resize(at + n);  // resize + memcpy: vector::insert trips a GCC 12 false warning
        std::memcpy(bytes.data() + at, p, n);
        return *this;
    }
    std::vector<uint8_t> bytes;
};

class PayloadReader {
public:
    PayloadReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    explicit PayloadReader(const std::vector<uint8_t>& v) : p_(v.data()), n_(v.size()) {}
    // False (and `v` untouched) when fewer than sizeof(T) bytes are left.
    template <typename T> bool get(T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (n_ - pos_ < sizeof(T)) return false;
        std::memcpy(&v, p_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    bool getBytes(void* out, size_t n) {
        if (n_ - pos_ < n) return false;
        std::memcpy(out, p_ + pos_, n);
        pos_ += n;
        return true;
    }
    size_t remaining() const { return n_ - pos_; }
    const uint8_t* cursor() const { return p_ + pos_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

}  // namespace tck3
