/*
 * Turns method calls into requests on a controller link and queues the samples that come back.
 * Most methods pack their arguments and go through simple (success only) or query (one typed
 * answer), both built on Transact, which fails until OpenLink has installed a link. Samples take
 * the other direction: the link's callback enters onSampleFrame, and DeliverSample stores the
 * status, queues the frame and sets a named event. Callers then collect frames from the local
 * queue without asking the controller. Separate mutexes guard the link pointer, the latest status,
 * the sample event and the link-lost event.
 */
#include "tck3/SixdTracker.h"

#include <algorithm>
#include <cstring>

#include "KernelLink.h"
#include "tck3/KernelLog.h"

using tck3::Op;
using tck3::PayloadReader;
using tck3::PayloadWriter;

namespace {

// The comma fold puts the values strictly left to right, so the argument order at each call site
// is the order in the payload. Each value goes in with the type it has there, so changing a
// parameter's type can change the message.
template <typename... T> PayloadWriter Args(const T&... v) {
    PayloadWriter w;
    (w.put(v), ...);
    return w;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// LED and capture managers

int S_LED_MANAGER::setStatus(int32_t status) {
    // The cached status moves only after a successful request, so it keeps the last accepted value
    // when the link is down.
    const int r = owner_->simple(Op::LedSetStatus, Args(status));
    if (r) status_ = status;
    return r;
}

int S_LED_MANAGER::setAccLEDStatusGeneric(uint8_t pair) { return owner_->simple(Op::LedSetAccStatusGeneric, Args(pair)); }

int S_SIMMGRLEVEL0::Init() { return owner_->simple(Op::SimInit); }
int S_SIMMGRLEVEL0::CreateSimTask(uint32_t* task) { return owner_->query(Op::SimCreateTask, *task); }
int S_SIMMGRLEVEL0::SelectTrigEvent(uint32_t task, int32_t event, uint32_t rate) {
    return owner_->simple(Op::SimSelectTrigEvent, Args(task, event, rate));
}
int S_SIMMGRLEVEL0::SelectStoreChannel(uint32_t task, TVNSVII::TCKDATAMASK mask) {
    // The mask travels as two separate values, mask1 before mask2, not as one struct.
    return owner_->simple(Op::SimSelectStoreChannel, Args(task, mask.mask1, mask.mask2));
}
int S_SIMMGRLEVEL0::SetNumDataRecordTobeLatched(uint32_t task, uint32_t count) {
    return owner_->simple(Op::SimSetNumDataRecordTobeLatched, Args(task, count));
}
int S_SIMMGRLEVEL0::StartSimTask(uint32_t task) { return owner_->simple(Op::SimStartTask, Args(task)); }
int S_SIMMGRLEVEL0::GetSimTaskStatus(uint32_t task, SIMTASK* status) {
    return owner_->query(Op::SimGetTaskStatus, *status, Args(task));
}
int S_SIMMGRLEVEL0::RetrieveStoredRecord(uint32_t task, void* buffer, uint32_t capacityBytes) {
    std::vector<uint8_t> out;
    const int r = owner_->Transact(Op::SimRetrieveStoredRecord, Args(task, capacityBytes).bytes, &out);
    if (!r) return 0;
    PayloadReader rd(out);
    uint32_t n = 0;
    // The answer is a byte count followed by the bytes. The count must fit both the caller's
    // buffer and what really arrived: with a capacity of 100, an announced 120 returns 0 and
    // leaves the buffer untouched.
    if (!rd.get(n) || n > capacityBytes || n > rd.remaining()) return 0;
    rd.getBytes(buffer, n);
    return 1;
}
int S_SIMMGRLEVEL0::ReportStoredRecordSize(uint32_t task, uint32_t* size) {
    return owner_->query(Op::SimReportStoredRecordSize, *size, Args(task));
}
int S_SIMMGRLEVEL0::DeleteSimTask(uint32_t task) { return owner_->simple(Op::SimDeleteTask, Args(task)); }

// ---------------------------------------------------------------------------------------------
// Construction and the link

S_SIXDTRACKER::S_SIXDTRACKER() : S_SIXDTRACKER(tck3::kLinkPort) {}

S_SIXDTRACKER::S_SIXDTRACKER(uint16_t linkPort) : port_(linkPort) {}

S_SIXDTRACKER::~S_SIXDTRACKER() {
    // The pointer is taken out under the lock and closed after it is released, so linkMutex_ is
    // not held during the close.
    std::shared_ptr<tck3::KernelLink> link;
    {
        std::lock_guard<std::mutex> lock(linkMutex_);
        link.swap(link_);
    }
    if (link) link->close();
}

// Hands out a shared copy, so a caller in the middle of a request keeps its link object alive even
// if Close_ComPort or OpenLink drops link_ meanwhile.
std::shared_ptr<tck3::KernelLink> S_SIXDTRACKER::currentLink() const {
    std::lock_guard<std::mutex> lock(linkMutex_);
    return link_;
}

bool S_SIXDTRACKER::IsLinkUp() const {
    auto link = currentLink();
    return link && link->alive();
}

int32_t S_SIXDTRACKER::Transact(Op op, const std::vector<uint8_t>& args, std::vector<uint8_t>* outputs) {
    // linkMutex_ is held only while the pointer is copied, not during the call, so a slow answer
    // does not block other threads that need the link.
    auto link = currentLink();
    if (!link) return 0;
    return link->call(op, args, outputs);
}

int S_SIXDTRACKER::simple(Op op, const PayloadWriter& args) { return Transact(op, args.bytes, nullptr) ? 1 : 0; }

template <typename T> int S_SIXDTRACKER::query(Op op, T& out, const PayloadWriter& args) {
    std::vector<uint8_t> bytes;
    if (!Transact(op, args.bytes, &bytes)) return 0;
    PayloadReader r(bytes);
    // Decoding goes into a local first, so out keeps its old value when the answer is too short.
    T value;
    if (!r.get(value)) {
        tck3::Log(tck3::LogLevel::Warning, std::string("short answer to ") + tck3::OpName(op));
        return 0;
    }
    out = value;
    return 1;
}

// Replaces the current link. The old one is closed before the new one is tried, so after a failure
// there is no link at all. address must point to four bytes. The new link becomes visible to other
// methods only once the hello has been answered in full.
int S_SIXDTRACKER::OpenLink(const unsigned char* address) {
    if (!address) return 0;
    linkLost_ = false;
    // Raising the generation before the old link is closed disarms that link's loss callback. If
    // the first link holds generation 1, this makes the current one 2, and a late loss from the
    // first no longer matches and is ignored.
    const uint64_t generation = ++linkGeneration_;
    // Only the installed link's loss counts: a link that fails its hello never becomes current.
    auto installed = std::make_shared<std::atomic<bool>>(false);
    // Both callbacks hold a bare this, so neither may run once the tracker is destroyed.
    auto link = std::make_shared<tck3::KernelLink>([this](const tck3::Frame& f) { onSampleFrame(f); },
                                                   [this, generation, installed] {
                                                       if (installed->load() && linkGeneration_ == generation)
                                                           NoteLinkLost();
                                                   });
    uint32_t timeout = tck3::kDefaultLinkTimeoutMs;
    {
        std::lock_guard<std::mutex> lock(linkMutex_);
        if (link_) {
            // A timeout set on the previous link carries over to the new one. After Close_ComPort
            // there is no link to ask, and the default applies.
            timeout = link_->timeout();
            link_->close();
        }
        link_.reset();
    }
    std::string why;
    if (!link->open(address, port_, timeout, &why)) {
        tck3::Log(tck3::LogLevel::Error, "cannot connect to the controller at " + std::to_string(address[0]) + "." +
                                             std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
                                             std::to_string(address[3]) + ": " + why);
        return 0;
    }
    std::vector<uint8_t> out;
    // The hello calls the new link directly, because link_ is still empty and Transact would
    // return 0.
    if (!link->call(Op::Hello, Args(tck3::kVersion).bytes, &out)) {
        tck3::Log(tck3::LogLevel::Error, "the controller did not accept the hello");
        link->close();
        return 0;
    }
    PayloadReader r(out);
    uint32_t serial = 0;
    int32_t deviceType = 0;
    // The order is fixed: serial number first, then device type. An answer lacking either one
    // fails the whole open.
    if (!r.get(serial) || !r.get(deviceType)) {
        link->close();
        return 0;
    }
    // Event name and queue are renewed before the link is published, so frames left from an
    // earlier link are not handed out as new ones.
    SetSerialForEvents(serial);
    samples_.clear();
    {
        std::lock_guard<std::mutex> lock(linkMutex_);
        link_ = link;
    }
    // From here on the loss callback counts. A loss before this store was ignored by the callback,
    // so alive() has to be asked afterwards; asking first would leave a gap in which a loss goes
    // unreported. Even then the open returns 1, and the loss shows through the flag and the event.
    installed->store(true);
    if (!link->alive()) NoteLinkLost();  // gone between the hello and now
    return 1;
}

void S_SIXDTRACKER::NoteLinkLost() {
    // The flag is set before the lock is taken. An event installed earlier is set below, and one
    // installed later finds the flag already true in SetLinkLostEvent, so a loss is signalled in
    // either order.
    linkLost_ = true;
    std::lock_guard<std::mutex> lock(lostEventMutex_);
    if (lostEvent_) lostEvent_->Set();
}

void S_SIXDTRACKER::SetLinkLostEvent(win32::EventHandle event) {
    std::lock_guard<std::mutex> lock(lostEventMutex_);
    lostEvent_ = std::move(event);
    // Catches a loss that happened before the caller registered its event. A null handle ends the
    // notification.
    if (lostEvent_ && linkLost_.load()) lostEvent_->Set();
}

int S_SIXDTRACKER::SetLinkTimeout(uint32_t ms) {
    // A value out of range is pulled to the nearest limit rather than refused.
    const uint32_t bounded = std::clamp<uint32_t>(ms, tck3::kMinLinkTimeoutMs, tck3::kMaxLinkTimeoutMs);
    auto link = currentLink();
    if (!link || !link->alive()) return 0;
    // The controller is told first, and the local timeout changes only if it accepts, so a refused
    // request leaves the local value as it was.
    if (!link->call(Op::SetLinkTimeout, Args(bounded).bytes, nullptr)) return 0;
    link->setTimeout(bounded);
    return 1;
}

int S_SIXDTRACKER::GetFirstFirmwareVersion(uint32_t& v) { return query(Op::GetFirstFirmwareVersion, v); }
int S_SIXDTRACKER::GetSecondFirmwareVersion(uint32_t& v) { return query(Op::GetSecondFirmwareVersion, v); }
int S_SIXDTRACKER::Ping() { return simple(Op::Ping); }
int S_SIXDTRACKER::GetAccessoryModel(uint32_t& m) { return query(Op::GetAccessoryModel, m); }
int S_SIXDTRACKER::GetSerialNumber(int32_t& s) { return query(Op::GetSerialNumber, s); }
int S_SIXDTRACKER::GetAccessoryId(int32_t& id) { return query(Op::GetAccessoryId, id); }

// Answers 1 whether or not the request got through, and leaves the link open; Close_ComPort is
// what closes it.
int S_SIXDTRACKER::EndSession() {
    auto link = currentLink();
    if (link && link->alive()) link->call(Op::EndSession, {}, nullptr);
    return 1;
}

int S_SIXDTRACKER::Close_ComPort() {
    std::shared_ptr<tck3::KernelLink> link;
    {
        std::lock_guard<std::mutex> lock(linkMutex_);
        // Leaves link_ empty, so later requests return 0 at once. A second call finds nothing to
        // close and still returns 1.
        link.swap(link_);
    }
    if (link) link->close();
    return 1;
}

int S_SIXDTRACKER::ReleaseLink() {
    // Only queued samples are discarded here; the link itself stays open.
    samples_.clear();
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Samples

void S_SIXDTRACKER::SetSerialForEvents(uint32_t serial) {
    // The new number is stored before the old handle is dropped, so the event that the next sample
    // creates carries the new name.
    eventSerial_ = serial;
    std::lock_guard<std::mutex> lock(eventMutex_);
    sampleEvent_.reset();
}

void S_SIXDTRACKER::onSampleFrame(const tck3::Frame& f) {
    PayloadReader r(f.payload);
    tck3::SampleHeader h{};
    // The payload is a header, one frame of kRtFrameSize bytes and, optionally, a diagnosis
    // record. Without a whole frame nothing is delivered.
    if (!r.get(h) || r.remaining() < tck3::kRtFrameSize) {
        tck3::Log(tck3::LogLevel::Warning, "dropping a short sample frame");
        return;
    }
    const uint8_t* frame = r.cursor();
    const uint8_t* diag = nullptr;
    // Both the flag and enough bytes are required. A frame flagged for diagnosis but lacking the
    // whole record is still delivered, just with a null diag.
    if ((h.flags & tck3::kSampleHasDiag) && r.remaining() >= tck3::kRtFrameSize + tck3::kDiagRecordSize)
        diag = frame + tck3::kRtFrameSize;
    DeliverSample(h, frame, diag);
}

// Status and frame are stored before the event is set, so a thread it wakes finds both in place.
// The frame and diag pointers are only borrowed: both are copied before this returns.
void S_SIXDTRACKER::DeliverSample(const tck3::SampleHeader& h, const uint8_t* frame, const uint8_t* diag) {
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        battery_ = h.battery;
        signal_ = h.signal;
        // A sample without a record leaves the previous one in place.
        if (diag) diag_.assign(diag, diag + tck3::kDiagRecordSize);
    }
    flags_ = h.flags;
    if (!samples_.push(frame)) {
        const uint64_t n = samples_.dropped();
        // True only for powers of two: 8 & 7 is 0 and logs, while 6 & 5 is 4 and stays silent.
        if ((n & (n - 1)) == 0)  // 1, 2, 4, 8, ...: tell without flooding the log
            tck3::Log(tck3::LogLevel::Warning, "sample queue full: " + std::to_string(n) + " oldest frames dropped");
    }
    win32::EventHandle event;
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        // Created with the first sample after a serial change; serial 1234 gives "Event1234". If
        // the name already exists, that event is opened with its own reset mode. A new one is
        // manual-reset, so several samples can merge into one signal, and a reader should empty
        // the queue after each wake.
        if (!sampleEvent_)
            sampleEvent_ = win32::CreateNamedEvent(L"Event" + std::to_wstring(eventSerial_.load()), true, false);
        event = sampleEvent_;
    }
    if (event) event->Set();
}

int S_SIXDTRACKER::StartRTDataTransmission() { return simple(Op::StartRTDataTransmission); }
int S_SIXDTRACKER::StopRTDataTransmission() { return simple(Op::StopRTDataTransmission); }

int S_SIXDTRACKER::RetrieveRTData(void* frame) {
    if (!frame) return 0;
    // Does not wait: an empty queue gives 0. The buffer must hold kRtFrameSize bytes. Frames
    // already queued can still be read after Close_ComPort.
    return samples_.pop(static_cast<uint8_t*>(frame)) ? 1 : 0;
}

int S_SIXDTRACKER::RetrieveRTDiagnosisData(void* record) {
    if (!record) return 0;
    std::lock_guard<std::mutex> lock(statusMutex_);
    // Empty until a first record has arrived. Reading does not consume the record, so repeated
    // calls return the same one until a newer one replaces it.
    if (diag_.empty()) return 0;
    std::memcpy(record, diag_.data(), diag_.size());
    return 1;
}

int S_SIXDTRACKER::RetriveSVIIBatteryStatus(unsigned short& status) {
    std::lock_guard<std::mutex> lock(statusMutex_);
    // Comes from the latest delivered sample, not from a request, so the 1 returned does not prove
    // that the link is up.
    status = battery_;
    return 1;
}

int S_SIXDTRACKER::RetriveSVIISignalStrength(unsigned short& strength) {
    std::lock_guard<std::mutex> lock(statusMutex_);
    strength = signal_;
    return 1;
}

int S_SIXDTRACKER::PeriodicRequest() { return simple(Op::PeriodicRequest); }

int S_SIXDTRACKER::GetEnvironment(float first[4], float second[4]) {
    std::vector<uint8_t> out;
    if (!Transact(Op::GetEnvironment, {}, &out)) return 0;
    PayloadReader r(out);
    float a[4], b[4];
    // Both groups are read into locals before either output is written. If the answer holds only
    // the first four floats, the call returns 0 and leaves first and second unchanged.
    if (!r.getBytes(a, sizeof a) || !r.getBytes(b, sizeof b)) return 0;
    std::memcpy(first, a, sizeof a);
    std::memcpy(second, b, sizeof b);
    return 1;
}

int S_SIXDTRACKER::SetEnvironment(TVNSVII::F_VECTOR3 values, TVNSVII::F_VECTOR3& taken) {
    // A query rather than a simple request, because the controller answers with a vector of its
    // own, which lands in taken.
    return query(Op::SetEnvironment, taken, Args(values));
}

int S_SIXDTRACKER::SetEnvironmentSource(int32_t source) { return simple(Op::SetEnvironmentSource, Args(source)); }

// ---------------------------------------------------------------------------------------------
// Modes, motion, triggers, accessory

int S_SIXDTRACKER::PowerOn() { return simple(Op::PowerOn); }
int S_SIXDTRACKER::PowerOff() { return simple(Op::PowerOff); }
int S_SIXDTRACKER::StartIndexSearch() { return simple(Op::StartIndexSearch); }
int S_SIXDTRACKER::SwitchToIdle() { return simple(Op::SwitchToIdle); }
int S_SIXDTRACKER::SwitchToPosition() { return simple(Op::SwitchToPosition); }
int S_SIXDTRACKER::SwitchToTrack() { return simple(Op::SwitchToTrack); }
int S_SIXDTRACKER::SetCameraMode(int32_t mode) { return simple(Op::SetCameraMode, Args(mode)); }
int S_SIXDTRACKER::SwitchToTune() { return simple(Op::SwitchToTune); }
int S_SIXDTRACKER::SwitchToPreload() { return simple(Op::SwitchToPreload); }
int S_SIXDTRACKER::OpticalSwitchMode(int32_t mode, uint32_t ms) { return simple(Op::OpticalSwitchMode, Args(mode, ms)); }

int S_SIXDTRACKER::MoveAbsolute(const TVNSVII::F_VECTOR4* target) {
    // A null pointer is refused here, before it is dereferenced and before anything is sent.
    return target ? simple(Op::MoveAbsolute, Args(*target)) : 0;
}
int S_SIXDTRACKER::MoveRelative(const TVNSVII::F_VECTOR4* steps) {
    return steps ? simple(Op::MoveRelative, Args(*steps)) : 0;
}
int S_SIXDTRACKER::SetServoVelocity(float el, float az) { return simple(Op::SetServoVelocity, Args(el, az)); }
int S_SIXDTRACKER::SetADMDistance(float d) { return simple(Op::SetADMDistance, Args(d)); }
int S_SIXDTRACKER::TckTgtSearch(float radius, float limit) { return simple(Op::TargetSearch, Args(radius, limit)); }
int S_SIXDTRACKER::AccessoryServoMoveTo(const TVNSVII::F_VECTOR4& t) { return simple(Op::AccessoryServoMoveTo, Args(t)); }
int S_SIXDTRACKER::TgIdxSearch() { return simple(Op::TgIdxSearch); }
int S_SIXDTRACKER::SetCameraSearchDist(float a, float b) { return simple(Op::SetCameraSearchDist, Args(a, b)); }

int S_SIXDTRACKER::StartTTLTrigger(int32_t on) { return simple(Op::StartTTLTrigger, Args(on)); }
// A missing link also gives 0, so that answer alone does not show that the mode is off.
int S_SIXDTRACKER::IsTTLMode() { return simple(Op::IsTTLMode); }
int S_SIXDTRACKER::ProbeTrigger() { return simple(Op::ProbeTrigger); }
// The bool goes out as a uint8_t of 0 or 1, so the message does not depend on the size of bool.
int S_SIXDTRACKER::TckRemoteTriggerReturn(bool v) { return simple(Op::TckRemoteTriggerReturn, Args(uint8_t{v})); }

int S_SIXDTRACKER::DetectAccessory() { return simple(Op::DetectAccessory); }
int S_SIXDTRACKER::GetAccessoryState(int32_t* state) { return state ? query(Op::GetAccessoryState, *state) : 0; }
int S_SIXDTRACKER::StartScan() { return simple(Op::StartScan); }
int S_SIXDTRACKER::StopScan() { return simple(Op::StopScan); }
int S_SIXDTRACKER::KVScanReady() { return simple(Op::KVScanReady); }
int S_SIXDTRACKER::SetKVShift(int32_t shift) { return simple(Op::SetKVShift, Args(shift)); }
int S_SIXDTRACKER::StartReferenceMap(unsigned char phase) { return simple(Op::StartReferenceMap, Args(phase)); }
int S_SIXDTRACKER::GetWirelessLoopBack() { return simple(Op::GetWirelessLoopBack); }
int S_SIXDTRACKER::StopWirelessLoopBack() { return simple(Op::StopWirelessLoopBack); }
int S_SIXDTRACKER::ProbeLedCmd(int32_t c) { return simple(Op::ProbeLedCmd, Args(c)); }
int S_SIXDTRACKER::KVTipSelectLedCmd(int32_t p) { return simple(Op::KVTipSelectLedCmd, Args(p)); }
int S_SIXDTRACKER::setQL3Laser(int32_t s) { return simple(Op::SetQL3Laser, Args(s)); }
int S_SIXDTRACKER::setQL3RGBLed(int32_t c) { return simple(Op::SetQL3RGBLed, Args(c)); }
int S_SIXDTRACKER::setQL3HeadLED(int32_t s) { return simple(Op::SetQL3HeadLED, Args(s)); }
int S_SIXDTRACKER::KV3StartDiagnosisData() { return simple(Op::KV3StartDiagnosisData); }
int S_SIXDTRACKER::ProbeDataCollectDoneBeepCmd() { return simple(Op::ProbeDataCollectDoneBeepCmd); }

// ---------------------------------------------------------------------------------------------
// Maintenance

int S_SIXDTRACKER::SetDiagnostic(bool on) { return simple(Op::SetDiagnostic, Args(uint8_t{on})); }
int S_SIXDTRACKER::SetEncoderMode(int32_t mode) { return simple(Op::SetEncoderMode, Args(mode)); }
int S_SIXDTRACKER::SetHD(TVNSVII::HDPARAMS p) { return simple(Op::SetHD, Args(p)); }
int S_SIXDTRACKER::SetPreload(TVNSVII::I_VECTOR2 p) { return simple(Op::SetPreload, Args(p)); }
int S_SIXDTRACKER::SetUart(int32_t v) { return simple(Op::SetUart, Args(v)); }
int S_SIXDTRACKER::SwitchOnOff(bool on) { return simple(Op::SwitchOnOff, Args(uint8_t{on})); }

int S_SIXDTRACKER::RetriveXbeeBuffer(char* buffer, int32_t& length) {
    // A negative length must be refused before the cast below, where -1 would turn into 4294967295
    // and pass as a huge capacity.
    if (!buffer || length < 0) return 0;
    std::vector<uint8_t> out;
    if (!Transact(Op::RetriveXbeeBuffer, Args(static_cast<uint32_t>(length)).bytes, &out)) return 0;
    PayloadReader r(out);
    uint32_t n = 0;
    if (!r.get(n) || n > static_cast<uint32_t>(length) || n > r.remaining()) return 0;
    r.getBytes(buffer, n);
    // length is the capacity going in and the byte count coming out: 64 in and a 10-byte answer
    // gives 10. No terminating zero is added, and a failed call leaves length as it was.
    length = static_cast<int32_t>(n);
    return 1;
}

int S_SIXDTRACKER::RequestLogicVersion() { return simple(Op::RequestLogicVersion); }

int S_SIXDTRACKER::RetriveSVIILogicVersionNumber(unsigned char* version) {
    if (!version) return 0;
    std::vector<uint8_t> out;
    // A longer answer is accepted and cut to kLogicVersionSize bytes, which the caller's buffer
    // must hold.
    if (!Transact(Op::RetriveSVIILogicVersionNumber, {}, &out) || out.size() < kLogicVersionSize) return 0;
    std::memcpy(version, out.data(), kLogicVersionSize);
    return 1;
}

int S_SIXDTRACKER::TckSetOrdellLED_HIGH(bool on) { return simple(Op::TckSetOrdellLED_HIGH, Args(uint8_t{on})); }

int S_SIXDTRACKER::XbeeComm(const char* data, uint32_t length) {
    // Leaves room in the payload for the length that goes in ahead of the data. A length of 0 is
    // allowed and sends an empty message.
    if (!data || length > tck3::kMaxPayload - 8) return 0;
    PayloadWriter w;
    w.put(length).putBytes(data, length);
    return simple(Op::XbeeComm, w);
}

int S_SIXDTRACKER::GetGainParams(TVNSVII::F_VECTOR3& gains) { return query(Op::GetGainParams, gains); }
int S_SIXDTRACKER::SetGainParams(TVNSVII::F_VECTOR3 gains) { return simple(Op::SetGainParams, Args(gains)); }

int S_SIXDTRACKER::startDataLog(bool on, uint32_t intervalMs) {
    const int r = simple(Op::StartDataLog, Args(uint8_t{on}, intervalMs));
    // Records the setting only when the request succeeded, so a failed one does not change
    // dataLog_.
    if (r) dataLog_ = on;
    return r;
}

int S_SIXDTRACKER::setDataForMonitoring(bool on) {
    const int r = simple(Op::SetDataForMonitoring, Args(uint8_t{on}));
    if (r) dataForMonitoring_ = on;
    return r;
}

int S_SIXDTRACKER::setDataDumpFreq(float frequency) { return simple(Op::SetDataDumpFreq, Args(frequency)); }

int S_SIXDTRACKER::RetrieveOpticalRefMapQuery(TVNSVII::I_VECTOR2& counts) {
    return query(Op::RetrieveOpticalRefMapQuery, counts);
}

int S_SIXDTRACKER::SetServoLoopParams(int32_t kind, const TVNSVII::PIDBLK* blocks, uint32_t count) {
    // The count is bounded before it is multiplied into a byte size below.
    if (!blocks || count == 0 || count > tck3::kMaxServoBlocks) return 0;
    PayloadWriter w;
    // count is sent as a number of blocks, not bytes: for 3 blocks, kind and 3 are followed by 3 *
    // sizeof(PIDBLK) raw bytes. The struct's memory layout is therefore the message layout, and
    // changing PIDBLK changes what the controller receives.
    w.put(kind).put(count).putBytes(blocks, count * sizeof(TVNSVII::PIDBLK));
    return simple(Op::SetServoLoopParams, w);
}
