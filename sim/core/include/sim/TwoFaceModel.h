#pragma once
// The simulated tracker's two-face errors: what its back-face readings add to the true head
// angles, in the terms the quick verification check reports (its results 0 to 5). All zero by
// default: both faces then read the truth.
//
// With a the elevation the same direction has in the front face (180 - back-face elevation, rad)
// and d the beam length (mm), the back-face elevation reading grows by
//   da = 2 (Z beam deviation - Z offset / d + T-V distance * sin a / d)
// and the back-face azimuth reading shrinks by
//   de = 2 (T offset / d + T beam deviation - squareness * sin a) / cos a
// (angles in rad here, |cos a| kept at least cos 89 degrees), so that a front-face reading minus
// the mirrored back-face one is da in elevation and de in azimuth.
namespace sim {

struct TwoFaceErrors {
    double squarenessDeg = 0.0;
    double tAxisOffsetMm = 0.0;
    double zAxisOffsetMm = 0.0;
    double tBeamDeviationDeg = 0.0;
    double zBeamDeviationDeg = 0.0;
    double tvDistanceMm = 0.0;
};

// The readings of a head at (elevationDeg, azimuthDeg) with the beam `distanceMm` long: the
// angles themselves on the front face (elevation up to 90), offset as above on the back face.
void TwoFaceReading(const TwoFaceErrors& errors, double distanceMm, double& elevationDeg, double& azimuthDeg);

}  // namespace sim
