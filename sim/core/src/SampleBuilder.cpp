/*
 * Assembles one pushed sample: a header, the raw frame and, in diagnosis mode, a diagnosis record.
 * The truth is copied from the physics, offset by the noise and passed to the configured filler or
 * the nominal one; status, counters and accessory data are then written over the result. The
 * physics itself is not changed, and the encoder angles are returned so the caller can hand them
 * back to the servo.
 */
#include "SampleBuilder.h"

#include <cstring>

#include "sim/Accessory.h"
#include "sim/RawReadings.h"
#include "TVNSVII/TckRtData.h"

namespace sim {
namespace {

void FillRawReadings(const TrackerTruth& truth, const SimConfig& config, TCKRTDATA& frame) {
    if (config.rawReadings)
        config.rawReadings(truth, reinterpret_cast<uint8_t*>(&frame));
    else
        FillNominalRawReadings(truth, frame);
}

}  // namespace

EncoderReading ReadEncoders(const TrackerPhysics& physics, const SimConfig& config) {
    TCKRTDATA frame;
    FillRawReadings(physics.truth(), config, frame);
    return {frame.rawElevation, frame.rawAzimuth};
}

EncoderReading BuildSamplePayload(uint32_t index, const TrackerPhysics& physics, const SimConfig& config,
                                  Accessory* accessory, std::vector<uint8_t>& payload, const SampleNoise& noise) {
    TrackerTruth truth = physics.truth();
    truth.index = index;
    // Added before the lock is looked at, so the level reading varies with the beam broken too.
    truth.levelXDeg += LevelReading(config.level, truth.azimuthDeg) + noise.levelArcsec;  // arcseconds
    const bool noisy = truth.locked && noise.any();
    EncoderReading clean;
    if (noisy) {
        // Read from the unmodified physics, so the servo does not chase the noise.
        clean = ReadEncoders(physics, config);
        truth.azimuthDeg += noise.azimuthDeg;
        truth.elevationDeg += noise.elevationDeg;
        truth.distanceMm += noise.distanceMm;
        truth.interferometerMm += noise.distanceMm;
        // The ADM shares the beam's error and adds its own: 0.010 mm and 0.002 mm make 0.012 mm.
        truth.admDistanceMm += noise.distanceMm + noise.admMm;
    }

    TCKRTDATA frame;
    frame.timeStamp = truth.timeMs;
    frame.heldTimeStamp = truth.timeMs;
    frame.operationMode = static_cast<uint32_t>(truth.mode);
    FillRawReadings(truth, config, frame);
    // The tracker, not the model, knows whether the beam returns and the head is ready.
    if (!truth.locked) frame.trackerStatus &= ~kStatusPathClear;
    if (!truth.powered || truth.mode == OpMode::Idle || truth.mode == OpMode::IndexSearch)
        frame.trackerStatus &= ~kStatusHeadReady;
    // Counters and rate are written after the filler has run, so they replace whatever it left
    // there. The accessory comes last and can still change the frame.
    frame.trackerTriggerCounter = physics.trackerTriggers();
    frame.probeTriggerCounter = physics.probeTriggers();
    frame.admFrequency = config.rateHz;
    if (accessory) accessory->fillSample(truth, reinterpret_cast<uint8_t*>(&frame));

    tck3::SampleHeader h{};
    h.index = index;
    h.battery = config.battery;
    h.signal = config.signal;
    if (accessory) accessory->fillHeader(h.battery, h.signal);
    if (physics.servoPowerOff()) h.flags |= tck3::kSampleServoPowerOff;
    if (physics.diagnostic()) h.flags |= tck3::kSampleHasDiag;

    const auto* hp = reinterpret_cast<const uint8_t*>(&h);
    const auto* fp = reinterpret_cast<const uint8_t*>(&frame);
    // Appends without clearing, so bytes already in the payload stay in front.
    payload.insert(payload.end(), hp, hp + sizeof h);
    payload.insert(payload.end(), fp, fp + sizeof frame);
    if (physics.diagnostic()) {
        uint8_t diag[tck3::kDiagRecordSize] = {};
        // The rest of the record stays zero. The copy has to wait until the frame is complete.
        std::memcpy(diag + 80, fp, sizeof frame);  // the diagnosis record carries the frame at 80
        payload.insert(payload.end(), diag, diag + sizeof diag);
    }
    if (noisy) return clean;
    return {frame.rawElevation, frame.rawAzimuth};
}

}  // namespace sim
