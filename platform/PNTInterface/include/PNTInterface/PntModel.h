#pragma once
// CPntModel: the base of the tracking sensor's dynamic models. The base does nothing: every
// operation is a no-op and CalTranxMatrix succeeds. The virtual members keep the order of the
// model's slots:
//   0 destructor            4 SetCounter               8 UpdateQVCParameters
//   1 GetLevelValues        5 SetLevelLimits           9 SetTimeInterval
//   2 CalTranxMatrix        6 UpdateLevel1Parameters   10 UpdateSFactors
//   3 GetQVCMatrix          7 UpdateLevel2Parameters   11 SetDynamicParameters
// The two-argument members take a value array and its count.
#include <cstdint>

class CPntModel {
public:
    CPntModel() = default;
    CPntModel(const CPntModel&) = default;
    CPntModel& operator=(const CPntModel&) = default;
    virtual ~CPntModel();

    virtual void GetLevelValues(double* values, int count);
    // The transformation matrix (16 doubles, row-major) for the six pose values.
    virtual bool CalTranxMatrix(const double* pose, double* matrix);
    virtual void GetQVCMatrix(double* values, int count);
    virtual void SetCounter(const double* values, int count);
    virtual void SetLevelLimits(const double* values, int count);
    virtual void UpdateLevel1Parameters(const double* values, int count);
    virtual void UpdateLevel2Parameters(const double* values, int count);
    virtual void UpdateQVCParameters(const double* values, int count);
    virtual void SetTimeInterval(double seconds);
    virtual void UpdateSFactors(const double* values, int count);
    virtual void SetDynamicParameters(const double* values);

    // The mounting mode: a negative `mode` reads it, any other stores it. The mode held.
    int set_iMMode(int mode);

private:
    int32_t mode_ = 0;
};
