#pragma once
// CKelvanePRM: the calibration data of a hand-held probe other than the scanning kinds, read
// from and written to its JSON calibration file in the parameter folder: "%d-Nexil.prm" for a
// Nexil, "%d-Kelvane.prm" for the others (%d: the accessory id).
//
// The file is a JSON object in the probe parameter file's format; this class reads:
//   "System Info"          integer, required: must equal the accessory id
//   "Angle Range"          up to 6 numbers: pitch max, min, yaw max, min, roll max, min (degrees)
//   "OEM Kelvane-Offset"   array of stylus objects: "length", "offset" {"x", "y", "z"} (mm),
//                          "position" (0..3), "unique id", "id" (name, at most 15 characters)
// and its own keys, each optional (0 when missing):
//   "System Parameters"    up to 20 numbers: the global compensation parameters (CTvnKV.h)
//   "ADM Offset"           number: the probe reflector's distance-meter offset (mm)
//   "Tip Offset"           array of x, y, z: the tip offset in use (mm, probe frame)
//   "Default Tip Offset"   array of x, y, z: the tip offset of the default stylus
//   "Default Styli"        up to 4 stylus objects, the default stylus of slot 0..3
//   "Current Stylus"       integer: the stylus-list index in use
// A missing nested number reads 0; a value of another type (a string where a number belongs,
// a number where an object or array belongs) is a format error. Other keys are kept and
// written back unchanged.
//
// Results: 0; 512 the file cannot be opened (also for a path of more than 255 characters,
// which is never cut); 513 empty, not JSON, not an object, a wrong type, a stylus name too long,
// "System Info" missing or not the id; 516 no stylus at that index; 20 a bad argument; 10 the
// file cannot be written (the old file then stays as it was).
//
// Threads: the stylus list and the current index are read in place by the dialogs and the
// sampler; every member that changes them takes stylusLock(), and so must a reader in place.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "TVNSVII/TVNSVIITypes.h"

namespace Json {
class Value;
}

class CKelvanePRM {
public:
    static constexpr int kSystemParameterCount = 20;
    static constexpr int kSlotCount = 4;
    static constexpr size_t kMaxPathLength = 255;

    CKelvanePRM();
    ~CKelvanePRM();
    CKelvanePRM(const CKelvanePRM&) = delete;
    CKelvanePRM& operator=(const CKelvanePRM&) = delete;

    // Members read and written in place, in this order (guarded by stylusLock()).
    std::vector<TVNSVII::CTipOffset> styli;  // "OEM Kelvane-Offset"
    int32_t currentStylus = 0;               // index into styli; out of range: the default record
    float scanLineValue = 0.0f;              // read by the scan-line code; 0 until set

    // Reads the probe's file from `folder`. isKV3: the third generation compensates with its
    // system parameters, so its file must give all 20 (513 otherwise). readStyli: replace the
    // stylus list and the current index by the file's; keepTipInUse: keep the tip offset in
    // use instead of the file's.
    // On any failure the data read before stays as it was.
    int ReadCalibrateFile(const wchar_t* folder, uint32_t id, bool isKV3, bool readStyli, bool keepTipInUse);
    // Writes the data back to the file last read, through a temporary file in the same folder
    // that replaces it only once it is complete. withStyli: also the stylus list, the default
    // styli and the current index. 20 when no file was read.
    int UpdateCalibrateFile(bool withStyli);

    // The kind switches choose the file name (a Nexil reads "%d-Nexil.prm").
    void setNexil(bool on) { nexil_.store(on); }
    void setQuarl3(bool on) { quarl3_.store(on); }
    void setNexil2(bool on) { nexil2_.store(on); }
    bool isNexil() const { return nexil_.load(); }
    bool isQuarl3() const { return quarl3_.load(); }
    bool isNexil2() const { return nexil2_.load(); }
    // The file name of this kind for an id.
    std::string fileName(uint32_t id) const;

    void getSysParam(double* twenty) const;  // null is ignored
    void updateGlbParam(const double* twenty);
    void getADMOffset(float& offset) const;
    void getTipOffset(float* three) const;
    void getDefTipOffset(TVNSVII::D_VECTOR3& offset) const;
    void getAngleRange(double* six) const;
    // Stores the offset as the current stylus's x, y, z and as the tip offset in use.
    void updateTipOffset(TVNSVII::D_VECTOR3 offset);

    // The stylus at `index`, or 516.
    int getTipOffsetOEM(TVNSVII::CTipOffset& tip, int index) const;
    // The default stylus of slot 0..3 (20 for another slot; a blank record until one is set).
    int getDefaultTip(TVNSVII::CTipOffset& tip, int slot) const;
    // Records `tip` as the default of slot `slot` (on) or clears that slot (off). 20 for a bad slot.
    int setDefaultTipSelectionNum(const TVNSVII::CTipOffset& tip, bool on, int slot);

    // The path of the file last read; 20 for a null buffer, or one too small (nothing cut).
    int getPRMFilePath(wchar_t* path, size_t capacity = kMaxPathLength) const;
    const std::filesystem::path& prmFilePath() const { return path_; }

    std::mutex& stylusLock() const { return stylusLock_; }

private:
    mutable std::mutex stylusLock_;
    mutable std::mutex dataLock_;  // everything below
    std::filesystem::path path_;
    std::unique_ptr<Json::Value> document_;  // the file as read, for the keys kept on write
    uint32_t id_ = 0;
    std::atomic<bool> nexil_{false}, quarl3_{false}, nexil2_{false};
    std::array<double, kSystemParameterCount> sysParams_{};
    std::array<double, 6> angleRange_{36.0, -36.0, 36.0, -36.0, 35.0, -35.0};
    float admOffset_ = 0.0f;
    float tipOffset_[3] = {};
    TVNSVII::D_VECTOR3 defaultTip_{};
    std::array<TVNSVII::CTipOffset, kSlotCount> defaultStyli_{};
};
