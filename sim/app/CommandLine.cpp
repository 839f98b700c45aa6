/*
 * Turns the argument list into controller options, or into one message saying why it cannot.
 * ParseCommandLine reads the arguments as name and value pairs, checks each value by itself, and
 * remembers the names it has seen. Rules that tie options together run after the loop, so the
 * order on the command line does not matter. Last comes the sample rate, whose default depends on
 * the accessory chosen.
 */
#include "CommandLine.h"

#include <arpa/inet.h>
#include <charconv>
#include <cmath>
#include <sstream>
#include <limits>
#include <set>

#include "sim/accessories/AccessoryFactory.h"

namespace tracker_sim {

// The ranges quoted here are enforced in ParseCommandLine, and the accessory file commands are
// handled by WriteProbeFiles, so a change there needs a matching change in this text.
const char* const kUsage =
    "usage: tracker-sim --address A.B.C.D --folder DIR [--ftp-port N] [--ftp-password P]\n"
    "                   [--rate HZ] [--serial N] [--device-type N] [--seed N]\n"
    "                   [--accessory MODEL --accessory-id N [--probe-prm FILE]\n"
    "                   [--probe-attitude P,Y,R] [--scan-rate HZ]]\n"
    "                   [--level TILT,AZIMUTH,OFFSET] [--adm-offset MM]\n"
    "                   [--two-face SQ,T,Z,TBEAM,ZBEAM,TV]\n"
    "  --address       IPv4 address to serve on (e.g. 127.0.0.1)\n"
    "  --folder        the controller's folder; its files are written on start\n"
    "  --ftp-port      FTP port (default 21; 0 picks a free one)\n"
    "  --ftp-password  password of the FTP account \"root\" (default: the controller's)\n"
    "  --rate          samples per second, 1..50000 (default 1000; 100 with a QL3 or NX2\n"
    "                  probe, whose frames come at 100 a second)\n"
    "  --serial        tracker serial number, 1..99999 (default 12345)\n"
    "  --device-type   device type answered to the UDP query (default 1)\n"
    "  --seed          seed of the Gaussian measurement noise (sigma 0.0003 deg on the angles,\n"
    "                  0.005 mm on the distances); 0 = no noise (default 1)\n"
    "  --accessory     accessory in the tracker's hand: 320 (none, the default), 330, 331,\n"
    "                  340, 360, 390 or 400; 350: the line scanner on a KV3 (the tracker sees\n"
    "                  the KV3, 331; its files include the scanner head's)\n"
    "  --accessory-id  its id (serial number), 1..2147483647; required with an accessory\n"
    "  --probe-prm     the accessory's calibration file, copied into the folder under its\n"
    "                  name (default: the nominal file)\n"
    "  --probe-attitude  the probe's pitch, yaw, roll in degrees (R = Rx(P) Ry(R) Rz(Y),\n"
    "                  probe to tracker; default: facing the beam)\n"
    "  --scan-rate     a QL3 probe's line triggers a second while it scans, 1..1000 (default\n"
    "                  100; one a sample at most shows in the frames)\n"
    "  --level         the level sensor: the tracker leans by TILT arcseconds towards AZIMUTH\n"
    "                  degrees; the level reads TILT * cos(head azimuth - AZIMUTH) + OFFSET\n"
    "                  arcseconds (default 0,0,0)\n"
    "  --adm-offset    what the ADM reads beyond the beam length, mm, within +-1000 (default 0)\n"
    "  --two-face      the back-face readings' errors: squareness (deg), T-axis and Z-axis offsets\n"
    "                  (mm), T-axis and Z-axis beam deviations (deg), T-V distance (mm) (default\n"
    "                  all 0)\n"
    "  --help          prints this and exits\n"
    "Runs until SIGINT or SIGTERM.\n"
    "       tracker-sim --accessory MODEL --accessory-id N --write-probe-files DIR\n"
    "  writes that accessory's nominal parameter files into DIR and exits (a QL3 probe, 390:\n"
    "  also its scanner maps and an identity camera file; 350: the KV3's file and the scanner\n"
    "  head's files)\n"
    "       tracker-sim --accessory 390|350 --accessory-id N --write-scanner-files DIR\n"
    "  writes the simulated scanner head's files into DIR and exits: its calibration maps,\n"
    "  camera file and scanner-to-probe transform \"N-Quarl.txt\"\n";

namespace {

// Accepts plain decimal digits filling the whole text: an empty string, a sign, a space or a
// trailing character is refused. Reading into 64 bits first lets the range check see the real
// number, so port 70000 is refused instead of wrapping to 4464. T has to be unsigned, since a
// negative min would become huge in the comparison. out is unchanged on failure.
template <typename T> bool ParseNumber(const std::string& text, T min, T max, T& out) {
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return false;
    out = static_cast<T>(v);
    return true;
}

}  // namespace

// Fields of o may be assigned before their value is known to be good; that does no harm because a
// failed check returns nullopt and drops o.
std::optional<sim::SimulatedController::Options> ParseCommandLine(const std::vector<std::string>& args,
                                                                  std::string* error, std::string* note) {
    sim::SimulatedController::Options o;
    // Catches repeats, and later tells an option that was given from one left at its default.
    std::set<std::string> seen;
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    for (size_t i = 0; i < args.size(); i += 2) {
        const std::string& name = args[i];
        // Checked before the name is looked at, so a lone unknown option is reported as missing
        // its value.
        if (i + 1 >= args.size()) return fail("missing value for " + name);
        const std::string& value = args[i + 1];
        if (!seen.insert(name).second) return fail("repeated option " + name);
        bool ok = true;
        if (name == "--address") {
            in_addr parsed{};
            // inet_pton accepts only the four-part dotted form, so host names are refused. The
            // parsed address serves as a check; the text is what is kept.
            ok = ::inet_pton(AF_INET, value.c_str(), &parsed) == 1;
            o.address = value;
        } else if (name == "--folder") {
            ok = !value.empty();
            o.folder = value;
        } else if (name == "--ftp-port") {
            ok = ParseNumber<uint16_t>(value, 0, 65535, o.ftpPort);
        } else if (name == "--ftp-password") {
            // FTP commands end at a line break, so a password containing one could never be sent
            // by a client.
            ok = value.find_first_of("\r\n") == std::string::npos;
            o.ftpPassword = value;
        } else if (name == "--rate") {
            ok = ParseNumber<uint32_t>(value, 1, 50000, o.rateHz);
        } else if (name == "--serial") {
            ok = ParseNumber<uint32_t>(value, 1, 99999, o.serial);
        } else if (name == "--seed") {
            uint32_t seed = 0;
            ok = ParseNumber<uint32_t>(value, 0, std::numeric_limits<uint32_t>::max(), seed);
            o.noiseSeed = seed;
        } else if (name == "--level") {
            sim::LevelModel level;
            char comma1 = 0, comma2 = 0;
            std::istringstream in(value);
            // Reads number, comma, number, comma, number, then requires the end of the text, so
            // "10,45,2" passes while "10,45" and "10,45,2x" fail. Stream extraction skips blanks,
            // which makes "10, 45, 2" valid too, but a trailing blank is refused.
            ok = static_cast<bool>(in >> level.tiltArcsec >> comma1 >> level.tiltAzimuthDeg >> comma2 >>
                                   level.zeroOffsetArcsec) &&
                 comma1 == ',' && comma2 == ',' && in.peek() == std::char_traits<char>::eof() &&
                 std::isfinite(level.tiltArcsec) && std::isfinite(level.tiltAzimuthDeg) &&
                 std::isfinite(level.zeroOffsetArcsec);
            o.level = level;
        } else if (name == "--adm-offset") {
            std::istringstream in(value);
            // Both limits are included: 1000 and -1000 pass, 1000.5 does not.
            ok = static_cast<bool>(in >> o.admOffsetMm) && in.peek() == std::char_traits<char>::eof() &&
                 std::isfinite(o.admOffsetMm) && std::fabs(o.admOffsetMm) <= 1000.0;
        } else if (name == "--two-face") {
            double e[6];
            std::istringstream in(value);
            ok = true;
            for (int k = 0; k < 6 && ok; ++k) {
                char comma = ',';
                // A comma is expected before every number but the first, and the loop stops at the
                // first fault: "1,2" fails at k = 2, where no comma is left.
                ok = (k == 0 || (in >> comma && comma == ',')) && static_cast<bool>(in >> e[k]) && std::isfinite(e[k]);
            }
            ok = ok && in.peek() == std::char_traits<char>::eof();
            // e has no initial values, so it may be copied only after all six numbers were read.
            // Their order is that of the usage text.
            if (ok) o.twoFace = {e[0], e[1], e[2], e[3], e[4], e[5]};
        } else if (name == "--device-type") {
            ok = ParseNumber<uint32_t>(value, 0, std::numeric_limits<uint32_t>::max(), o.deviceType);
        } else if (name == "--accessory") {
            // 320 is accepted explicitly as "none" and then treated by the later checks as if the
            // option had been left out.
            ok = ParseNumber<uint32_t>(value, 0, std::numeric_limits<uint32_t>::max(), o.accessoryModel) &&
                 (o.accessoryModel == TVNSVII::TVN_NO_ACCESSORY ||
                  sim::accessories::IsSimulatedAccessory(o.accessoryModel));
        } else if (name == "--probe-prm") {
            ok = !value.empty();
            o.probePrm = value;
        } else if (name == "--probe-attitude") {
            std::array<double, 3> a{};
            char comma1 = 0, comma2 = 0;
            std::istringstream in(value);
            // The same strict form as for --level: three finite numbers, two commas and nothing
            // after them.
            ok = static_cast<bool>(in >> a[0] >> comma1 >> a[1] >> comma2 >> a[2]) && comma1 == ',' && comma2 == ',' &&
                 in.peek() == std::char_traits<char>::eof() && std::isfinite(a[0]) && std::isfinite(a[1]) &&
                 std::isfinite(a[2]);
            o.probeAttitude = a;
        } else if (name == "--scan-rate") {
            ok = ParseNumber<uint32_t>(value, 1, 1000, o.scanRateHz);
        } else if (name == "--accessory-id") {
            uint32_t id = 0;
            // The upper limit is that of int32_t, so the cast below keeps the value; 2147483648 is
            // refused instead of turning negative.
            ok = ParseNumber<uint32_t>(value, 1, std::numeric_limits<int32_t>::max(), id);
            o.accessoryId = static_cast<int32_t>(id);
        } else {
            return fail("unknown option " + name);
        }
        // The rejected value is quoted to help the user, except for the password, because main
        // prints this message to the terminal.
        if (!ok) return fail("bad value for " + name + (name == "--ftp-password" ? "" : ": " + value));
    }
    if (!seen.count("--address")) return fail("--address is required");
    if (!seen.count("--folder")) return fail("--folder is required");
    if (o.accessoryModel != TVNSVII::TVN_NO_ACCESSORY && !seen.count("--accessory-id")) return fail("--accessory-id is required with --accessory");
    // These two options describe a probe, so they are refused without one instead of being
    // silently ignored.
    if ((seen.count("--probe-prm") || seen.count("--probe-attitude")) && o.accessoryModel == TVNSVII::TVN_NO_ACCESSORY)
        return fail("--probe-prm and --probe-attitude need --accessory");
    // The line scanner on a KV3, 350, is refused here as well; only the QL3 probe takes a trigger
    // rate.
    if (seen.count("--scan-rate") && o.accessoryModel != TVNSVII::TVN_PROBE_QL3) return fail("--scan-rate needs --accessory 390");
    // The scanning probes' attitude engine steps at their frame rate of 100 Hz.
    const uint32_t probeRate = sim::accessories::DefaultRateHz(o.accessoryModel);
    // A given rate wins even if the probe's own differs. With a 100 Hz probe and --rate 500 the
    // options keep 500 and the note mentions both figures; without --rate they get 100.
    if (!seen.count("--rate"))
        o.rateHz = probeRate;
    // At the usual rate of 1000 note is left untouched, so the caller should pass in an empty
    // string.
    if (note && probeRate != 1000)
        *note = seen.count("--rate") ? "the given --rate " + std::to_string(o.rateHz) + " holds; this probe's frames come at " +
                                           std::to_string(probeRate) + " a second on a controller"
                                     : "a scanning probe: " + std::to_string(probeRate) + " samples/s";
    return o;
}

}  // namespace tracker_sim
