#pragma once
// One time-stamped six-degree-of-freedom pose of the hand-held probe: the rotation maps probe
// coordinates into tracker coordinates (row-major 3 x 3), the translation is the probe position
// in the tracker frame.
#include <cstdint>

#include "win32/sync.h"

class measurement {
public:
    virtual ~measurement() = default;
    virtual bool getRotation(float out[9]) const = 0;
    virtual bool getRotation(double out[9]) const = 0;
    virtual bool setRotation(const double in[9]) = 0;
    virtual bool getTranslation(float out[3]) const = 0;
    virtual bool getTranslation(double out[3]) const = 0;
    virtual bool setTranslation(const double in[3]) = 0;
    virtual bool isValid() const = 0;
    virtual bool transformPoint(double p[3]) const = 0;
    virtual bool rotateInverse(double p[3]) const = 0;
};

class CKVMeasurement : public measurement {
public:
    CKVMeasurement();
    // A copy gets a lock of its own; assignment copies the pose and both stamps and leaves the
    // target's lock alone.
    CKVMeasurement(const CKVMeasurement& other);
    CKVMeasurement& operator=(const CKVMeasurement& other);
    ~CKVMeasurement() override = default;

    bool getRotation(float out[9]) const override;
    bool getRotation(double out[9]) const override;
    bool setRotation(const double in[9]) override;
    bool getTranslation(float out[3]) const override;
    bool getTranslation(double out[3]) const override;
    bool setTranslation(const double in[3]) override;
    bool isValid() const override;
    // p := rotation * p + translation
    bool transformPoint(double p[3]) const override;
    // p := transposed rotation * p
    bool rotateInverse(double p[3]) const override;

    bool getSampleIndex(int32_t& index) const;
    bool setSampleIndex(int32_t index);
    bool setTimeStamp(int32_t stamp);
    bool getTimeStamp(int32_t& stamp) const;

private:
    void copyPoseFrom(const CKVMeasurement& other);

    double rotation_[9];
    double translation_[3];
    int32_t sampleIndex_ = 0;
    int32_t timeStamp_ = 0;  // guarded by lock_: written by the data collection while others copy
    mutable win32::CriticalSection lock_;
};
