/*
 * Checks Point3D's arithmetic, and that normalize() scales a point to unit length or returns false
 * and leaves it as it was.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "GeometryLib/Point3D.h"

using GeometryLib::Point3D;

TEST(Point3D, ArithmeticAsTheDirectionTableUsesIt) {
    Point3D mean(1, 0, 0);
    const Point3D n(0, 1, 0);
    mean = (mean * 3 + n) / 4;  // running mean of a fourth unit normal
    EXPECT_EQ(mean, Point3D(0.75, 0.25, 0));
    EXPECT_EQ(Point3D(1, 2, 3) - Point3D(1, 1, 1), Point3D(0, 1, 2));
    EXPECT_EQ(2.0 * Point3D(1, 2, 3), Point3D(2, 4, 6));
    EXPECT_DOUBLE_EQ(Point3D(1, 2, 3).dotProduct(Point3D(4, -5, 6)), 12.0);
    // 9 + 16 + 144 = 169, whose root is exactly 13.
    EXPECT_DOUBLE_EQ(Point3D(3, 4, 12).length(), 13.0);
    EXPECT_EQ(Point3D(), Point3D(0, 0, 0));
}

TEST(Point3D, NormalizeGivesUnitLengthAndRefusesZero) {
    Point3D p(0, 3, 4);
    ASSERT_TRUE(p.normalize());
    EXPECT_NEAR(p.length(), 1.0, 1e-7);
    EXPECT_FLOAT_EQ(p.y, 0.6f);

    Point3D zero;
    EXPECT_FALSE(zero.normalize());
    EXPECT_EQ(zero, Point3D());
    // A NaN coordinate is refused like a zero length, before y is changed.
    Point3D bad(std::nan(""), 1, 1);
    EXPECT_FALSE(bad.normalize());
    EXPECT_EQ(bad.y, 1.0f);
}
