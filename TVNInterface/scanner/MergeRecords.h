#pragma once
// The records of the merge pipeline: a probe sample of one trigger, a scanner frame of one
// trigger, and the two merged. They move by value through the pipeline's queues and batches.
#include <cstdint>

#include "scanner/ScannerRecords.h"

struct ProbePose {
    double translation[3] = {};
    double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major
    int32_t index = -1;
};

struct ProbeSample {
    float azimuth = 0.0f;    // degrees
    float elevation = 0.0f;  // degrees
    float yaw = 0.0f;        // the probe's yaw encoder, degrees
    ProbePose probePose;     // probe frame to tracker frame
    ProbePose scannerPose;   // scanner head to tracker frame, as the sampler composed it
    int32_t sampleIndex = -1;  // the trigger count the sample's scanner frame carries
};

struct ScannerFrame {
    ScanFrame2D frame;
    ScanLine3D line;  // scanner coordinates
    uint32_t triggerCounter = 0;
    uint8_t line1 = 0;
};

struct MergedFrame {
    float azimuth = 0.0f, elevation = 0.0f, yaw = 0.0f;
    ProbePose probePose, scannerPose;
    ScanFrame2D frame;
    ScanLine3D scannerLine;  // scanner coordinates
    ScanLine3D worldLine;    // tracker coordinates
    uint8_t line1 = 0;
    uint32_t sampleIndex = 0;
};

// What the pipeline takes from the probe parameters and the scanner calibration, copied once per
// turn of the merge thread.
struct MergeGeometry {
    double yawZero = 0.0;  // degrees
    double yawAxis[3] = {};  // probe coordinates
    double yawOffset[3] = {};  // probe coordinates, mm
    int32_t averagingWindow = 25;  // samples
    double scannerRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // scanner to probe, row-major
    double scannerTranslation[3] = {};
};
