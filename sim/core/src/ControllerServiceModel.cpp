/*
 * Keeps controller settings that link operations read and write. install() registers one handler
 * per operation with the simulator; the handlers, setWirelessBuffer() and state() share s_ under
 * m_, so they may run on different threads. A handler returns 1 when done, 0 for a readable value
 * it refuses, and -1 for a payload that is too short or has a bad block count. The handlers hold a
 * pointer to the model, so it must live as long as they can be called.
 */
#include "sim/ControllerServiceModel.h"

#include <algorithm>
#include <cmath>

#include "sim/TrackerSimulator.h"

namespace sim {
namespace {
constexpr int32_t kBadArguments = -1;
constexpr int32_t kMaxServoKind = 255;
}  // namespace

void ControllerServiceModel::install(TrackerSimulator& simulator) {
    using tck3::Op;
    using tck3::PayloadReader;
    using tck3::PayloadWriter;
    auto on = [&](Op op, auto body) {
        // body is copied into the handler, which outlives install(). The lock is already held when
        // body runs, so a body that called state() would deadlock.
        simulator.setOperationHandler(op, [this, body](PayloadReader& in, PayloadWriter& out) -> int32_t {
            std::lock_guard<std::mutex> lock(m_);
            return body(in, out);
        });
    };
    on(Op::GetGainParams, [this](PayloadReader&, PayloadWriter& out) {
        out.put(s_.gains);
        return 1;
    });
    on(Op::SetGainParams, [this](PayloadReader& in, PayloadWriter&) {
        TVNSVII::F_VECTOR3 gains;
        if (!in.get(gains)) return kBadArguments;
        // Checked through before the store, so one bad gain leaves the old three in place.
        for (const float g : gains.v)
            if (!std::isfinite(g)) return 0;
        s_.gains = gains;
        return 1;
    });
    on(Op::SetServoLoopParams, [this](PayloadReader& in, PayloadWriter&) {
        int32_t kind = 0;
        uint32_t count = 0;
        // The count is bounded before it sizes the vector.
        if (!in.get(kind) || !in.get(count) || count == 0 || count > tck3::kMaxServoBlocks) return kBadArguments;
        std::vector<TVNSVII::PIDBLK> blocks(count);
        if (!in.getBytes(blocks.data(), count * sizeof(TVNSVII::PIDBLK))) return kBadArguments;
        // Tested after the blocks are read, so a short payload gives -1 even when kind is out of
        // range too.
        if (kind < 0 || kind > kMaxServoKind) return 0;
        s_.servoBlocks[kind] = std::move(blocks);
        return 1;
    });
    on(Op::StartDataLog, [this](PayloadReader& in, PayloadWriter&) {
        uint8_t flag = 0;
        uint32_t interval = 0;
        if (!in.get(flag) || !in.get(interval)) return kBadArguments;
        s_.kernelLog = flag != 0;
        s_.kernelLogIntervalMs = interval;
        return 1;
    });
    on(Op::SetDataDumpFreq, [this](PayloadReader& in, PayloadWriter&) {
        float frequency = 0.0f;
        if (!in.get(frequency)) return kBadArguments;
        if (!std::isfinite(frequency) || frequency < 0.0f) return 0;
        s_.dumpFrequency = frequency;
        return 1;
    });
    on(Op::SetDataForMonitoring, [this](PayloadReader& in, PayloadWriter&) {
        uint8_t flag = 0;
        if (!in.get(flag)) return kBadArguments;
        s_.monitoring = flag != 0;
        return 1;
    });
    on(Op::SwitchOnOff, [this](PayloadReader& in, PayloadWriter&) {
        uint8_t flag = 0;
        if (!in.get(flag)) return kBadArguments;
        s_.servoOn = flag != 0;
        return 1;
    });
    on(Op::RetriveXbeeBuffer, [this](PayloadReader& in, PayloadWriter& out) {
        uint32_t capacity = 0;
        if (!in.get(capacity)) return kBadArguments;
        // With 4 bytes stored, a capacity of 10 gives 4 and a capacity of 2 gives the first 2. The
        // buffer is kept, so a second call returns the same bytes.
        const auto n = static_cast<uint32_t>(std::min<size_t>(capacity, s_.wirelessBuffer.size()));
        out.put(n).putBytes(s_.wirelessBuffer.data(), n);
        return 1;
    });
}

bool ControllerServiceModel::setWirelessBuffer(const std::vector<uint8_t>& bytes) {
    if (bytes.size() > kMaxWirelessBuffer) return false;
    std::lock_guard<std::mutex> lock(m_);
    s_.wirelessBuffer = bytes;
    return true;
}

ControllerServiceState ControllerServiceModel::state() const {
    // The copy is made under the lock, so it cannot mix two updates.
    std::lock_guard<std::mutex> lock(m_);
    return s_;
}

}  // namespace sim
