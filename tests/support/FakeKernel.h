#pragma once
// A scripted S_SIXDTRACKER for unit tests: no network. Every operation is logged with its
// arguments; results are programmed per operation (1 by default); frames are pushed by the
// test and come out of RetrieveRTData in order, with the "Event<serial>" event set per frame.
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tck3/LinkProtocol.h"
#include "tck3/SixdTracker.h"
#include "tck3/TckRtData.h"

namespace tvntest {

class FakeKernel : public S_SIXDTRACKER {
public:
    struct Call {
        std::string name;           // tck3::OpName, or the member name for local link members
        tck3::Op op = tck3::Op::None;
        std::vector<uint8_t> args;  // the encoded arguments, little-endian in call order

        // The argument of type T that starts at byte `offset`.
        template <typename T> T arg(size_t offset = 0) const {
            T v{};
            if (offset + sizeof(T) <= args.size()) std::memcpy(&v, args.data() + offset, sizeof(T));
            return v;
        }
        float floatArg(size_t index) const { return arg<float>(index * 4); }
        int32_t intArg(size_t index) const { return arg<int32_t>(index * 4); }
    };

    explicit FakeKernel(uint32_t serial = 12345);

    // Standing result of an operation (default 1).
    void setResult(tck3::Op op, int32_t result);
    // Results of the next calls, before the standing one applies again.
    void queueResults(tck3::Op op, std::vector<int32_t> results);
    // Outputs the operation writes when it succeeds (default: zeros).
    void setOutputBytes(tck3::Op op, std::vector<uint8_t> bytes);
    template <typename... T> void setOutputs(tck3::Op op, const T&... values) {
        tck3::PayloadWriter w;
        (w.put(values), ...);
        setOutputBytes(op, std::move(w.bytes));
    }
    // Results of the local link members ("OpenLink", "Close_ComPort", "ReleaseLink"; default 1).
    void setLinkMemberResult(const std::string& member, int result);

    // The controller goes away: the link turns lost and every later operation answers 0 (still
    // logged), as the real kernel does, until the next OpenLink.
    void loseLink();

    std::vector<Call> calls() const;
    std::vector<Call> callsOf(tck3::Op op) const;
    size_t count(tck3::Op op) const;
    std::vector<std::string> callNames() const;
    void clearCalls();

    void pushFrame(const TCKRTDATA& frame, uint16_t battery = 0, uint16_t signal = 0, uint8_t flags = 0);
    void pushDiagnosis(const TCKRTDATA& frame, const uint8_t* diagRecord520);

    // Local link members: logged, no network. EndSession and SetLinkTimeout answer the result
    // programmed for their operation.
    int OpenLink(const unsigned char* address) override;
    int SetLinkTimeout(uint32_t ms) override;
    int EndSession() override;
    int Close_ComPort() override;
    int ReleaseLink() override;
    int setDataForMonitoring(bool on) override;

protected:
    int32_t Transact(tck3::Op op, const std::vector<uint8_t>& args, std::vector<uint8_t>* outputs) override;

private:
    void record(std::string name, tck3::Op op, std::vector<uint8_t> args);

    mutable std::mutex m_;
    std::vector<Call> calls_;
    std::map<tck3::Op, int32_t> results_;
    std::map<tck3::Op, std::deque<int32_t>> queued_;
    std::map<tck3::Op, std::vector<uint8_t>> outputs_;
    std::map<std::string, int> linkMemberResults_;
    bool lost_ = false;
    int linkMemberResult(const std::string& member) const;
};

}  // namespace tvntest
