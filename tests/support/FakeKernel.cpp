/*
 * Answers tracker operations from a script instead of a controller. Transact logs the operation
 * with its encoded arguments, then picks a result and output bytes from what the test programmed;
 * the local link members take theirs from a separate table keyed by name. Frames go the other way,
 * from the test through DeliverSample into the base class. The log, the tables and the lost flag
 * share one non-recursive mutex, which record and linkMemberResult take for themselves, so neither
 * may be called with it held.
 */
#include "FakeKernel.h"

namespace tvntest {

FakeKernel::FakeKernel(uint32_t serial) { SetSerialForEvents(serial); }

void FakeKernel::setResult(tck3::Op op, int32_t result) {
    std::lock_guard<std::mutex> lock(m_);
    results_[op] = result;
}

void FakeKernel::queueResults(tck3::Op op, std::vector<int32_t> results) {
    std::lock_guard<std::mutex> lock(m_);
    // Appends, so a second call extends what is still waiting instead of replacing it.
    auto& q = queued_[op];
    q.insert(q.end(), results.begin(), results.end());
}

void FakeKernel::setOutputBytes(tck3::Op op, std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(m_);
    outputs_[op] = std::move(bytes);
}

void FakeKernel::setLinkMemberResult(const std::string& member, int result) {
    std::lock_guard<std::mutex> lock(m_);
    linkMemberResults_[member] = result;
}

int FakeKernel::linkMemberResult(const std::string& member) const {
    std::lock_guard<std::mutex> lock(m_);
    auto it = linkMemberResults_.find(member);
    return it == linkMemberResults_.end() ? 1 : it->second;
}

void FakeKernel::record(std::string name, tck3::Op op, std::vector<uint8_t> args) {
    std::lock_guard<std::mutex> lock(m_);
    calls_.push_back({std::move(name), op, std::move(args)});
}

std::vector<FakeKernel::Call> FakeKernel::calls() const {
    std::lock_guard<std::mutex> lock(m_);
    return calls_;
}

std::vector<FakeKernel::Call> FakeKernel::callsOf(tck3::Op op) const {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<Call> out;
    for (const auto& c : calls_)
        if (c.op == op) out.push_back(c);
    return out;
}

size_t FakeKernel::count(tck3::Op op) const { return callsOf(op).size(); }

std::vector<std::string> FakeKernel::callNames() const {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<std::string> names;
    for (const auto& c : calls_) names.push_back(c.name);
    return names;
}

void FakeKernel::clearCalls() {
    std::lock_guard<std::mutex> lock(m_);
    calls_.clear();
}

int32_t FakeKernel::Transact(tck3::Op op, const std::vector<uint8_t>& args, std::vector<uint8_t>* outputs) {
    record(tck3::OpName(op), op, args);
    std::lock_guard<std::mutex> lock(m_);
    int32_t result = 1;
    auto q = queued_.find(op);
    // Order of precedence: a lost link, then the queue, the standing result and 1. With 5 standing
    // and {0, 2} queued, four calls answer 0, 2, 5, 5. While the link is lost nothing is taken
    // from the queue, so it resumes where it stopped.
    if (lost_) {
        result = 0;
    } else if (q != queued_.end() && !q->second.empty()) {
        result = q->second.front();
        q->second.pop_front();
    } else if (auto r = results_.find(op); r != results_.end()) {
        result = r->second;
    }
    if (outputs) {
        auto o = outputs_.find(op);
        *outputs = o != outputs_.end() ? o->second : std::vector<uint8_t>(64, 0);
    }
    return result;
}

void FakeKernel::pushFrame(const TCKRTDATA& frame, uint16_t battery, uint16_t signal, uint8_t flags) {
    tck3::SampleHeader h{};
    h.battery = battery;
    h.signal = signal;
    h.flags = flags;
    DeliverSample(h, reinterpret_cast<const uint8_t*>(&frame), nullptr);
}

void FakeKernel::pushDiagnosis(const TCKRTDATA& frame, const uint8_t* diagRecord520) {
    tck3::SampleHeader h{};
    h.flags = tck3::kSampleHasDiag;
    DeliverSample(h, reinterpret_cast<const uint8_t*>(&frame), diagRecord520);
}

int FakeKernel::OpenLink(const unsigned char* address) {
    record("OpenLink", tck3::Op::None, address ? std::vector<uint8_t>(address, address + 4) : std::vector<uint8_t>{});
    const int result = linkMemberResult("OpenLink");
    // A failed open does not revive a lost link: operations go on answering 0.
    if (result == 1) {
        std::lock_guard<std::mutex> lock(m_);
        lost_ = false;
        ClearLinkLost();
    }
    return result;
}

void FakeKernel::loseLink() {
    {
        std::lock_guard<std::mutex> lock(m_);
        lost_ = true;
    }
    // The flag is set before the loss is announced, so whoever reacts already gets 0, and the lock
    // is released first so that a reaction can call back in here.
    NoteLinkLost();
}

int FakeKernel::SetLinkTimeout(uint32_t ms) {
    tck3::PayloadWriter w;
    w.put(ms);
    return Transact(tck3::Op::SetLinkTimeout, w.bytes, nullptr);
}

int FakeKernel::EndSession() { return Transact(tck3::Op::EndSession, {}, nullptr); }

int FakeKernel::Close_ComPort() {
    record("Close_ComPort", tck3::Op::None, {});
    return linkMemberResult("Close_ComPort");
}

int FakeKernel::ReleaseLink() {
    record("ReleaseLink", tck3::Op::None, {});
    // The base class's release still runs, but its result is dropped for the programmed one.
    S_SIXDTRACKER::ReleaseLink();
    return linkMemberResult("ReleaseLink");
}

int FakeKernel::setDataForMonitoring(bool on) {
    record("setDataForMonitoring", tck3::Op::None, {static_cast<uint8_t>(on)});
    return S_SIXDTRACKER::setDataForMonitoring(on);
}

}  // namespace tvntest
