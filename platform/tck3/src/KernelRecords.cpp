/*
 * Implements small records for encoder, photo sensor, tilt sensor and converter data. Setters
 * store raw counts, factors and set points, and the readings multiply raw counts by factors at the
 * time of the call, so a changed factor also affects counts stored earlier.
 */
#include "tck3/KernelRecords.h"

ENCODER::ENCODER(int32_t lines, int32_t subdivision) : lines_(lines), subdivision_(subdivision) {
    // Multiplied in 64 bits so that large line counts cannot overflow. The scale is degrees per
    // count: 1000 lines with subdivision 4 give 360 / 4000 = 0.09. A zero product leaves engScale_
    // at its initial value.
    const int64_t product = static_cast<int64_t>(lines) * subdivision;
    if (product != 0) engScale_ = static_cast<float>(360.0 / static_cast<double>(product));
}

int PHOTOSENSOR::Photoreading(float values[4]) {
    for (int i = 0; i < 4; ++i) values[i] = static_cast<float>(raw_[i]) * factor_[i];
    return 1;
}

int PHOTOSENSOR::SetPhotoreading(const TVNSVII::LVECTOR4* raw) {
    for (int i = 0; i < 4; ++i) raw_[i] = raw->v[i];
    return 1;
}

int PHOTOSENSOR::PhotoFactor(float factors[4]) {
    for (int i = 0; i < 4; ++i) factors[i] = factor_[i];
    return 1;
}

int PHOTOSENSOR::SetPhotoFactor(const float factors[4]) {
    for (int i = 0; i < 4; ++i) factor_[i] = factors[i];
    return 1;
}

int PHOTOSENSOR::PhotoSetpt(float setPoint[2]) {
    setPoint[0] = setPoint_[0];
    setPoint[1] = setPoint_[1];
    return 1;
}

int PHOTOSENSOR::ChgPhotoSetpt(const float setPoint[2]) {
    setPoint_[0] = setPoint[0];
    setPoint_[1] = setPoint[1];
    return 1;
}

int TILTSENSOR::Reading(float* x, float* y) {
    *x = static_cast<float>(rawX_) * factorX_;
    *y = static_cast<float>(rawY_) * factorY_;
    return 1;
}

int ADCHW::Setup(uint32_t base, TVNSVII::BUSTYPE bus, TVNSVII::MAPTYPE map, uint32_t count) {
    base_ = base;
    bus_ = bus;
    map_ = map;
    count_ = count;
    // Setting up again discards the old contents and leaves count zeros.
    buffer_.assign(count, 0);
    return 1;
}

SIXDTRACKER::SIXDTRACKER(float c0, float c1, float c2, float c3, float fifth)
    : calibration_{c0, c1, c2, c3}, fifth_(fifth) {}

int S_ENVIRON_SENSOR::Reading(float values[4]) {
    values[0] = 20.0f;
    values[1] = 760.0f;
    values[2] = 50.0f;
    values[3] = 20.0f;
    return 1;
}
