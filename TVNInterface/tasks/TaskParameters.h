#pragma once
// Parameter records that SetTask takes for some codes and keeps for the task procedures, beside
// the exported target records (TVNSVIITypes.h).
#include <cstddef>
#include <cstdint>

namespace TVNSVII {

// The relative move the jog procedure runs, built from a TARGET_JOG (4, 26) or a jog-then-search
// record (35).
struct JogRecord {
    uint8_t reserved0 = 0;
    uint8_t waitForArrival = 0;          // 1
    uint8_t reserved2[2] = {};
    float trackerAzimuthStep = 0.0f;     // 4
    float trackerElevationStep = 0.0f;   // 8
    float sensorAzimuthStep = 0.0f;      // 12
    float sensorElevationStep = 0.0f;    // 16
};
static_assert(sizeof(JogRecord) == 20);
static_assert(offsetof(JogRecord, waitForArrival) == 1 && offsetof(JogRecord, trackerAzimuthStep) == 4 &&
              offsetof(JogRecord, sensorAzimuthStep) == 12 && offsetof(JogRecord, sensorElevationStep) == 16);

// Posted with 35: a jog, then a target search from where it ends.
struct JogThenSearchRecord {
    uint8_t reserved0 = 0;
    uint8_t waitForArrival = 0;   // 1
    uint8_t reserved2[2] = {};
    float azimuthStep = 0.0f;     // 4
    float elevationStep = 0.0f;   // 8
    float searchDistance = 0.0f;  // 12: the search's first value
    uint8_t searchAfterJog = 0;   // 16
    uint8_t reserved17[3] = {};
};
static_assert(sizeof(JogThenSearchRecord) == 20);
static_assert(offsetof(JogThenSearchRecord, searchDistance) == 12 &&
              offsetof(JogThenSearchRecord, searchAfterJog) == 16);

// Posted with 7 (spiral search: the first two values) and 9 (target search: all four).
struct SearchRequest {
    float distance = 0.0f;     // 0
    float maxDistance = 0.0f;  // 4
    float timeLimit = 0.0f;    // 8: seconds (9 only)
    float fourth = 0.0f;       // 12
};
static_assert(sizeof(SearchRequest) == 16);

// Posted with 12.
struct NestReadingRequest {
    int32_t count = 0;  // samples, 10..1500
    int32_t kind = 0;   // 1..5
};
static_assert(sizeof(NestReadingRequest) == 8);

// The search parameters as the search procedure reads them.
struct SearchParameters {
    float distance = 0.0f;
    float maxDistance = 0.0f;
    int32_t timeLimitSeconds = 40;
    float fourth = 0.0f;
};

}  // namespace TVNSVII
