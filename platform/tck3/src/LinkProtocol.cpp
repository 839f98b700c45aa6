/*
 * Turns frames into bytes and back, and operations into names and back. EncodeFrame writes a
 * header with a checksum, followed by the payload; FrameReader gathers received bytes and cuts
 * whole frames out of them, however the stream was split. Multi-byte fields are copied in the
 * host's byte order, so both ends must share it.
 */
#include "tck3/LinkProtocol.h"

#include <zlib.h>

namespace tck3 {
namespace {

struct OpEntry {
    Op op;
    const char* name;
};

// The text can differ from the enumerator: Op::TargetSearch is "TckTgtSearch". An operation
// without an entry here prints as "?" and cannot be found by name.
constexpr OpEntry kOps[] = {
    {Op::Hello, "Hello"},
    {Op::EndSession, "EndSession"},
    {Op::SetLinkTimeout, "SetLinkTimeout"},
    {Op::GetFirstFirmwareVersion, "GetFirstFirmwareVersion"},
    {Op::GetSecondFirmwareVersion, "GetSecondFirmwareVersion"},
    {Op::Ping, "Ping"},
    {Op::GetAccessoryModel, "GetAccessoryModel"},
    {Op::GetSerialNumber, "GetSerialNumber"},
    {Op::GetAccessoryId, "GetAccessoryId"},
    {Op::StartRTDataTransmission, "StartRTDataTransmission"},
    {Op::StopRTDataTransmission, "StopRTDataTransmission"},
    {Op::PeriodicRequest, "PeriodicRequest"},
    {Op::GetEnvironment, "GetEnvironment"},
    {Op::SetEnvironment, "SetEnvironment"},
    {Op::SetEnvironmentSource, "SetEnvironmentSource"},
    {Op::PowerOn, "PowerOn"},
    {Op::PowerOff, "PowerOff"},
    {Op::StartIndexSearch, "StartIndexSearch"},
    {Op::SwitchToIdle, "SwitchToIdle"},
    {Op::SwitchToPosition, "SwitchToPosition"},
    {Op::SwitchToTrack, "SwitchToTrack"},
    {Op::SetCameraMode, "SetCameraMode"},
    {Op::SwitchToTune, "SwitchToTune"},
    {Op::SwitchToPreload, "SwitchToPreload"},
    {Op::OpticalSwitchMode, "OpticalSwitchMode"},
    {Op::SetDiagnostic, "SetDiagnostic"},
    {Op::SetEncoderMode, "SetEncoderMode"},
    {Op::SwitchOnOff, "SwitchOnOff"},
    {Op::SetPreload, "SetPreload"},
    {Op::MoveAbsolute, "MoveAbsolute"},
    {Op::MoveRelative, "MoveRelative"},
    {Op::SetServoVelocity, "SetServoVelocity"},
    {Op::SetADMDistance, "SetADMDistance"},
    {Op::TargetSearch, "TckTgtSearch"},
    {Op::SetCameraSearchDist, "SetCameraSearchDist"},
    {Op::AccessoryServoMoveTo, "AccessoryServoMoveTo"},
    {Op::TgIdxSearch, "TgIdxSearch"},
    {Op::StartTTLTrigger, "StartTTLTrigger"},
    {Op::IsTTLMode, "IsTTLMode"},
    {Op::ProbeTrigger, "ProbeTrigger"},
    {Op::TckRemoteTriggerReturn, "TckRemoteTriggerReturn"},
    {Op::DetectAccessory, "DetectAccessory"},
    {Op::GetAccessoryState, "GetAccessoryState"},
    {Op::StartScan, "StartScan"},
    {Op::StopScan, "StopScan"},
    {Op::KVScanReady, "KVScanReady"},
    {Op::SetKVShift, "SetKVShift"},
    {Op::StartReferenceMap, "StartReferenceMap"},
    {Op::GetWirelessLoopBack, "GetWirelessLoopBack"},
    {Op::StopWirelessLoopBack, "StopWirelessLoopBack"},
    {Op::ProbeLedCmd, "ProbeLedCmd"},
    {Op::KVTipSelectLedCmd, "KVTipSelectLedCmd"},
    {Op::SetQL3Laser, "setQL3Laser"},
    {Op::SetQL3RGBLed, "setQL3RGBLed"},
    {Op::SetQL3HeadLED, "setQL3HeadLED"},
    {Op::KV3StartDiagnosisData, "KV3StartDiagnosisData"},
    {Op::ProbeDataCollectDoneBeepCmd, "ProbeDataCollectDoneBeepCmd"},
    {Op::LedSetStatus, "LedSetStatus"},
    {Op::LedSetAccStatusGeneric, "LedSetAccStatusGeneric"},
    {Op::SimInit, "SimInit"},
    {Op::SimCreateTask, "SimCreateTask"},
    {Op::SimSelectTrigEvent, "SimSelectTrigEvent"},
    {Op::SimSelectStoreChannel, "SimSelectStoreChannel"},
    {Op::SimSetNumDataRecordTobeLatched, "SimSetNumDataRecordTobeLatched"},
    {Op::SimStartTask, "SimStartTask"},
    {Op::SimGetTaskStatus, "SimGetTaskStatus"},
    {Op::SimRetrieveStoredRecord, "SimRetrieveStoredRecord"},
    {Op::SimReportStoredRecordSize, "SimReportStoredRecordSize"},
    {Op::SimDeleteTask, "SimDeleteTask"},
    {Op::SetHD, "SetHD"},
    {Op::SetUart, "SetUart"},
    {Op::RetriveXbeeBuffer, "RetriveXbeeBuffer"},
    {Op::RequestLogicVersion, "RequestLogicVersion"},
    {Op::RetriveSVIILogicVersionNumber, "RetriveSVIILogicVersionNumber"},
    {Op::TckSetOrdellLED_HIGH, "TckSetOrdellLED_HIGH"},
    {Op::XbeeComm, "XbeeComm"},
    {Op::GetGainParams, "GetGainParams"},
    {Op::SetGainParams, "SetGainParams"},
    {Op::StartDataLog, "startDataLog"},
    {Op::SetDataDumpFreq, "setDataDumpFreq"},
    {Op::RetrieveOpticalRefMapQuery, "RetrieveOpticalRefMapQuery"},
    {Op::SetServoLoopParams, "SetServoLoopParams"},
    {Op::SetDataForMonitoring, "SetDataForMonitoring"},
};

// Copies because a field can sit at any address in the buffer, where a cast pointer could be
// misaligned.
template <typename T> T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

const char* OpName(Op op) {
    for (const auto& e : kOps)
        if (e.op == op) return e.name;
    // Not null, so callers can append the result to a std::string unchecked.
    return "?";
}

Op OpFromName(std::string_view name) {
    // The match is exact, including case; an unknown name gives Op::None.
    for (const auto& e : kOps)
        if (name == e.name) return e.op;
    return Op::None;
}

// Passing an earlier result as crc continues that checksum, so header and payload can be summed in
// turn as if they were adjacent.
uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc) {
    return static_cast<uint32_t>(crc32_z(crc, data, n));
}

bool EncodeFrame(FrameKind kind, Op op, uint32_t sequence, const uint8_t* payload, size_t n,
                 std::string& out) {
    // Refused before out is touched. next() applies the same limit, so a frame encoded here is not
    // rejected there for its size.
    if (n > kMaxPayload) return false;
    uint8_t h[kHeaderSize];
    const uint32_t magic = kMagic;
    const auto opId = static_cast<uint16_t>(op);
    const auto length = static_cast<uint32_t>(n);
    std::memcpy(h, &magic, 4);
    h[4] = kVersion;
    h[5] = static_cast<uint8_t>(kind);
    std::memcpy(h + 6, &opId, 2);
    std::memcpy(h + 8, &sequence, 4);
    std::memcpy(h + 12, &length, 4);
    // Covers bytes 0 to 15, all fields before the checksum, then the payload. next() must sum the
    // same ranges in the same order.
    uint32_t crc = Crc32(h, 16);
    if (n) crc = Crc32(payload, n, crc);
    std::memcpy(h + 16, &crc, 4);
    out.append(reinterpret_cast<const char*>(h), kHeaderSize);
    if (n) out.append(reinterpret_cast<const char*>(payload), n);
    return true;
}

void FrameReader::append(const uint8_t* data, size_t n) {
    // Consumed bytes are removed lazily: a fully read buffer is just cleared, otherwise the front
    // is cut only once it exceeds 64 KiB, which saves moving the tail on each append. With pos_ at
    // 70000 of 70100 bytes, the last 100 move to the front.
    if (pos_ > 0 && pos_ == buf_.size()) {
        buf_.clear();
        pos_ = 0;
    } else if (pos_ > 64 * 1024) {
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
        pos_ = 0;
    }
    buf_.insert(buf_.end(), data, data + n);
}

// Takes one frame per call, so callers repeat it until NeedMore. Only a complete frame advances
// pos_; after Malformed the same bytes remain and the next call fails again, as there is no search
// for a later frame start.
FrameReader::Status FrameReader::next(Frame& out, std::string* why) {
    auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return Status::Malformed;
    };
    if (buffered() < kHeaderSize) return Status::NeedMore;
    const uint8_t* h = buf_.data() + pos_;
    if (Load<uint32_t>(h) != kMagic) return fail("bad magic");
    if (h[4] != kVersion) return fail("unsupported protocol version");
    const uint8_t kind = h[5];
    // Relies on Request and Heartbeat being the lowest and highest kinds; one added outside that
    // range would be rejected here.
    if (kind < static_cast<uint8_t>(FrameKind::Request) || kind > static_cast<uint8_t>(FrameKind::Heartbeat))
        return fail("unknown frame kind");
    const auto length = Load<uint32_t>(h + 12);
    // Checked before waiting for the payload, or a corrupt length could keep the reader collecting
    // bytes for a frame that never completes.
    if (length > kMaxPayload) return fail("oversized frame");
    // With a length of 100 and 60 payload bytes present, nothing is consumed and the header is
    // parsed again on the next call.
    if (buffered() < kHeaderSize + length) return Status::NeedMore;
    uint32_t crc = Crc32(h, 16);
    if (length) crc = Crc32(h + kHeaderSize, length, crc);
    if (crc != Load<uint32_t>(h + 16)) return fail("checksum mismatch");
    out.kind = static_cast<FrameKind>(kind);
    out.op = static_cast<Op>(Load<uint16_t>(h + 6));
    out.sequence = Load<uint32_t>(h + 8);
    // A copy, since h points into buf_ and a later append may move or erase those bytes.
    out.payload.assign(h + kHeaderSize, h + kHeaderSize + length);
    pos_ += kHeaderSize + length;
    return Status::Frame;
}

}  // namespace tck3
