/*
 * Takes text commands over TCP and turns them into calls on one TrackerSimulator. An accept thread
 * gives each client a thread of its own, which cuts the byte stream into lines, passes them to
 * execute() and sends the replies back in order. execute() holds no lock, so two clients can reach
 * the simulator at the same time. The threads wait in short steps and look at stop_ in between,
 * which is how stop() ends them. start() may follow a stop(), but must not be called while the
 * accept thread still runs.
 */
#include "ControlServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <sstream>
#include <vector>

#include "Sockets.h"
#include "sim/TrackerSimulator.h"

namespace sim {

namespace {
constexpr size_t kGarbageBurstBytes = 4096;
constexpr const char* kTwoFaceUsage =
    "twoface <squareness deg> <T offset mm> <Z offset mm> <T beam deg> <Z beam deg> <T-V mm>";
}  // namespace

ControlServer::~ControlServer() { stop(); }

bool ControlServer::start(const std::string& address, uint16_t port, std::string* error) {
    listenFd_ = ListenTcp(address, port, error);
    if (listenFd_ < 0) return false;
    // Read back from the socket, because a request for port 0 lets the system pick the port.
    port_ = BoundPort(listenFd_);
    // Cleared before the thread starts, or after an earlier stop() acceptLoop() would return at
    // once.
    stop_ = false;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void ControlServer::stop() {
    stop_ = true;
    // The accept thread ends first, so no client can be added once the list is taken below. A
    // client thread must not call stop(), since it would wait for itself.
    if (acceptThread_.joinable()) acceptThread_.join();
    std::list<std::thread> clients;
    {
        std::lock_guard<std::mutex> lock(clientsMutex_);
        clients.swap(clients_);
    }
    for (auto& t : clients) t.join();
    CloseSocket(listenFd_);
}

void ControlServer::acceptLoop() {
    while (!stop_) {
        // A negative result brings the loop back to stop_, so a quiet port does not hold up
        // stop().
        const int fd = AcceptWithin(listenFd_, 20);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(clientsMutex_);
        clients_.emplace_back([this, fd] { serve(fd); });
    }
}

void ControlServer::serve(int fd) {
    SetSendTimeout(fd, 2000);
    std::string pending;
    char buf[1024];
    while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, 50);
        if (rc < 0 && errno != EINTR) break;
        if (rc <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        size_t eol;
        bool ok = true;
        // One read may hold several commands or part of one: a full "beam break" line followed by
        // "sta" runs the first and keeps "sta" for the next read.
        while (ok && (eol = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string reply = execute(line) + "\n";
            ok = SendAll(fd, reply.data(), reply.size());
        }
        if (!ok) break;
        // Complete lines are gone by now, so the limit is on the unfinished rest: 4096 bytes may
        // wait for more, 4097 end the connection.
        if (pending.size() > kMaxLine) {
            const std::string reply = "error line too long\n";
            SendAll(fd, reply.data(), reply.size());
            break;
        }
    }
    ::close(fd);
}

namespace {

// False when a number is missing, unreadable or not finite; words after the n-th stay unread.
bool ParseNumbers(std::istringstream& in, std::vector<double>& v, size_t n) {
    v.resize(n);
    for (auto& x : v)
        if (!(in >> x) || !std::isfinite(x)) return false;
    return true;
}

// An even number of hex digits, at least two.
bool ParseHex(const std::string& hex, std::vector<uint8_t>& bytes) {
    // Checked in full first, so stoul below cannot throw. Bytes are appended: "0aFF" adds 0x0a and
    // 0xff.
    if (hex.empty() || hex.size() % 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return true;
}

}  // namespace

// Arguments parsed here are checked before sim_ is called, so a line refused with a usage text
// changes nothing. Words after the expected ones are ignored in the branches that parse here.
std::string ControlServer::execute(const std::string& line) {
    std::istringstream in(line);
    std::string cmd, sub;
    in >> cmd;
    std::vector<double> v;
    if (cmd == "reflector") {
        in >> sub;
        if (sub == "place" && ParseNumbers(in, v, 3)) {
            sim_.placeReflector({v[0], v[1], v[2]});
            return "ok";
        }
        if (sub == "move" && ParseNumbers(in, v, 4) && v[3] >= 0) {
            sim_.moveReflector({v[0], v[1], v[2]}, static_cast<uint32_t>(v[3]));
            return "ok";
        }
        if (sub == "home") {
            sim_.reflectorToHome();
            return "ok";
        }
        return "error usage: reflector place <az> <el> <mm> | move <az> <el> <mm> <ms> | home";
    }
    if (cmd == "beam") {
        in >> sub;
        if (sub == "break" || sub == "restore") {
            sim_.setBeamBroken(sub == "break");
            return "ok";
        }
        return "error usage: beam break | beam restore";
    }
    if (cmd == "track") {
        in >> sub;
        if (sub == "fault" || sub == "clear") {
            sim_.setTrackFault(sub == "fault");
            return "ok";
        }
        return "error usage: track fault | track clear";
    }
    if (cmd == "refuse") {
        std::string name;
        // Stays -1 when the count is missing, so the range test below refuses the line; 0 is
        // accepted.
        long long times = -1;
        in >> name >> times;
        const tck3::Op op = tck3::OpFromName(name);
        if (op == tck3::Op::None) return "error unknown operation " + name;
        if (times < 0 || times > 1000000) return "error usage: refuse <operation> <times>";
        sim_.refuseOperation(op, static_cast<uint32_t>(times));
        return "ok";
    }
    if (cmd == "link") {
        in >> sub;
        if (sub == "stall" || sub == "resume") {
            sim_.setLinkStalled(sub == "stall");
            return "ok";
        }
        if (sub == "drop") {
            sim_.dropLinks();
            return "ok";
        }
        if (sub == "garbage") {
            sim_.sendGarbage(kGarbageBurstBytes);
            return "ok";
        }
        return "error usage: link stall | link resume | link drop | link garbage";
    }
    if (cmd == "trigger") {
        long long count = -1, period = -1;
        // A bare "trigger" is one pulse. "trigger 10 100" asks for 10 at a period of 100 ms, and
        // "trigger 10" is refused because period keeps -1.
        if (!(in >> count)) {
            sim_.pulseTrigger();
            return "ok";
        }
        in >> period;
        if (count < 0 || count > 1000000 || period < 1 || period > 3600000)
            return "error usage: trigger [<count> <period ms>]";
        sim_.startTriggers(static_cast<uint32_t>(count), static_cast<uint32_t>(period));
        return "ok";
    }
    if (cmd == "level") {
        LevelModel level;
        if (!(in >> level.tiltArcsec >> level.tiltAzimuthDeg >> level.zeroOffsetArcsec) ||
            !std::isfinite(level.tiltArcsec) || !std::isfinite(level.tiltAzimuthDeg) ||
            !std::isfinite(level.zeroOffsetArcsec))
            return "error usage: level <tilt arcsec> <tilt azimuth deg> <zero offset arcsec>";
        sim_.setLevel(level);
        return "ok";
    }
    if (cmd == "adm") {
        double mm = 0.0;
        in >> sub;
        if (sub != "offset" || !(in >> mm) || !std::isfinite(mm) || std::fabs(mm) > 1000.0)
            return "error usage: adm offset <mm>";
        sim_.setAdmOffset(mm);
        return "ok";
    }
    if (cmd == "twoface") {
        if (!ParseNumbers(in, v, 6)) return "error usage: " + std::string(kTwoFaceUsage);
        sim_.setTwoFaceErrors({v[0], v[1], v[2], v[3], v[4], v[5]});
        return "ok";
    }
    if (cmd == "noise") {
        long long seed = -1;
        in >> seed;
        // The upper limit is the largest uint32_t, so the cast below loses nothing.
        if (seed < 0 || seed > 0xFFFFFFFFLL) return "error usage: noise <seed> (0 = off)";
        sim_.setNoiseSeed(static_cast<uint32_t>(seed));
        return "ok";
    }
    if (cmd == "ftp") {
        in >> sub;
        if (sub != "stop") return "error usage: ftp stop";
        sim_.stopFtp();
        return "ok";
    }
    // The whole line goes on, verb included, and the answer is returned as it stands.
    if (cmd == "probe") return sim_.accessoryCommand(line);
    if (cmd == "scene" || cmd == "scanner") return sim_.accessoryCommand(line);
    // The plain reflectors beside the accessory and the beam's target.
    if (cmd == "smr" || cmd == "target") return sim_.accessoryCommand(line);
    if (cmd == "wireless") {
        in >> sub;
        std::vector<uint8_t> bytes;
        // "clear" skips the parsing and leaves bytes empty; a missing argument is refused because
        // ParseHex() turns down an empty string.
        if (sub != "clear" && !ParseHex(sub, bytes))
            return "error usage: wireless <hex bytes> | wireless clear";
        if (!sim_.setWirelessBuffer(bytes)) return "error the wireless buffer holds at most 1024 bytes";
        return "ok";
    }
    if (cmd == "state") return "ok " + FormatState(sim_.state());
    if (cmd == "log") {
        in >> sub;
        if (sub == "clear") {
            sim_.clearOperationLog();
            return "ok";
        }
        const auto log = sim_.operationLog();
        // The count tells the client how many entries follow: two give "ok 2" and then two lines.
        std::string reply = "ok " + std::to_string(log.size());
        for (const auto& l : log) reply += "\n" + l;
        return reply;
    }
    return "error unknown command";
}

}  // namespace sim
