#pragma once
// The calibration library's scanner-to-probe solver. It finds the 4 x 4 matrix (row-major,
// rotation in the upper-left 3 x 3 block, translation in elements 3, 7 and 11) that takes the
// line scanner's points into the probe's frame, from scan lines of a flat surface whose plane
// was measured with an SMR.
//
// What it reads:
// - Binary line files: scan records (`TVNSVII::QuarlData`, 48 056 bytes each, back to back)
//   as the scan-record ring holds them: the probe's pose of the line (rotation and translation
//   into tracker coordinates) and its points in the scanner's frame.
// - Plane SMR data files (text): point sets, each a line "<set> <count>" and then <count>
//   lines "x y z"; the plane is fitted to set 0.
// - The plane output file of the calibration dialog (text): per line "Lines k x y z ux uy uz",
//   "Endpt k x y z" and "Plane k x y z nx ny nz": the line fitted to a scan line's points (scanner
//   frame) and the SMR plane taken into the probe frame of that line's pose.
// - The scanner calibration file "<id>-Quarl.txt" (its first 16 numbers) in the folder that
//   holds the output folder of the plane output file (the PRM folder).
//
// One solve runs at a time (a second call waits for the first). Progress and result may be
// read from any thread.
#include <cstddef>

// The solver's input record: one binary line file and the SMR data of its plane.
struct data_file_description {
    char scanFilePath[2048];    // binary line file, zero-terminated; empty: the record is unused
    char smrFilePath[2048];     // plane SMR data file, zero-terminated
    char directionTag[10];      // "DirY", "DirX+", "DirX-", "DirZ+", "DirZ-" or empty
    char distanceMeterTag[10];  // "IFM"
};

static_assert(sizeof(data_file_description) == 4116);
static_assert(offsetof(data_file_description, scanFilePath) == 0);
static_assert(offsetof(data_file_description, smrFilePath) == 2048);
static_assert(offsetof(data_file_description, directionTag) == 4096);
static_assert(offsetof(data_file_description, distanceMeterTag) == 4106);

// The outcome of the last solve (`fnRondelCalibResult`).
enum QUARL_CALIB_RESULT : int {
    QUARL_CALIB_NONE = 0,           // no solve has ended yet
    QUARL_CALIB_APPLY = 1,          // the new calibration can be applied
    QUARL_CALIB_KEEP = 2,           // the matrix given already fits: the existing one can be kept
    QUARL_CALIB_REDO = 3,           // a direction's STD exceeds MAX_STD: scan again
    QUARL_CALIB_NO_DATA = 4,        // no usable input: files missing or unreadable, too few lines,
                                    // the matrix given is not a rigid transform
    QUARL_CALIB_DEGENERATE = 5,     // the planes seen do not fix the transform (too few directions)
    QUARL_CALIB_NOT_CONVERGED = 6,  // no convergence, a non-finite result, or cancelled
};

// The plane-file pass over the complete, finite lines of the plane output (at least 3), each
// line's two points taken by the matrix onto its plane.
// With 16 zeros: the initial matrix, fitted from the scanner-to-probe matrix in use (read from
// "<id>-Quarl.txt" in the PRM folder); that matrix itself when the lines do not fix one.
// With any other matrix (a trial matrix): true when it is a rigid transform that puts the
// lines' points on their planes within kTrialToleranceMm rms; the matrix is left as it is.
// False (matrix untouched) when the plane output or the calibration file cannot be used.
// Neither the progress nor the result of the last solve changes.
constexpr double kTrialToleranceMm = 0.1;
bool fnRondelCalibration(const char* planeOutputPath, int accessoryId, double matrix[16]);

// The final solve over `count` records (records with an empty scan path are skipped).
// `matrix` on entry: the starting scanner-to-probe matrix (a rigid transform); on success it
// receives the solved matrix. `stdValues[0]` on entry: MAX_STD (micrometres); on return
// stdValues[i] (i < 10) is the standard deviation, in micrometres, of the point-to-plane
// distances of record i's points under the solved matrix (0 for an unused record).
// Levenberg-Marquardt on the 6 pose parameters of the matrix, each point mapped through its
// line's probe pose onto its record's plane. True with QUARL_CALIB_APPLY or
// QUARL_CALIB_KEEP; false otherwise (the matrix then unchanged, the STD values written when
// the solve converged).
bool fnRondelCalibrationPro(const data_file_description* records, int count, int accessoryId, double matrix[16],
                            double stdValues[10]);

// Percent done of the running solve (0..100). 0 when a solve starts and again once its result
// has been read, so that a finished solve's 100 is not taken for the next one's.
int fnRondelCalibProgress();
// The outcome of the last `fnRondelCalibrationPro`.
QUARL_CALIB_RESULT fnRondelCalibResult();
// On: a running solve stops at its next check (QUARL_CALIB_NOT_CONVERGED, false) and any solve
// started while on fails at once. Off again before the next solve.
void fnRondelCalibCancel(bool on);
