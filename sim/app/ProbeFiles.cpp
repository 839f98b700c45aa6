/*
 * Handles the two commands that write an accessory's parameter files and exit without starting a
 * simulator. IsProbeFilesCommand recognises them, and WriteProbeFiles then reads the arguments
 * itself, apart from the ordinary option parser. It validates first, creates the folder, and picks
 * the writers by accessory model.
 */
#include "ProbeFiles.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>

#include "PrmFileReader/NominalAccessoryFiles.h"
#include "ScannerCalibrationFiles.h"
#include "TVNSVII/TVNEnums.h"
#include "sim/accessories/ScannerHead.h"

namespace tracker_sim {

namespace {
constexpr const char* kOption = "--write-probe-files";
constexpr const char* kScannerOption = "--write-scanner-files";
}

bool IsProbeFilesCommand(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), kOption) != args.end() ||
           std::find(args.begin(), args.end(), kScannerOption) != args.end();
}

int WriteProbeFiles(const std::vector<std::string>& args, std::string* error) {
    // If both write options are present, the count of three names below fails, so they cannot be
    // combined.
    const bool scanner = std::find(args.begin(), args.end(), kScannerOption) != args.end();
    const char* const option = scanner ? kScannerOption : kOption;
    std::map<std::string, std::string> given;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) given[args[i]] = args[i + 1];
    const auto fail = [error](int code, const std::string& why) {
        if (error) *error = why;
        return code;
    };
    // Checking that the three names are present also matters for the lookups below, where the
    // map's operator[] would add an empty entry for an absent one.
    if (args.size() % 2 != 0 || given.size() != 3 || !given.count("--accessory") || !given.count("--accessory-id") ||
        !given.count(option))
        return fail(2, std::string(option) + " takes --accessory MODEL and --accessory-id N, nothing else");
    int model = 0, id = 0;
    const auto number = [](const std::string& text, int& out) {
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        // A signed parse accepts "-5", hence the test for a positive value; a number too large for
        // int comes back as an error in ec.
        return ec == std::errc() && end == text.data() + text.size() && out > 0;
    };
    if (!number(given["--accessory"], model) || !number(given["--accessory-id"], id))
        return fail(2, "bad --accessory or --accessory-id");
    const std::filesystem::path folder = given[option];
    std::error_code made;
    // Passing an error code keeps this from throwing. Its value is not consulted: the outcome
    // rests on what the writers report.
    std::filesystem::create_directories(folder, made);
    if (scanner) {
        if (model != TVNSVII::TVN_PROBE_QL3 && model != TVNSVII::TVN_QUARL)
            return fail(2, "only a QL3 probe (390) or the line scanner on a KV3 (350) carries the simulated scanner");
        return sim::accessories::scanner::WriteScannerFiles(folder, id, error) ? 0 : 1;
    }
    bool ok = true;
    // The prmfile writers answer 0 for success, the others true, hence the differing tests. In the
    // chained cases && stops at the first failure, and files already written remain.
    switch (model) {
    case TVNSVII::TVN_PROBE: case TVNSVII::TVN_PROBE_KV3:
        ok = prmfile::WriteNominalProbeFile(folder, id, false) == 0;
        break;
    case TVNSVII::TVN_NEXIL: case TVNSVII::TVN_PROBE_NX2:
        ok = prmfile::WriteNominalProbeFile(folder, id, true) == 0;
        break;
    case TVNSVII::TVN_PROBE_QL3:
        ok = sim::accessories::scanner::WriteProbeFile(folder, id, nullptr) && scannersim::WriteAffineMaps(folder, id) &&
             scannersim::WriteCameraFile(folder, id);
        break;
    case TVNSVII::TVN_QUARL:
        // The tracker sees a KV3 here, so its probe file is written along with the scanner head's
        // files.
        ok = prmfile::WriteNominalProbeFile(folder, id, false) == 0 &&
             sim::accessories::scanner::WriteScannerFiles(folder, id, nullptr);
        break;
    case TVNSVII::TVN_PNT:
        ok = prmfile::WriteNominalSensorFile(folder, id) == 0;
        break;
    default:
        return fail(2, "no parameter files for accessory " + std::to_string(model));
    }
    return ok ? 0 : fail(1, "cannot write the files into " + folder.string());
}

}  // namespace tracker_sim
