/*
 * Fits planes and lines to points whose answer is known beforehand and compares the results within
 * small tolerances. Most inputs are exact, one line has deliberate scatter, and degenerate sets
 * must be refused. Both the overloads for points and those for pointers to points are used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "GeometryLib/LeastSqFit.h"

using GeometryLib::LeastSqFit;
using GeometryLib::Point3D;

namespace {

void expectNear(const Point3D& a, const Point3D& b, double tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The pointers refer to the elements of the given vector, so they hold only while it lives and
// does not grow.
std::vector<Point3D*> pointersTo(std::vector<Point3D>& points) {
    std::vector<Point3D*> out;
    for (Point3D& p : points) out.push_back(&p);
    return out;
}

// A grid of points on the plane through `origin` spanned by u and v.
std::vector<Point3D> planeGrid(const Point3D& origin, const Point3D& u, const Point3D& v) {
    // The grid has 5 by 4 points. As j runs from -1 to 2, its mean is 0.5, so the centroid is
    // origin + 0.5 v and not the origin itself.
    std::vector<Point3D> points;
    for (int i = -2; i <= 2; ++i) {
        for (int j = -1; j <= 2; ++j) points.push_back(origin + u * i + v * j);
    }
    return points;
}

}  // namespace

TEST(LeastSqFit, PlaneOfExactPointsGivesItsUnitNormalWithPositiveZ) {
    struct Case { Point3D origin, u, v, normal; };
    // The normals follow from u x v and the sign rule. For the tilted case (0, 7, 7) x (5, 0, 0)
    // is (0, 35, -35), which is flipped to make z positive and scaled to (0, -s, s).
    const double s = 1.0 / std::sqrt(2.0);
    const Case cases[] = {
        {{1000, -250, 40}, {10, 0, 0}, {0, 10, 0}, {0, 0, 1}},
        {{1500, 300, -700}, {0, 7, 7}, {5, 0, 0}, {0, -s, s}},    // tilted by 45 degrees
        {{200, 100, 50}, {0, 0, 10}, {10, 10, 0}, {-s, s, 0}},    // vertical: y decides the sign
    };
    for (const Case& c : cases) {
        std::vector<Point3D> points = planeGrid(c.origin, c.u, c.v);
        Point3D normal, point;
        ASSERT_TRUE(LeastSqFit::fitPlane(points, normal, point));
        expectNear(normal, c.normal, 1e-6);
        // The returned point lies on the plane (the centroid of the grid).
        EXPECT_NEAR((point - c.origin).dotProduct(c.normal), 0.0, 1e-3);
        Point3D fromPointers, pointFromPointers;
        ASSERT_TRUE(LeastSqFit::fitPlane(pointersTo(points), fromPointers, pointFromPointers));
        // This comparison is exact: the same points in the same order must give the same normal
        // through either overload.
        EXPECT_EQ(fromPointers, normal);
    }
}

TEST(LeastSqFit, PlaneFitRefusesDegenerateInputUntouched) {
    std::vector<Point3D> collinear = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    std::vector<Point3D> two = {{0, 0, 0}, {1, 0, 0}};
    std::vector<Point3D> withNaN = {{0, 0, 0}, {1, 0, 0}, {0, 1, std::nan("")}};
    // The marker fills the outputs beforehand, so any write by a refused fit shows up.
    const Point3D marker(9, 9, 9);
    for (const std::vector<Point3D>* points : {&collinear, &two, &withNaN}) {
        Point3D normal = marker, point = marker;
        EXPECT_FALSE(LeastSqFit::fitPlane(*points, normal, point));
        EXPECT_EQ(normal, marker);
        EXPECT_EQ(point, marker);
    }
    Point3D a(0, 0, 0), b(1, 0, 0), normal, point;
    // Two usable points and a null entry: the fit must refuse the set rather than read through the
    // null.
    const std::vector<Point3D*> withNull = {&a, &b, nullptr};
    EXPECT_FALSE(LeastSqFit::fitPlane(withNull, normal, point));
}

TEST(LeastSqFit, LineSpansThePointsInTheirOrder) {
    std::vector<Point3D> points;
    // The points run evenly from (100, 50, 20) to (120, 40, 25), so the two ends of the fitted
    // line are known.
    for (int i = 0; i <= 10; ++i) points.push_back(Point3D(100 + 2 * i, 50 - i, 20 + 0.5 * i));
    Point3D first, second;
    ASSERT_TRUE(LeastSqFit::fitLine(pointersTo(points), first, second));
    expectNear(first, points.front(), 1e-4);
    expectNear(second, points.back(), 1e-4);

    // The same points backwards must swap the two ends, which shows that the direction comes from
    // the order of the input.
    std::vector<Point3D> reversed(points.rbegin(), points.rend());
    ASSERT_TRUE(LeastSqFit::fitLine(reversed, first, second));
    expectNear(first, points.back(), 1e-4);
    expectNear(second, points.front(), 1e-4);
}

TEST(LeastSqFit, LineThroughScatterIsTheLeastSquaresAxis) {
    // Points alternating +-0.1 off the x axis: the fit is the axis itself.
    std::vector<Point3D> points;
    for (int i = 0; i < 8; ++i) points.push_back(Point3D(i, (i % 2) ? 0.1 : -0.1, 0));
    Point3D first, second;
    ASSERT_TRUE(LeastSqFit::fitLine(points, first, second));
    Point3D u = second - first;
    ASSERT_TRUE(u.normalize());
    // The absolute value accepts either direction. The alternation tilts the best line slightly,
    // by a slope of about 0.4 / 42 = 0.0095, so x is about 0.99995 and within the tolerance.
    EXPECT_NEAR(std::fabs(u.x), 1.0, 1e-3);
    EXPECT_NEAR(first.x, 0.0, 0.05);
    EXPECT_NEAR(second.x, 7.0, 0.05);
}

TEST(LeastSqFit, LineFitRefusesCoincidentOrTooFewPoints) {
    // Equal points give no direction, and a single point is too few; both must be refused.
    std::vector<Point3D> same = {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}};
    std::vector<Point3D> one = {{1, 2, 3}};
    const Point3D marker(9, 9, 9);
    for (const std::vector<Point3D>* points : {&same, &one}) {
        Point3D first = marker, second = marker;
        EXPECT_FALSE(LeastSqFit::fitLine(*points, first, second));
        EXPECT_EQ(first, marker);
    }
}
