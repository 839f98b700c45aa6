/*
 * Gives the in-field calibration its file names and stage rules, writes its two kinds of text file
 * and reads back how many scans a log holds. The rules are plain functions of mode and stage
 * number, without stored state, so the index into the name array must agree with the tests for
 * used, reference and required stages. The writers start each file anew and report failure by
 * returning false. The section counter gives the numbers that a caller compares with the required
 * ones before the files are processed.
 */
#include "dialogs/InfieldStageFiles.h"

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>

namespace TVNSVII {

namespace {

// Two integer columns and 33 decimal ones. The number must match the names in the header below,
// since the row is written from an array sized by it.
constexpr int kReferenceColumns = 35;
constexpr const char* kReferenceHeader =
    "Time_Stamp\tOp_Mode\tElevation(Deg)\tAzimuth(Deg)\tLaser_Dis(mm)\tPhoto_YInt\tPhoto_XDif\tPhoto_YInt\t"
    "Photo_YDif\tTiltX\tTiltY\tD_Err\tP_Err\tX-axis(mm)\tY-axis(mm)\tZ-axis(mm)\tAir_Temp\tAir_Pressure\t"
    "Material_Temp1\tMaterial_Temp2\tMaterial_Temp3\tADM_Distance\tADM_Intensity\tADM_Temp1\tADM_Temp2\t"
    "Tube_Intensity\tTube_Temp\tKV3_Pitch\tKV3_Yaw\tKV3_Roll\tKV3_EncRoll\tKV3_EncYaw\tKV3_TipX\tKV3_TipY\tKV3_TipZ";
constexpr const char* kLevelLogHeader =
    "Level1\tLevel2\tLevel3\tLevel4\tLevel5\tLevel6\t2d pitch\t2d yaw\tTip offset x\tTip offset y\tTip offset z";
// The analysis programs read Windows line ends.
constexpr const char* kLineEnd = "\r\n";

}  // namespace

// The position in the list is the stage number, so unused stages need a placeholder name to keep
// the later ones in place. NX2 holds two runs of reference, exercise and reference: stages 0, 1, 2
// and, for the horizontal part, 3, 4, 7.
std::array<std::string, kInfieldStages + 1> InfieldFileNames(InfieldMode mode) {
    switch (mode) {
        case InfieldMode::KV3:
            return {"RefPt_Bef.txt",        "YawExer_V50.log",      "PitchExer_V50.log",
                    "PitchExer_H100FS.log", "PitchExer_H100BS.log", "4QExer_V50.log",
                    "4QExer_H100.log",      "RefPt_Aft.txt",        "None.log"};
        case InfieldMode::Nexil:
            return {"RefPtBef.txt", "PrbExer.log", "Ignore1.log",  "Ignore2.log", "Ignore3.log",
                    "Ignore4.log",  "Ignore5.log", "RefPtAft.txt", "None.log"};
        case InfieldMode::NX2:
            break;
    }
    return {"RefPtBef.txt",
            "PrbExer.log",
            "RefPtAft.txt",
            "RefPtBefHorizontal.txt",
            "PrbExerHorizontal.log",
            "Ignore4.log",
            "Ignore5.log",
            "RefPtAftHorizontal.txt",
            "None.log"};
}

bool InfieldStageUsed(InfieldMode mode, int stage) {
    if (stage < 0 || stage >= kInfieldStages) return false;
    if (mode == InfieldMode::Nexil) return stage == 0 || stage == 1 || stage == 7;
    if (mode == InfieldMode::NX2) return stage != 5 && stage != 6;
    return true;
}

bool InfieldReferenceStage(InfieldMode mode, int stage) {
    if (stage == 0 || stage == 7) return true;
    return mode == InfieldMode::NX2 && (stage == 2 || stage == 3);
}

int InfieldRequiredSections(InfieldMode mode, int stage) {
    if (mode == InfieldMode::Nexil) return stage == 1 ? 9 : 0;
    if (mode == InfieldMode::KV3) {
        if (stage >= 1 && stage <= 4) return 5;
        if (stage == 5 || stage == 6) return 8;
    }
    return 0;
}

bool WriteReferenceFile(const std::filesystem::path& file, const ReferenceSample& s) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return false;
    // The two integers are columns 1 and 2, so values[k] is column k + 3: values[11] lands in
    // column 14. Entries that are not set stay zero and are written as 0.00000, which keeps the
    // columns in step.
    double values[kReferenceColumns - 2] = {};
    values[0] = s.elevation;
    values[1] = s.azimuth;
    values[2] = s.admDistance;
    values[11] = s.x;  // columns 14..16
    values[12] = s.y;
    values[13] = s.z;
    values[19] = s.admDistance;  // column 22
    std::fprintf(out, "%s%s%d\t%d", kReferenceHeader, kLineEnd, s.timeStamp, s.operationMode);
    for (const double v : values) std::fprintf(out, "\t%.5f", v);
    std::fputs(kLineEnd, out);
    // Buffered text may reach the disk only on closing, so a full disk can show up here first.
    return std::fclose(out) == 0;
}

bool WriteLevelLogFile(const std::filesystem::path& file, const std::vector<TriggeredRecord>& records) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    // Keeps the decimal point and leaves out digit grouping, whatever the program's global locale
    // is.
    out.imbue(std::locale::classic());
    out << kLevelLogHeader << kLineEnd;
    for (const TriggeredRecord& r : records) {
        for (const float v : r.level) out << v << '\t';
        out << r.angles2d[0] << '\t' << r.angles2d[1] << '\t';
        for (const float v : r.tipOffset) out << v << '\t';
        out << kLineEnd;
    }
    // Closing before the test flushes the buffer, so a late write error is included in the result.
    out.close();
    return !out.fail();
}

bool CountScanSections(const std::filesystem::path& file, int& starts, int& stops) {
    starts = stops = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        // Lines are counted, not occurrences: two start markers in one line add 1. The marker may
        // stand anywhere in the line, so a carriage return left at its end does no harm.
        if (line.find(kScanStartMarker) != std::string::npos) ++starts;
        if (line.find(kScanStopMarker) != std::string::npos) ++stops;
    }
    return true;
}

std::string DatedFolderName(const std::tm& localTime) {
    std::ostringstream name;
    name.imbue(std::locale::classic());
    name << "IFC" << std::put_time(&localTime, "_%d%B%Y_%H%M%S");
    return name.str();
}

}  // namespace TVNSVII
