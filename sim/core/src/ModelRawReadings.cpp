/*
 * Builds the function that turns the simulated tracker's truth into raw sensor readings through
 * the model of a prm file. The file is loaded once, when the filler is made, and stays loaded as
 * long as a copy of the filler exists. A call copies the truth into a head state, synthesizes the
 * frame from it and then corrects the ADM fields. ModelFamilyFor derives the family that selects
 * the model variant.
 */
#include "sim/ModelRawReadings.h"

#include <memory>

#include "TVNTracker/PrmManager.h"
#include "TVNTracker/RawSynthesis.h"
#include "TVNSVII/TckRtData.h"

namespace sim {

TVNSVII::TRACKER_FAMILY ModelFamilyFor(int32_t d, uint32_t serial) {
    using TVNSVII::TRACKER_FAMILY_SV, TVNSVII::TRACKER_FAMILY_V7;
    // For 0 and 1 the serial decides, with both ends of the range included: 1999 gives SV, 2000
    // gives V7.
    if (d == 0 || d == 1) return serial >= 1000 && serial <= 1999 ? TRACKER_FAMILY_SV : TRACKER_FAMILY_V7;
    if ((d >= 10 && d <= 49) || d == 111) return TRACKER_FAMILY_V7;
    return TRACKER_FAMILY_SV;  // 60..110 and the unknown types
}

RawReadingFiller ModelRawReadings(const std::filesystem::path& prmFile, int32_t family, std::string* error) {
    auto prm = std::make_shared<CPrmManager>();
    const int32_t rc = prm->OpenFile(prmFile);
    // On failure the returned filler is empty, so it has to be tested before it is called.
    if (rc != 0) {
        if (error) *error = "cannot read " + prmFile.string() + " (error " + std::to_string(rc) + ")";
        return {};
    }
    const auto modelFamily = family == TVNSVII::TRACKER_FAMILY_SV ? TVNSVII::TRACKER_FAMILY_SV : TVNSVII::TRACKER_FAMILY_V7;
    float user[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    prm->getAdmUserParam(user);
    // The scale is a divisor below, so a zero falls back to 1.
    const double admScale = user[1] != 0.0f ? user[1] : 1.0;
    return [prm, modelFamily, admScale](const TrackerTruth& t, uint8_t* frame) {
        tvntracker::TrueHeadState s;
        s.azimuthDeg = t.azimuthDeg;
        s.elevationDeg = t.elevationDeg;
        // The model measures with the interferometer's length: the ADM reads the difference less.
        const bool measured = t.locked && t.interferometerMm > 0.0;
        s.distanceMm = measured ? t.interferometerMm : 1000.0;  // the model needs a length
        s.levelDeg = t.levelXDeg;
        s.psdX = t.psdX;
        s.psdY = t.psdY;
        s.laserIntensity = t.locked ? 2.4 : 0.0;
        s.admIntensity = t.locked ? 0.8 : 0.0;
        s.admTemperatureC = t.airTemperature;
        s.tracking = t.mode == OpMode::Track;
        s.family = modelFamily;
        tvntracker::SynthesizeRawReadings(*prm, s, *reinterpret_cast<TCKRTDATA*>(frame));
        auto& f = *reinterpret_cast<TCKRTDATA*>(frame);
        const double difference = measured ? t.interferometerMm - t.admDistanceMm : 0.0;
        // Subtracts from what the synthesis has just written, so it must come after that call.
        // With 5000 mm by interferometer, 4999 mm by ADM and a scale of 2, the raw value drops by
        // 0.5.
        f.admRaw[3] = static_cast<float>(f.admRaw[3] - difference / admScale);
        f.value64 = static_cast<float>(difference);
        f.value60 = static_cast<float>(t.radialVelocityMmPerS);
    };
}

}  // namespace sim
