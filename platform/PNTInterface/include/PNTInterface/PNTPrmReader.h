#pragma once
// The tracking sensor's calibration ("Tg%d.prm") as the sensor object and the sampler read it.
// The sensor object owns the reader and reads the members that have no getter directly, so
// the members are public and keep the order of the calibration file's description. Only the
// members the sampler's getters need exist yet; the file reader that fills them adds the rest
// in that order.
//
// Every getter answers TVN_ERR_PNT_PRM_NOT_LOADED while no file is loaded,
// TVN_ERR_PARAMETER_OUT_OF_RANGE for a null output array, else 0.
// Nothing is locked: the reader is filled before the sensor object is handed to the sampler,
// whose real-time thread then only reads it.
#include <cstdint>

#include "TVNSVII/TVNErrorCodes.h"

class PNTPrmReader {
public:
    // First and last "Index" of the azimuth calibration table (degrees).
    int getAzimuthTableRange(float& first, float& last) const;
    // Azimuth minimum, azimuth maximum, elevation minimum, elevation maximum in degrees: the
    // encoder offset of each axis minus and plus its half angle.
    int getAngleLimits(float limits[4]) const;

    bool loaded = false;                // set at the end of a successful parse
    double encoderOffsets[2] = {};      // rad: azimuth, elevation ("Angle_Offset")
    float azimuthIndexRange[2] = {};    // first and last "Index" of "AZ_Calibration_Table"
    float halfAngles[2] = {};           // rad: azimuth, elevation ("Half_Angle")
};
