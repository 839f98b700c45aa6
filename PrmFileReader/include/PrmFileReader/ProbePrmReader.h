#pragma once
// The calibration file of a hand-held probe of the QL3 or NX2 family: "<serial>-Kelvane.prm"
// (QL3) or "<serial>-Nexil.prm" (NX2) in the parameter folder, a JSON object. The reader fills
// the typed tables below, keeps the probe's stylus list with its four stylus slots, and writes
// the same object back.
//
// The probe maths read the members in place, so the numbered members keep their order and
// types; the stylus-list lock comes after them.
//
// Codes: 0 ok; 10 the output file cannot be written (or its path does not fit); 20 the current
// stylus index lies outside the list (setCurrentStylusOffset); 512 the file cannot be opened
// (or its folder or path does not fit); 513 the file's format is not right; 828 a stylus slot
// that the file did not fill.
//
// Threads: the tables are filled once by LoadPrmFile and then only read. The current stylus
// index and the detected stylus id each have their own lock. The stylus list is changed in
// place by the sampler and by the stylus dialogs: every change and every copy of it takes
// stylusListLock (recursive, so a holder may save); FillJsonDocument and
// setCurrentStylusOffset take it themselves.
#include <json/value.h>

#include <cstdint>
#include <vector>

#include "TVNSVII/TVNSVIITypes.h"
#include "win32/sync.h"

namespace prmfile {

using DoubleList = std::vector<double>;
using DoubleTable = std::vector<DoubleList>;  // one list per row

// One of "Level1 Calibration" .. "Level6 Calibration".
struct LevelCalibration {
    DoubleList rawBits;             // "Raw Bits"
    DoubleList angles;              // "Angles", one per raw value
    double conversionFactor = 0.0;  // "Conversion Factor"
};

// "Yaw Encoder Compensation": 14 rows of two columns.
struct YawEncoderTable {
    DoubleList column1;  // "Column 1"
    DoubleList column2;  // "Column 2"
};

// "Compensation Table Spline Surface Yaw" / "... Pitch".
struct SplineSurface {
    DoubleList x;
    DoubleList y;   // as many values as x
    DoubleTable z;
};

}  // namespace prmfile

class ProbePrmReader {
public:
    static constexpr int kLevelCount = 6;
    static constexpr int kSlotCount = 4;
    static constexpr int kAngleRangeCount = 6;
    static constexpr int kGyroRows = 4;
    static constexpr int kGyroColumns = 9;
    static constexpr int kYawRows = 14;
    static constexpr int kDeltaF3Count = 6;
    static constexpr int kGyroBiasCount = 3;
    static constexpr int kLevelVectorMinimum = 7;  // values of a "Level Vectors" row
    static constexpr int kDefaultAveragingWindow = 25;
    static constexpr std::size_t kFolderCapacity = 255;  // characters, terminator included
    // Longest path of the file or its backup (the 255-character buffer, terminator included).
    static constexpr std::size_t kMaxPathLength = 254;

    ProbePrmReader();
    ~ProbePrmReader();
    ProbePrmReader(const ProbePrmReader&) = delete;
    ProbePrmReader& operator=(const ProbePrmReader&) = delete;

    // Reads "<folder>/<serial>-Nexil.prm" (isNexil) or "<folder>/<serial>-Kelvane.prm"; an
    // empty folder names the file in the current directory. Serial -1 accepts any serial and
    // requires no key. The Nexil flag and the folder are kept even when the load fails (a
    // folder longer than 254 characters is not kept: 512). 0, 512 or 513.
    int LoadPrmFile(const char* folder, int serial, bool isNexil);
    // Fills the members from the document LoadPrmFile has just parsed. 0 or 513; throws
    // Json::Exception on a value of the wrong type (LoadPrmFile turns it into 513).
    int ParsePrmFile(int serial);
    // The defaults of a fresh reader; the stylus list and the slots stay.
    void Reset();

    // WritePrmFile with the reader's folder, serial and Nexil flag. 0, 10 or 513.
    int SavePrmFile();
    // The same into the backup ".<serial>-Kelvane-bak.prm" / ".<serial>-Nexil-bak.prm".
    int SaveBackupPrmFile();
    // Rebuilds the document and writes it through a temporary file in the same folder that
    // replaces the file only when complete: a failed save leaves the old file as it was.
    // An empty folder writes into the current directory. 0, 10 or 513 (the file untouched).
    int WritePrmFile(const char* folder, int serial, bool isNexil, bool backup);
    // Rebuilds the document from the members (keys unknown to the reader are lost).
    // "Moving Average Window" is always 1; the third-order table is written only with its
    // flag. 0, or 513 when a level record, the yaw table or a spline surface has lists of
    // different length.
    int FillJsonDocument(int serial);

    // The slot rule, offered each stylus of a file being read: slot p (the stylus's position,
    // 0..3) takes it when empty or when it holds a stylus of the default length (100 mm for
    // slot 0, 50 mm for the others). Does nothing once the reader is loaded.
    void assignStylusSlot(const TVNSVII::CTipOffset& tip, int listIndex);
    // The stylus of a slot the file filled (marks the slot used): 0. 828 for a slot the file
    // left empty. A slot above 3 answers 0 and leaves `tip` as it was.
    int getStylusSlot(TVNSVII::CTipOffset& tip, unsigned slot);
    // Slot tip.kind (above 3: nothing) becomes used = present, holding `tip` (or a blank
    // record) and the list index `listIndex` (or 0). The slot mask stays. Answers 0.
    int setStylusSlot(const TVNSVII::CTipOffset& tip, bool present, int listIndex);
    // The stylus-list index a slot holds (-1 none or a slot above 3).
    int getSlotListIndex(unsigned slot) const;

    // The index of the stylus in use. Not checked against the list: readers of the list take
    // a negative or out-of-range index as "no stylus" and use the default record.
    int getCurrentStylusIndex();
    int setCurrentStylusIndex(int index);
    uint32_t getDetectedStylusId();
    void setDetectedStylusId(uint32_t id);
    // The tip offset (mm, stored as floats) of the current stylus; its other fields and the
    // slots stay. 20 and nothing changed when the current index lies outside the list.
    int setCurrentStylusOffset(double x, double y, double z);

    // 1..31: the members the probe maths read in place.
    int32_t serialNumber = -1;                              // "System Info"
    bool loaded = false;
    prmfile::DoubleTable correction2D;                      // "2D Correction"
    prmfile::DoubleTable thirdOrderCorrection2D;            // "Third Order 2D Correction"
    prmfile::DoubleList angleRange;                         // "Angle Range", 6 values
    prmfile::DoubleTable gyroVectors;                       // "Gyro Vector", 4 rows of 9
    prmfile::LevelCalibration levels[kLevelCount];          // "Level1 Calibration" ..
    prmfile::YawEncoderTable yawEncoder;                    // "Yaw Encoder Compensation"
    prmfile::DoubleTable admCompensation;                   // "ADM Compensation"
    prmfile::DoubleTable levelVectors;                      // "Level Vectors"
    prmfile::DoubleList deltaF3;                            // "Delta F3", 6 values
    prmfile::SplineSurface yawSurface;                      // "... Spline Surface Yaw"
    prmfile::SplineSurface pitchSurface;                    // "... Spline Surface Pitch"
    std::vector<TVNSVII::CTipOffset> stylusList;                     // "OEM Kelvane-Offset"
    prmfile::DoubleTable curveFitting;                      // "Curve Fitting"
    prmfile::DoubleList scaleFactors;                       // "Scale Factor2"
    int32_t currentStylusIndex = 0;                         // guarded by stylusLock
    int32_t tipAveragingWindow = kDefaultAveragingWindow;   // samples
    int32_t realTimeAveragingWindow = kDefaultAveragingWindow;
    bool hasThirdOrderCorrection = false;
    TVNSVII::CTipOffset stylusSlots[kSlotCount];
    bool slotUsed[kSlotCount] = {};
    uint8_t slotMask = 0;                                   // bit n: slot n filled from the file
    int32_t slotListIndexes[kSlotCount] = {-1, -1, -1, -1}; // slots 0, 2, 1, 3 in that order
    prmfile::DoubleList gyroBias;                           // "Gyro Bias", 3 values
    Json::Value document;
    char folder[kFolderCapacity] = {};
    bool isNexil = false;
    win32::CriticalSection stylusLock;                      // guards currentStylusIndex
    win32::CriticalSection detectedStylusLock;              // guards detectedStylusId
    uint32_t detectedStylusId = 0;                          // unique id the probe last reported

    // Guards stylusList: every change and every copy of it.
    win32::CriticalSection stylusListLock;

private:
    static int slotIndexPlace(unsigned slot);
};
