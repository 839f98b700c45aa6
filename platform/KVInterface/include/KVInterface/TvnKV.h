#pragma once
// CTvnKV: the probe maths object of one device. It knows the probe's kind, holds the probe's
// calibration (CKelvanePRM), the tip offset in use and the global-compensation parameters, and
// computes poses, tips and the offset calibration. The pose model is in ProbePose.h.
//
// System parameters (setSysParam, 20 doubles):
//   [0], [1] camera centre shift in px, taken off CamX, CamY before the pose model
//   [2]      level zero in arc seconds, taken off the level reading
//   [3], [4] roll and yaw encoder zeros in degrees, taken off EncRoll, EncYaw
//   [5..12]  the eight global-compensation parameters (RuledOptimization's), kept and logged,
//            not used by the model; 0 after ResetCalibParam
//   [13..19] kept and logged, not used by the model
// Non-finite parameters count as 0.
//
// Results: 0, or an error code of TVNSVII/TVNErrorCodes.h: 20 for a null or non-finite input
// or too few poses, 509 when the poses cannot determine a tip offset, 511 when the tips of an
// offset calibration miss their reference.
//
// Threads: the task thread, the sampler and the dialogs share one object. The kind switches
// and the scalar settings are atomic; the tip offsets, the system parameters and the angle
// range are guarded by one lock; the pose computations only read them.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KVInterface/KelvanePRM.h"
#include "KVInterface/KelvaneRecords.h"
#include "KVInterface/ProbePose.h"
#include "TVNSVII/TVNSVIITypes.h"

class ProbePrmReader;  // the scanning probes' calibration reader (parameter-file library)

// Probe poses as the offset calibration collects them: per pose the translation t and the
// three rows of R.
struct KVPoseSet {
    std::vector<TVNSVII::D_VECTOR3> translation, row1, row2, row3;
    size_t size() const { return translation.size(); }
    // The four lists have the same length.
    bool consistent() const;
    void append(const double* R, const double* t);
    void clear();
};

class CTvnKV {
public:
    static constexpr int kSystemParameterCount = 20;
    static constexpr int kFirstGlobalCompParameter = 5, kGlobalCompParameters = 8;
    static constexpr int kMinCalibrationPoses = 3;
    // Kept in the first pass as the reference point whose accelerations the task manager tracks.
    static constexpr double kReferencePoint[3] = {84.58, 0.0, 0.0};

    CTvnKV();
    virtual ~CTvnKV();
    CTvnKV(const CTvnKV&) = delete;
    CTvnKV& operator=(const CTvnKV&) = delete;

    // --- kind (at most one is set; setting one clears the others, clearing one leaves the rest)
    void SetKV3(bool on);
    void SetNexil(bool on);  // also selects the "%d-Nexil.prm" name of the calibration file
    void SetQL3(bool on);
    void SetNX2(bool on);
    bool IsKV3() const { return kind_.load() == Kind::KV3; }
    bool IsNexil() const { return kind_.load() == Kind::Nexil; }
    bool IsQL3() const { return kind_.load() == Kind::QL3; }
    bool IsNX2() const { return kind_.load() == Kind::NX2; }

    // --- pose computations
    // Third-generation probe, run twice per sample (first pass without, second with the
    // accelerations):
    //   sample (11 doubles, in/out): CamX, CamY, Level, EncRoll, EncYaw, X, Y, Z, X, Y, Z; on
    //     return [0..2] hold pitch, yaw, roll.
    //   t, R, tip (out): the pose and R * tip offset + t.
    //   latch (2): out in the first pass (pitch, yaw of the camera), in in the second, where
    //     they stand for the camera angles of the filtered sample.
    //   reference (3, first pass only, else null): in the point in the probe frame (the caller
    //     presets kReferencePoint), out that point placed with the pose.
    //   accX, accY, accZ: the accelerations (mm/s^2, tracker frame); 0 in the first pass.
    //   rollComp (2, second pass): the compensated level reading (arc s) and the acceleration
    //     along the probe's x axis. firstR, secondR (9 each, second pass): R of the uncompensated
    //     and of the compensated pose. Null where a pass does not use them.
    // 0, or 20 for a null required argument (outputs untouched).
    virtual int CalculateKV3Pose(double* sample, double* t, double* R, double* tip, double* latch,
                                 double* reference, double accX, double accY, double accZ,
                                 double* rollComp, double* firstR, double* secondR);
    // Other probes: raw (6) = X, Y, Z, CamX, CamY, Level (the roll encoder reads 0); correction is
    // the acceleration (mm/s^2) along the probe's x axis. Out t, R, angles (pitch, yaw, roll).
    virtual int CalculateProbePose(const double* raw, double correction, double* t, double* R, double* angles);
    // One sample of a probe other than QL3 and NX2, through the pose model: the camera
    // centroid, the level and, for a KV3, its two encoders (other probes read 0 there) give
    // the attitude; the reflector position is t; tip and axis as Cal_TipVector. 0.
    virtual int updateKVData(const KELVANE_RAWINFO& raw, KELVANE_INFO& result);
    // The inverses, for the simulator: the raw readings that give this pose (system parameters
    // applied the other way). sample: the 11 values of CalculateKV3Pose; encoders in degrees.
    void KVRawFromPose(const kvpose::Attitude& attitude, const double* t, double encYaw, double encRoll,
                       KELVANE_RAWINFO& raw) const;
    void KV3SampleFromPose(const kvpose::Attitude& attitude, const double* t, double encYaw, double encRoll,
                           double acceleration, double* sample) const;
    void ProbeRawFromPose(const kvpose::Attitude& attitude, const double* t, double correction, double* raw) const;

    // The stylus direction of a pose: R * tip offset, unit length; R's -y axis (the stylus
    // pointing away from the tracker) while the tip offset is zero. 20 for a null R.
    int Cal_TipVector(TVNSVII::D_VECTOR3& vector, const double* R) const;
    // m (16, row-major) := [R t; 0 0 0 1]. 20 for a null argument.
    static int GetTransformMatrix(const double* R, const double* t, double* m);

    // --- tip offset
    void GetProbeTipOffset(TVNSVII::D_VECTOR3& offset) const;
    void SetProbeTipOffset(TVNSVII::D_VECTOR3 offset);
    void setTipOffset(const float* three);  // as SetProbeTipOffset; null is ignored
    void setDefTipOffset(TVNSVII::D_VECTOR3 offset);
    void getDefTipOffset(TVNSVII::D_VECTOR3& offset) const;
    // The default stylus of slot `slot` (CKelvanePRM::getDefaultTip) becomes the tip in use:
    // 0, or 20 for a slot outside 0..3.
    int useDefaultTip(unsigned slot);
    void setHeadTipInUse(bool on) { headTipInUse_.store(on); }
    bool isHeadTipInUse() const { return headTipInUse_.load(); }

    // --- offset calibration (pivot): the probe turns about its tip held in a cone.
    // Solves min over p, c of sum |R_i p + t_i - c|^2 by least squares: p the tip offset (probe
    // frame), c the pivot (tracker frame), rms the root mean square of the residuals.
    int Cal_TipOffset(const KVPoseSet& poses, TVNSVII::D_VECTOR3& tipOffset, TVNSVII::D_VECTOR3& pivot,
                      double& rms) const;
    // Offset calibration of the older probes, from records of eight doubles (X, Y, Z of the
    // reflector, pitch, yaw, roll in rad as the sampler gave them, then two counters); the tip
    // held on `reference`. The system parameters are in those attitudes already: not applied
    // again (null allowed). fixedOffset false: the offset p = mean of R_i^T (reference - t_i) becomes the
    // tip offset in use. fixedOffset true: the offset in use is only checked. 0; 20 a null
    // argument, m < 3 or a non-finite value; 511 when a tip lies more than
    // kMaxCalibrationSpreadMm from the reference (nothing changed).
    static constexpr double kMaxCalibrationSpreadMm = 1.0;
    int Cal_TipOffset(const double* resampled, TVNSVII::D_VECTOR3 reference, int m, const double* systemParameters,
                      bool fixedOffset);
    // Whether the standard deviation (n - 1) of n values is at most `limit`; false for n < 2 or
    // a non-finite value.
    static bool CalStdDeviation(const double* values, int n, double limit);
    // n records of eight doubles resampled to m records, evenly spaced over the same span by
    // linear interpolation between neighbours (the first and the last kept). False for null,
    // n < 2 or m < 2.
    static bool ReSample(const double* in, double* out, int n, int m);
    // With the tip held on the known point (x, y, z): the tip offset that best places every
    // pose's tip there, p = mean of R_i^T (c - t_i). eight := {px, py, pz, rms, max, count, 0, 0}.
    int RuledOptimization(double x, double y, double z, const KVPoseSet& poses, double* eight) const;
    // The residuals of the tips (tracker frame) of each reference point's list from the point
    // (x, y, z): out[3 k .. 3 k + 2] := the mean of list k's tips less the point, 0 for an empty
    // list (out holds 3 x lists.size()). 20 when no list holds a tip or a value is not finite.
    static int CheckAccuracy(double x, double y, double z, const std::vector<std::vector<TVNSVII::D_VECTOR3>>& lists,
                             double* out);

    // --- attitude range: pitch max, pitch min, yaw max, yaw min, roll max, roll min (degrees),
    // the "Angle Range" of the calibration file (36, -36, 36, -36, 35, -35 until one is read).
    bool IsAttitudeInRange(TVNSVII::D_VECTOR3 attitude) const;  // pitch, yaw, roll; NaN is out
    void setAngleRange(const double* six);

    // --- calibration and global compensation
    CKelvanePRM* getProbePRM() { return prm_.get(); }
    const CKelvanePRM* getProbePRM() const { return prm_.get(); }
    void setSysParam(const double* twenty);
    void getSysParam(double* twenty) const;
    // Keeps and returns one line that names the parameter file and the parameters in use.
    std::wstring GlbLogInfo(const wchar_t* path);
    std::wstring lastGlbLog() const;
    // Clears the global-compensation parameters; the pose model's keep the probe's attitude.
    void ResetCalibParam();
    // The camera centre shift (system parameters 0, 1) as the kernel's KV shift takes it: x
    // rounded to whole px in the low 16 bits, y in the high 16 bits, each signed.
    void getKVShift(int& shift) const;
    void setADMOffset(float offset) { admOffset_.store(offset); }
    float getADMOffset() const { return admOffset_.load(); }

    // --- links
    void SetProbePrmObject(const ProbePrmReader* reader) { reader_.store(reader); }
    const ProbePrmReader* getProbePrmObject() const { return reader_.load(); }
    void setScannerInUse(bool on) { scannerInUse_.store(on); }
    bool isScannerInUse() const { return scannerInUse_.load(); }
    void setTaskManagerThreadID(uint32_t id) { taskThreadId_.store(id); }
    uint32_t getTaskManagerThreadID() const { return taskThreadId_.load(); }

private:
    enum class Kind : uint8_t { Other, KV3, Nexil, QL3, NX2 };
    void setKind(Kind kind, bool on);
    // The reading with the system parameters (those in use, or the 20 given) taken off.
    kvpose::RawProbeReading corrected(kvpose::RawProbeReading raw) const;
    static kvpose::RawProbeReading corrected(kvpose::RawProbeReading raw, const double* sys);
    TVNSVII::D_VECTOR3 tip() const;

    std::atomic<Kind> kind_{Kind::Other};
    std::unique_ptr<CKelvanePRM> prm_;
    mutable std::mutex lock_;
    TVNSVII::D_VECTOR3 tipOffset_{}, defaultTip_{};
    std::array<double, kSystemParameterCount> sysParams_{};
    std::array<double, 6> angleRange_{36.0, -36.0, 36.0, -36.0, 35.0, -35.0};
    std::wstring glbLog_;
    std::atomic<float> admOffset_{0.0f};
    std::atomic<bool> headTipInUse_{true}, scannerInUse_{false};
    std::atomic<uint32_t> taskThreadId_{0};
    std::atomic<const ProbePrmReader*> reader_{nullptr};
};
