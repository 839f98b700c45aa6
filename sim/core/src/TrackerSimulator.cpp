/*
 * Runs a simulated tracker behind a TCP link. An accept thread turns connections into sessions, a
 * tick thread advances the physics at a fixed rate and pushes each sample to the sessions, and
 * onRequest answers what the sessions receive. The tick thread, the requests and the public
 * setters meet at worldMutex_, which guards the physics, the accessory and the noise generator;
 * sessions, handlers and the log have mutexes of their own. The public class owns the
 * configuration and forwards to Impl, which only refers to it. Stopping joins both threads before
 * the sessions are dropped, so nothing can add or feed a session during the teardown.
 */
#include "sim/TrackerSimulator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "ControlServer.h"
#include "LinkSession.h"
#include "SampleBuilder.h"
#include "Sockets.h"
#include "TrackerPhysics.h"
#include "TVNSVII/TVNSVIITypes.h"
#include "sim/Accessory.h"
#include "sim/CaptureManager.h"
#include "sim/ControllerServiceModel.h"

namespace sim {

using tck3::Op;

namespace {
// Negative results never reach the client as a result: onRequest turns them into error frames.
// Zero and positive results go out as ordinary replies, so a refusal (0) stays distinct from a
// malformed request.
constexpr int32_t kBadArguments = -1;
constexpr int32_t kUnknownOperation = -2;
constexpr size_t kMaxLogLines = 100000;
}  // namespace

// Holds the threads, sockets and shared state. The capture, service and control parts are given
// the owner, not this class, so they act through the public methods.
class TrackerSimulator::Impl {
public:
    Impl(TrackerSimulator& owner, const SimConfig& config) : owner_(owner), config_(config), physics_(config) {}

    bool start(std::string* error);
    void stop();
    void onRequest(LinkSession& session, const tck3::Frame& f);

    TrackerSimulator& owner_;
    // Refers to the owner's copy, so a change made by setLevel or setAdmOffset reaches the next
    // sample without being passed on. Fields that change while the threads run must be written
    // under worldMutex_.
    const SimConfig& config_;
    // Held for one simulation step or one builtin request at a time. It is not recursive, so code
    // that already holds it must not call a public method that locks it, such as state.
    std::mutex worldMutex_;
    TrackerPhysics physics_;
    CaptureManager capture_;
    ControllerServiceModel service_;
    // Measurement noise, under worldMutex_.
    uint32_t noiseSeed_ = 0;
    std::mt19937 noise_;
    std::normal_distribution<double> gauss_{0.0, 1.0};
    // Shared ownership lets accessoryCommand keep using an accessory after setAccessory has
    // replaced it.
    std::shared_ptr<Accessory> accessory_;
    // Refusals still to be given for each operation. An entry is erased when its count reaches
    // zero.
    std::map<Op, uint32_t> refusals_;
    // An entry here takes the place of the builtin answer for that operation.
    std::map<Op, OperationHandler> handlers_;
    std::mutex handlersMutex_;
    TrackerTruth environment_;
    // With 1, SetEnvironment changes environment_; with other values it leaves it alone. Setting 0
    // also restores the configured weather.
    int32_t environmentSource_ = 0;

    std::mutex sessionsMutex_;
    // Shared pointers let the tick thread work on a copy of the list while the accept thread
    // removes closed sessions.
    std::vector<std::shared_ptr<LinkSession>> sessions_;
    uint32_t nextSessionId_ = 1;

    std::mutex logMutex_;
    std::deque<std::string> log_;

    // Each session reads this through the callback it gets in acceptLoop, so a change applies to
    // sessions that are already open.
    std::atomic<bool> stalled_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> samples_{0};
    int listenFd_ = -1;
    uint16_t linkPort_ = 0;
    // Null while the control channel is off or the simulator is stopped; controlPort then returns
    // 0.
    std::unique_ptr<ControlServer> control_;
    std::thread acceptThread_, tickThread_;

private:
    void acceptLoop();
    void tickLoop();
    void reapClosedSessions();
    int32_t builtin(LinkSession& session, Op op, tck3::PayloadReader& args, tck3::PayloadWriter& out);
    // The caller must hold worldMutex_, as builtin does.
    bool switchMode(OpMode mode);
};

// ---------------------------------------------------------------------------------------------

bool TrackerSimulator::Impl::start(std::string* error) {
    // Everything that can fail comes before the threads are launched. A failed start therefore has
    // no thread to join and leaves running_ false, so it can be tried again.
    listenFd_ = ListenTcp(config_.address, config_.linkPort, error);
    if (listenFd_ < 0) return false;
    linkPort_ = BoundPort(listenFd_);
    if (config_.controlChannel) {
        control_ = std::make_unique<ControlServer>(owner_);
        if (!control_->start(config_.address, config_.controlPort, error)) {
            control_.reset();
            CloseSocket(listenFd_);
            return false;
        }
    }
    // Set before the threads exist, so the first request already sees the configured weather.
    environment_ = config_.weather;
    // Cleared before the launch; after an earlier stop it is still true, and both loops would end
    // at once.
    stop_ = false;
    running_ = true;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    tickThread_ = std::thread([this] { tickLoop(); });
    return true;
}

void TrackerSimulator::Impl::stop() {
    // The exchange lets one caller through. A second stop, such as the destructor's after an
    // explicit one, or a stop without a start, does nothing.
    if (!running_.exchange(false)) return;
    stop_ = true;
    // Both threads must be gone before the sessions are taken: the accept thread could still add
    // one, and the tick thread holds copies of the list.
    if (acceptThread_.joinable()) acceptThread_.join();
    if (tickThread_.joinable()) tickThread_.join();
    if (control_) control_->stop();
    control_.reset();
    std::vector<std::shared_ptr<LinkSession>> sessions;
    {
        // The list is emptied under the lock but destroyed after it. Destroying a session joins
        // it, and a request still running there may need sessionsMutex_ itself, for example
        // through state.
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        sessions.swap(sessions_);
    }
    sessions.clear();  // closes and joins each
    // Closed last, when the accept thread no longer waits on it.
    CloseSocket(listenFd_);
}

void TrackerSimulator::Impl::acceptLoop() {
    while (!stop_) {
        // The wait is bounded, so the loop returns to check stop_ and to reap closed sessions even
        // when no client connects.
        const int fd = AcceptWithin(listenFd_, 20);
        reapClosedSessions();
        if (fd < 0) continue;
        // The lock covers the id, the start and the insertion, so dropLinks, sendGarbage and state
        // find only sessions that have been started.
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        auto session = std::make_shared<LinkSession>(
            fd, nextSessionId_++, [this](LinkSession& s, const tck3::Frame& f) { onRequest(s, f); },
            [this] { return stalled_.load(); });
        session->start();
        sessions_.push_back(std::move(session));
    }
}

void TrackerSimulator::Impl::reapClosedSessions() {
    std::vector<std::shared_ptr<LinkSession>> closed;
    {
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        // Moves the closed sessions to the end and keeps the open ones in their order: open A,
        // closed B, open C becomes A, C, B, and B is cut off.
        auto it = std::stable_partition(sessions_.begin(), sessions_.end(), [](const auto& s) { return !s->closed(); });
        // The pointers are copied before the erase, so the erase itself destroys no session while
        // the lock is held.
        closed.assign(it, sessions_.end());
        sessions_.erase(it, sessions_.end());
    }
    closed.clear();  // joined outside the lock
}

void TrackerSimulator::Impl::tickLoop() {
    using clock = std::chrono::steady_clock;
    // Repeats the constructor's clamp, which keeps the divisions below away from zero.
    const uint32_t rate = std::clamp<uint32_t>(config_.rateHz, 1, 50000);
    // Whole nanoseconds, rounded down: 3000 Hz gives 333333 ns. The physics gets the unrounded
    // step in dtMs.
    const auto period = std::chrono::nanoseconds(1000000000LL / rate);
    const double dtMs = 1000.0 / rate;
    // At 1000 Hz this is 100 steps. Below 10 Hz the division gives 0, which is raised to 1 so that
    // the loop still advances.
    const uint32_t maxBurst = std::max<uint32_t>(1, rate / 10);  // at most 100 ms of catching up
    // The schedule advances by exact periods from here instead of being set from the time of
    // waking, so small delays do not add up.
    auto next = clock::now();
    std::vector<uint8_t> payload;
    std::vector<std::shared_ptr<LinkSession>> targets;
    uint32_t index = 0;
    while (!stop_) {
        const auto now = clock::now();
        if (now < next) {
            // Sleeps 5 ms at most, so stop_ is noticed quickly even at 1 Hz, where the next step
            // can be a second away.
            std::this_thread::sleep_until(std::min(next, now + std::chrono::milliseconds(5)));
            continue;
        }
        // After a 400 ms pause at 1000 Hz, next moves to 100 ms before now, the burst makes up 100
        // steps, and the other 300 ms are never simulated.
        if (now - next > period * maxBurst) next = now - period * maxBurst;  // skip a long pause
        {
            // Copied once per burst and released before worldMutex_ is taken, so the two locks are
            // not nested here. A session accepted during a burst gets its first sample in the next
            // one.
            std::lock_guard<std::mutex> lock(sessionsMutex_);
            targets = sessions_;
        }
        uint32_t burst = 0;
        // The burst limit also bounds the time spent here when steps take longer than their
        // period.
        while (next <= now && burst++ < maxBurst && !stop_) {
            payload.clear();
            {
                // Taken per step, not per burst, so requests can get in between two steps.
                // config_.onSampleProduced runs under this lock too, so that callback must not
                // call methods that take it.
                std::lock_guard<std::mutex> lock(worldMutex_);
                // The accessory moves the reflector before the step, so the step and the sample
                // built from it already use the new place.
                if (accessory_) {
                    SimState world;
                    physics_.fillState(world);
                    if (accessory_->steerReflector(physics_.timeMs(), world.reflector))
                        physics_.placeReflector(world.reflector);
                }
                physics_.step(dtMs);
                SampleNoise noise;
                // Seed 0 means no noise is drawn. Otherwise each sample takes five draws in this
                // order, so the same seed repeats the same sequence; adding or moving a draw
                // changes the values that follow.
                if (noiseSeed_ != 0) {
                    noise.azimuthDeg = gauss_(noise_) * config_.angleNoiseDeg;
                    noise.elevationDeg = gauss_(noise_) * config_.angleNoiseDeg;
                    noise.distanceMm = gauss_(noise_) * config_.distanceNoiseMm;
                    noise.levelArcsec = gauss_(noise_) * config_.level.noiseArcsec;
                    noise.admMm = gauss_(noise_) * config_.adm.noiseMm;
                }
                // Built after the step, so the sample shows the world at the end of its period.
                const EncoderReading encoder =
                    BuildSamplePayload(index, physics_, config_, accessory_.get(), payload, noise);
                // The reading that went into the sample is fed back to the physics, so the next
                // step works from the encoders the client was shown.
                physics_.setEncoderReading(encoder.elevationDeg, encoder.azimuthDeg);
                capture_.onSample(physics_.truth());
                // Queued under the world lock: a request's reply never goes out ahead of a
                // sample taken before the request changed the world.
                if (config_.onSampleProduced) config_.onSampleProduced(index);
                for (auto& s : targets) s->pushSample(payload);
            }
            ++index;
            ++samples_;
            next += period;
        }
        // Releases the copies, so the tick thread does not keep a reaped session alive while it
        // sleeps.
        targets.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Requests

void TrackerSimulator::Impl::onRequest(LinkSession& session, const tck3::Frame& f) {
    // Four stages: count down a scripted refusal, look up a handler, compute the result, then log
    // it and answer. The locks are taken one after another and are not held while a handler runs.
    tck3::PayloadReader args(f.payload);
    tck3::PayloadWriter out;
    int32_t result;
    bool refused = false;
    {
        std::lock_guard<std::mutex> lock(worldMutex_);
        // Each refused request uses up one count. After refuseOperation(op, 2), two requests are
        // refused, the second erases the entry, and the third is handled normally.
        auto it = refusals_.find(f.op);
        if (it != refusals_.end() && it->second > 0) {
            refused = true;
            if (--it->second == 0) refusals_.erase(it);
        }
    }
    // Copied out so that it runs without handlersMutex_. A handler may then be replaced, or
    // replace itself, while a call is in progress.
    OperationHandler handler;
    {
        std::lock_guard<std::mutex> lock(handlersMutex_);
        auto it = handlers_.find(f.op);
        if (it != handlers_.end()) handler = it->second;
    }
    // A refusal wins over a handler, and a handler over the builtin. A refused request leaves the
    // payload empty and has no effect on the world.
    if (refused)
        result = 0;
    else if (handler)
        result = handler(args, out);
    else
        result = builtin(session, f.op, args, out);
    {
        // Logged before the answer is sent, so a client that has its answer can already find the
        // entry in the operation log.
        std::lock_guard<std::mutex> lock(logMutex_);
        std::string line(tck3::OpName(f.op));
        line.append(" ").append(std::to_string(result));
        // The scanning probe's LED and laser settings and the KV3 shift are logged with their value.
        if (f.op == tck3::Op::SetQL3RGBLed || f.op == tck3::Op::SetQL3HeadLED || f.op == tck3::Op::SetQL3Laser ||
            f.op == tck3::Op::SetKVShift) {
            // A fresh reader, because the handler or builtin may already have consumed args.
            tck3::PayloadReader value(f.payload);
            int32_t setting = 0;
            if (value.get(setting)) line.append(" ").append(std::to_string(setting));
        }
        log_.push_back(std::move(line));
        // Drops the oldest line, so the log keeps the latest kMaxLogLines entries.
        if (log_.size() > kMaxLogLines) log_.pop_front();
    }
    // Tested before the general negative case, which would otherwise report an unknown operation
    // as bad arguments. Both errors discard whatever was written to out.
    if (result == kUnknownOperation)
        session.error(f.sequence, f.op, tck3::ErrorCode::UnknownOperation,
                      "unknown operation " + std::to_string(static_cast<unsigned>(f.op)));
    else if (result < 0)
        session.error(f.sequence, f.op, tck3::ErrorCode::BadArguments, std::string("bad arguments for ") + tck3::OpName(f.op));
    else
        session.reply(f, result, out.bytes);
}

// The model reads the encoders differently in and out of tracking. Taking the reading of the new
// mode at once lets the servo hold the encoders where they were; else the next frame's encoders
// would jump, which a real tracker's never do.
bool TrackerSimulator::Impl::switchMode(OpMode mode) {
    // A refused switch returns before the encoders are touched.
    if (!physics_.switchTo(mode)) return false;
    const EncoderReading encoder = ReadEncoders(physics_, config_);
    physics_.setEncoderReading(encoder.elevationDeg, encoder.azimuthDeg);
    return true;
}

// Returns 1 for accepted, 0 for refused, or one of the negative codes. The lock is held to the
// end, so a request changes the world between two samples and not in the middle of one.
int32_t TrackerSimulator::Impl::builtin(LinkSession& session, Op op, tck3::PayloadReader& args,
                                        tck3::PayloadWriter& out) {
    auto accept = [](bool ok) -> int32_t { return ok ? 1 : 0; };
    float f4[4];
    int32_t i1 = 0;
    uint32_t u1 = 0, u2 = 0;
    uint8_t b1 = 0;
    std::lock_guard<std::mutex> lock(worldMutex_);
    switch (op) {
    case Op::Hello:
        if (!args.get(b1)) return kBadArguments;
        // A different protocol version is refused without the serial and device type; only a
        // missing byte counts as bad arguments.
        if (b1 != tck3::kVersion) return 0;
        out.put(config_.serial).put(config_.deviceType);
        return 1;
    case Op::EndSession:
        // Ends the data flow only; the connection is not closed here.
        session.transmitting = false;
        return 1;
    case Op::SetLinkTimeout:
        if (!args.get(u1)) return kBadArguments;
        // Out-of-range values are adjusted, not refused: 0 becomes three heartbeat intervals and
        // 100000 becomes 60000.
        session.timeoutMs = std::clamp<uint32_t>(u1, 3 * tck3::kHeartbeatMs, 60000);
        return 1;
    case Op::GetFirstFirmwareVersion: out.put(config_.firstFirmwareVersion); return 1;
    case Op::GetSecondFirmwareVersion: out.put(config_.secondFirmwareVersion); return 1;
    case Op::Ping: return 1;
    case Op::GetAccessoryModel: out.put(accessory_ ? accessory_->accessoryModel() : uint32_t{TVNSVII::TVN_NO_ACCESSORY}); return 1;
    case Op::GetSerialNumber: out.put(static_cast<int32_t>(config_.serial)); return 1;
    case Op::GetAccessoryId: out.put(accessory_ ? accessory_->accessoryId() : int32_t{0}); return 1;

    // tickLoop pushes samples to the sessions without looking at this flag, so honouring it is
    // left to the session.
    case Op::StartRTDataTransmission: session.transmitting = true; return 1;
    case Op::StopRTDataTransmission: session.transmitting = false; return 1;
    case Op::PeriodicRequest: return 1;
    case Op::GetEnvironment: {
        const TrackerTruth& e = environment_;
        const float a[4] = {e.airTemperature, e.airPressure, e.humidity, e.materialTemperature};
        // Derived from the material temperature: 20.0 gives 20.1, 19.9, 20.2 and a last value of
        // 0.
        const float b[4] = {e.materialTemperature + 0.1f, e.materialTemperature - 0.1f, e.materialTemperature + 0.2f, 0.0f};
        out.putBytes(a, sizeof a).putBytes(b, sizeof b);
        return 1;
    }
    case Op::SetEnvironment: {
        float v[3];
        // The order here is pressure, temperature, humidity, while GetEnvironment puts temperature
        // first.
        if (!args.getBytes(v, sizeof v)) return kBadArguments;
        // With any other source the values are ignored, yet the request still succeeds and echoes
        // them.
        if (environmentSource_ == 1) {
            environment_.airPressure = v[0];
            environment_.airTemperature = v[1];
            environment_.humidity = v[2];
        }
        out.putBytes(v, sizeof v);
        return 1;
    }
    case Op::SetEnvironmentSource:
        if (!args.get(i1)) return kBadArguments;
        environmentSource_ = i1;
        if (i1 == 0) environment_ = config_.weather;
        return 1;

    case Op::PowerOn: return accept(physics_.powerOn());
    case Op::PowerOff: return accept(physics_.powerOff());
    case Op::StartIndexSearch: return accept(physics_.startIndexSearch());
    // The mode requests go through switchMode, not straight to the physics, so that the encoder
    // reading is renewed with the mode.
    case Op::SwitchToIdle: return accept(switchMode(OpMode::Idle));
    case Op::SwitchToPosition: return accept(switchMode(OpMode::Position));
    case Op::SwitchToTrack: return accept(switchMode(OpMode::Track));
    case Op::SwitchToTune: return accept(switchMode(OpMode::Tune));
    case Op::SwitchToPreload: return accept(switchMode(OpMode::Preload));
    case Op::SetCameraMode:
        if (!args.get(i1)) return kBadArguments;
        return accept(physics_.setCameraMode(i1));
    case Op::OpticalSwitchMode:
        if (!args.get(i1) || !args.get(u1)) return kBadArguments;
        // Checked before the cast, since a negative value would become a large unsigned one. The
        // request is well formed, so it is refused and not reported as bad arguments.
        if (i1 < 0 || i1 > 4) return 0;
        physics_.setOpticalSwitch(static_cast<uint32_t>(i1));
        return 1;
    case Op::SetDiagnostic:
        if (!args.get(b1)) return kBadArguments;
        physics_.setDiagnostic(b1 != 0);
        return 1;

    case Op::MoveAbsolute:
        // The payload must hold four floats, of which the move uses the first two.
        if (!args.getBytes(f4, sizeof f4)) return kBadArguments;
        return accept(physics_.moveAbsolute(f4[0], f4[1]));
    case Op::MoveRelative:
        if (!args.getBytes(f4, sizeof f4)) return kBadArguments;
        return accept(physics_.moveRelative(f4[0], f4[1]));
    case Op::SetServoVelocity:
        if (!args.getBytes(f4, 2 * sizeof(float))) return kBadArguments;
        return accept(physics_.setVelocity(f4[0], f4[1]));
    case Op::SetADMDistance:
        if (!args.get(f4[0])) return kBadArguments;
        return accept(physics_.setAdmDistance(f4[0]));
    case Op::TargetSearch:
        if (!args.getBytes(f4, 2 * sizeof(float))) return kBadArguments;
        return accept(physics_.startTargetSearch(f4[0], f4[1]));

    case Op::StartTTLTrigger:
        if (!args.get(i1)) return kBadArguments;
        physics_.setTtl(i1 != 0);
        return 1;
    // The result is the answer itself: 0 means the mode is off, not that the request was refused.
    case Op::IsTTLMode: return physics_.ttl() ? 1 : 0;
    case Op::ProbeTrigger: physics_.probeTrigger(); return 1;

    case Op::DetectAccessory: return 1;
    case Op::GetAccessoryState: out.put(accessory_ ? accessory_->accessoryState() : int32_t{0}); return 1;

    case Op::LedSetStatus:
        // Only the range is checked, 1 to 4; no state changes.
        if (!args.get(i1)) return kBadArguments;
        return accept(i1 >= 1 && i1 <= 4);

    case Op::RetriveSVIILogicVersionNumber: {
        const uint8_t version[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        out.putBytes(version, sizeof version);
        return 1;
    }
    case Op::RetrieveOpticalRefMapQuery: out.put(int32_t{0}).put(int32_t{0}); return 1;
    // Result 0 is still an ordinary reply, so the zero size reaches the client with it.
    case Op::SimReportStoredRecordSize: out.put(uint32_t{0}); return 0;

    // Commands the simulated tracker takes without a visible effect.
    case Op::SetEncoderMode: case Op::SetPreload: case Op::SetCameraSearchDist:
    case Op::AccessoryServoMoveTo: case Op::TgIdxSearch: case Op::TckRemoteTriggerReturn:
    case Op::StartScan: case Op::StopScan: case Op::KVScanReady: case Op::SetKVShift:
    case Op::StartReferenceMap: case Op::GetWirelessLoopBack: case Op::StopWirelessLoopBack:
    case Op::ProbeLedCmd: case Op::KVTipSelectLedCmd: case Op::SetQL3Laser: case Op::SetQL3RGBLed:
    case Op::SetQL3HeadLED: case Op::KV3StartDiagnosisData: case Op::ProbeDataCollectDoneBeepCmd:
    case Op::LedSetAccStatusGeneric: case Op::SetHD: case Op::SetUart: case Op::RequestLogicVersion:
    case Op::TckSetOrdellLED_HIGH: case Op::XbeeComm:
        return 1;

    // Controller-side captures are not simulated yet: refused, so callers report their error.
    case Op::SimInit: case Op::SimCreateTask: case Op::SimSelectTrigEvent: case Op::SimSelectStoreChannel:
    case Op::SimSetNumDataRecordTobeLatched: case Op::SimStartTask: case Op::SimGetTaskStatus:
    case Op::SimRetrieveStoredRecord: case Op::SimDeleteTask:
        return 0;

    default:
        (void)u2;
        return kUnknownOperation;
    }
}

// ---------------------------------------------------------------------------------------------
// Public face

TrackerSimulator::TrackerSimulator(SimConfig config) : config_(std::move(config)) {
    // Clamped in the stored configuration, so state reports the rate that tickLoop really uses.
    config_.rateHz = std::clamp<uint32_t>(config_.rateHz, 1, 50000);
    // Comes after the clamp because the physics is built from config_. The install calls below
    // receive this object, whose methods need impl_ to be set.
    impl_ = std::make_unique<Impl>(*this, config_);
    impl_->capture_.install(*this);
    impl_->service_.install(*this);
    setNoiseSeed(config_.noiseSeed);
}

// Replaces the level model but keeps the configured noise amplitude, whatever the new model
// carries.
void TrackerSimulator::setLevel(const LevelModel& level) {
    std::lock_guard<std::mutex> lock(impl_->worldMutex_);
    // The sampling thread reads the level under the world lock.
    const double noise = config_.level.noiseArcsec;
    config_.level = level;
    config_.level.noiseArcsec = noise;
}

void TrackerSimulator::setAdmOffset(double mm) {
    std::lock_guard<std::mutex> lock(impl_->worldMutex_);  // the sampling thread reads it under the world lock
    config_.adm.offsetMm = mm;
}

// Takes the lock because the sampling thread is handed the same configuration for each sample.
void TrackerSimulator::setTwoFaceErrors(const TwoFaceErrors& errors) {
    std::lock_guard<std::mutex> lock(impl_->worldMutex_);
    config_.twoFace = errors;
}

// Restarts the noise, or turns it off with 0. The distribution is reset as well, because it may
// hold a value left from the old sequence, which would make the first draw differ between runs
// with equal seeds.
void TrackerSimulator::setNoiseSeed(uint32_t seed) {
    std::lock_guard<std::mutex> lock(impl_->worldMutex_);
    impl_->noiseSeed_ = seed;
    impl_->noise_.seed(seed);
    impl_->gauss_.reset();
}

void TrackerSimulator::startTriggers(uint32_t count, uint32_t periodMs) {
    std::lock_guard<std::mutex> lock(impl_->worldMutex_);
    impl_->physics_.startTriggers(count, periodMs);
}

// The threads and sessions call back into Impl, so they must end before impl_ is destroyed.
TrackerSimulator::~TrackerSimulator() { stop(); }

bool TrackerSimulator::start(std::string* error) {
    // Starting a running simulator succeeds and leaves error untouched.
    if (impl_->running_) return true;
    return impl_->start(error);
}

void TrackerSimulator::stop() { impl_->stop(); }
bool TrackerSimulator::running() const { return impl_->running_; }
uint16_t TrackerSimulator::linkPort() const { return impl_->linkPort_; }
// Known only after a successful start, and 0 again after stop.
uint16_t TrackerSimulator::controlPort() const { return impl_->control_ ? impl_->control_->port() : 0; }

void TrackerSimulator::placeReflector(const SphericalPoint& where) {
    std::lock_guard<std::mutex> lock(impl_->worldMutex_);
    impl_->physics_.placeReflector(where);
}

void TrackerSimulator::moveReflector(const SphericalPoint& to, uint32_t durationMs) {
    std::lock_guard<std::mutex> lock(impl_->worldMutex_);
    impl_->physics_.moveReflector(to, durationMs);
}

// placeReflector takes the lock, so it must not be held here.
void TrackerSimulator::reflectorToHome() { placeReflector(config_.homeNest); }

void TrackerSimulator::setBeamBroken(bool broken) {
    std::lock_guard<std::mutex> lock(impl_->worldMutex_);
    impl_->physics_.setBeamBroken(broken);
}

void TrackerSimulator::setTrackFault(bool on) {
    std::lock_guard<std::mutex> lock(impl_->worldMutex_);
    impl_->physics_.setTrackFault(on);
}

// Sets the number of refusals and does not add to it: 3 followed by 1 leaves one. Zero cancels
// those still open.
void TrackerSimulator::refuseOperation(tck3::Op op, uint32_t times) {
    std::lock_guard<std::mutex> lock(impl_->worldMutex_);
    if (times == 0)
        impl_->refusals_.erase(op);
    else
        impl_->refusals_[op] = times;
}

void TrackerSimulator::setLinkStalled(bool stalled) { impl_->stalled_ = stalled; }

// Closes the sessions but leaves them in the list; the accept thread removes them on its next
// round.
void TrackerSimulator::dropLinks() {
    std::lock_guard<std::mutex> lock(impl_->sessionsMutex_);
    for (auto& s : impl_->sessions_) s->close();
}

void TrackerSimulator::sendGarbage(size_t bytes) {
    std::lock_guard<std::mutex> lock(impl_->sessionsMutex_);
    for (auto& s : impl_->sessions_) s->pushGarbage(bytes);
}

void TrackerSimulator::pulseTrigger() {
    std::lock_guard<std::mutex> lock(impl_->worldMutex_);
    impl_->physics_.pulseTrigger();
}

void TrackerSimulator::stopFtp() {
    if (config_.onStopFtp) config_.onStopFtp();
}

bool TrackerSimulator::setWirelessBuffer(const std::vector<uint8_t>& bytes) {
    return impl_->service_.setWirelessBuffer(bytes);
}

SimState TrackerSimulator::state() const {
    SimState s;
    {
        // The world and the session list are read under separate locks, so the client counts can
        // be slightly newer than the physics. The accessory comes second and has the last word on
        // fields both fill.
        std::lock_guard<std::mutex> lock(impl_->worldMutex_);
        impl_->physics_.fillState(s);
        if (impl_->accessory_) impl_->accessory_->fillState(s);
    }
    {
        std::lock_guard<std::mutex> lock(impl_->sessionsMutex_);
        for (const auto& session : impl_->sessions_) {
            // A closed session stays listed until it is reaped, so it is skipped here.
            if (session->closed()) continue;
            ++s.clients;
            if (session->transmitting) ++s.transmitting;
        }
    }
    s.linkStalled = impl_->stalled_;
    s.samples = impl_->samples_;
    s.rateHz = config_.rateHz;
    s.serial = config_.serial;
    s.service = impl_->service_.state();
    // When this callback is set, its list replaces the one in the service state.
    if (config_.servedFiles) s.service.files = config_.servedFiles();
    return s;
}

std::vector<std::string> TrackerSimulator::operationLog() const {
    std::lock_guard<std::mutex> lock(impl_->logMutex_);
    // A copy, oldest entry first, so the caller can read it without the lock.
    return {impl_->log_.begin(), impl_->log_.end()};
}

void TrackerSimulator::clearOperationLog() {
    std::lock_guard<std::mutex> lock(impl_->logMutex_);
    impl_->log_.clear();
}

// A null pointer takes the accessory away.
void TrackerSimulator::setAccessory(std::shared_ptr<Accessory> accessory) {
    std::lock_guard<std::mutex> lock(impl_->worldMutex_);
    impl_->accessory_ = std::move(accessory);
}

std::string TrackerSimulator::accessoryCommand(const std::string& line) {
    std::shared_ptr<Accessory> accessory;
    {
        // Only the pointer is fetched under the lock. The call below evaluates state, which takes
        // worldMutex_ again and would deadlock if it were still held.
        std::lock_guard<std::mutex> lock(impl_->worldMutex_);
        accessory = impl_->accessory_;
    }
    if (!accessory) return "error no accessory in the tracker's hand";
    return accessory->command(line, state());
}

void TrackerSimulator::setOperationHandler(tck3::Op op, OperationHandler handler) {
    std::lock_guard<std::mutex> lock(impl_->handlersMutex_);
    // An empty handler removes the entry, which brings the builtin answer back.
    if (handler)
        impl_->handlers_[op] = std::move(handler);
    else
        impl_->handlers_.erase(op);
}

}  // namespace sim
