/*
 * Holds the surface that a simulated scanner looks at: nothing, a plane or a sphere. Text commands
 * replace it, firstHit meets it with a ray, and distance tells how far a point lies from it.
 * point_ serves both shapes, as a point on the plane or as the sphere's centre.
 */
#include "sim/accessories/ScanScene.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

namespace sim::accessories {

namespace {

double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// Succeeds only if exactly n finite numbers within 1e7 remain on the line; a further word fails
// it.
bool Numbers(std::istringstream& in, std::vector<double>& v, size_t n) {
    v.resize(n);
    for (double& x : v)
        if (!(in >> x) || !std::isfinite(x) || std::fabs(x) > 1e7) return false;
    std::string extra;
    return !(in >> extra);
}

}  // namespace

// The normal may have any length but zero, as it is divided by its length; command checks this
// before calling.
ScanScene ScanScene::Plane(const Vec3& point, const Vec3& normal) {
    ScanScene s;
    const double n = std::sqrt(Dot(normal, normal));
    s.kind_ = Kind::Plane;
    s.point_ = point;
    s.normal_ = {normal[0] / n, normal[1] / n, normal[2] / n};
    return s;
}

ScanScene ScanScene::Sphere(const Vec3& centre, double radius) {
    ScanScene s;
    s.kind_ = Kind::Sphere;
    s.point_ = centre;
    s.radius_ = radius;
    return s;
}

// The result s counts in lengths of along, which need not be a unit vector: the hit lies at from +
// s * along.
std::optional<double> ScanScene::firstHit(const Vec3& from, const Vec3& along, double minS) const {
    const Vec3 d = Sub(from, point_);
    if (kind_ == Kind::Plane) {
        const double rate = Dot(normal_, along);
        // A ray parallel to the plane counts as no hit, even if it lies in the plane.
        if (std::fabs(rate) < 1e-12) return std::nullopt;
        // For the plane z = 0, a start at z = 10 and along z = -20, this gives -10 / -20 = 0.5.
        const double s = -Dot(normal_, d) / rate;
        return s >= minS ? std::optional<double>(s) : std::nullopt;
    }
    if (kind_ == Kind::Sphere) {
        const double a = Dot(along, along), b = 2.0 * Dot(along, d), c = Dot(d, d) - radius_ * radius_;
        const double disc = b * b - 4.0 * a * c;
        // A zero direction is refused here, before the division by 2a.
        if (a <= 0.0 || disc < 0.0) return std::nullopt;
        const double root = std::sqrt(disc);
        // The nearer root comes first; the farther one serves a start inside the sphere. With
        // radius 5, a start 10 from the centre and a step of 20 towards it, the roots are 0.25 and
        // 0.75.
        for (double s : {(-b - root) / (2.0 * a), (-b + root) / (2.0 * a)})
            if (s >= minS) return s;
    }
    return std::nullopt;
}

double ScanScene::distance(const Vec3& p) const {
    const Vec3 d = Sub(p, point_);
    if (kind_ == Kind::Plane) return std::fabs(Dot(normal_, d));
    if (kind_ == Kind::Sphere) return std::fabs(std::sqrt(Dot(d, d)) - radius_);
    return 0.0;
}

// The first word is skipped unchecked. Without a second word the reply describes the scene; a line
// that does not parse leaves the scene as it was.
std::string ScanScene::command(const std::string& line) {
    std::istringstream in(line);
    std::string word, sub;
    in >> word >> sub;
    std::vector<double> v;
    if (sub.empty()) return "ok " + describe();
    if (sub == "none" && !(in >> word)) {
        *this = ScanScene();
        return "ok";
    }
    if (sub == "plane" && Numbers(in, v, 6) && Dot({v[3], v[4], v[5]}, {v[3], v[4], v[5]}) > 1e-12) {
        *this = Plane({v[0], v[1], v[2]}, {v[3], v[4], v[5]});
        return "ok";
    }
    if (sub == "sphere" && Numbers(in, v, 4) && v[3] > 0.0) {
        *this = Sphere({v[0], v[1], v[2]}, v[3]);
        return "ok";
    }
    return "error usage: scene plane <x> <y> <z> <nx> <ny> <nz> | scene sphere <x> <y> <z> <radius> | scene none";
}

// The numbers stand in the order that command reads, so the text after the word scene sets the
// same shape again, to the printed digits.
std::string ScanScene::describe() const {
    char text[256];
    if (kind_ == Kind::Plane)
        std::snprintf(text, sizeof text, "plane %.6f %.6f %.6f %.9f %.9f %.9f", point_[0], point_[1], point_[2], normal_[0],
                      normal_[1], normal_[2]);
    else if (kind_ == Kind::Sphere)
        std::snprintf(text, sizeof text, "sphere %.6f %.6f %.6f %.6f", point_[0], point_[1], point_[2], radius_);
    else
        return "none";
    return text;
}

}  // namespace sim::accessories
