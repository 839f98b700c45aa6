#pragma once
// What the simulated line scanner sees: one surface in the tracker frame (mm), set on the
// control channel:
//   scene plane <x> <y> <z> <nx> <ny> <nz>   the plane through the point with that normal
//   scene sphere <x> <y> <z> <radius>        a sphere (its outside)
//   scene none                               nothing: the laser lines meet nothing
//   scene                                    -> "ok plane ..." | "ok sphere ..." | "ok none"
#include <optional>
#include <string>

#include "sim/accessories/ProbeGeometry.h"

namespace sim::accessories {

class ScanScene {
public:
    enum class Kind { None, Plane, Sphere };

    static ScanScene Plane(const Vec3& point, const Vec3& normal);  // normal of any non-zero length
    static ScanScene Sphere(const Vec3& centre, double radius);
    Kind kind() const { return kind_; }

    // Where the line from + s along first meets the surface: the smallest s at or above minS.
    std::optional<double> firstHit(const Vec3& from, const Vec3& along, double minS) const;
    // Distance of p from the surface (0 without one).
    double distance(const Vec3& p) const;

    // A "scene ..." control line: the reply; `scene` changes only when the line is good.
    std::string command(const std::string& line);
    std::string describe() const;

private:
    Kind kind_ = Kind::None;
    Vec3 point_{}, normal_{0, 0, 1};  // plane: unit normal; sphere: centre in point_
    double radius_ = 0.0;
};

}  // namespace sim::accessories
