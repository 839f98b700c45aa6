#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "tasks/PointWindowSmoother.h"

#include <newmat.h>

namespace {

using TVNSVII::D_VECTOR3;
using TVNSVII::PointWindowSmoother;

// The answer of one filter call: the smoothed point, or nothing.
using Answer = std::optional<D_VECTOR3>;

std::vector<Answer> feed(PointWindowSmoother& s, const std::vector<D_VECTOR3>& points) {
    std::vector<Answer> out;
    for (D_VECTOR3 p : points) {
        bool ready = true;
        EXPECT_EQ(s.filter(p, ready), 0);
        out.push_back(ready ? Answer(p) : std::nullopt);
    }
    return out;
}

bool same(const D_VECTOR3& a, const D_VECTOR3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

double distance(const D_VECTOR3& a, const D_VECTOR3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

std::vector<D_VECTOR3> line(int n, double start = 0.0) {
    std::vector<D_VECTOR3> p;
    for (int i = 0; i < n; ++i) {
        const double t = start + i;
        p.push_back({1.0 + 0.3 * t, 2.0 - 0.2 * t, 0.5 + 0.1 * t});
    }
    return p;
}

TEST(PointWindowSmoother, AnswersFromTheFirstFullWindowWithAFixedDelay) {
    PointWindowSmoother s(25, 15);
    const std::vector<D_VECTOR3> in = line(70);
    const std::vector<Answer> out = feed(s, in);
    for (int call = 1; call <= 70; ++call) {
        const Answer& a = out[call - 1];
        if (call < 25) {
            EXPECT_FALSE(a) << call;
            continue;
        }
        // The 25th call returns window position 11; each point comes out 13 calls after it
        // went in. A straight line comes back as it was.
        ASSERT_TRUE(a) << call;
        EXPECT_LT(distance(*a, in[call - 14]), 1e-9) << call;
    }
}

// A window whose principal axes are exactly x, y and z: x symmetric about the centre, y an
// even function of x with a slight bend, z zero. The quadratic fit of y against x then has
// no linear term and can be computed by hand.
TEST(PointWindowSmoother, ReplacesTheCrossLineNoiseByFitAndMovingAverage) {
    const int n = 25, h = 7;
    std::vector<D_VECTOR3> in;
    for (int i = 0; i < n; ++i) {
        const double x = i - 12;
        in.push_back({x, 0.002 * x * x + 0.01 * std::sin(2.7 * std::fabs(x)), 0.0});
    }
    double sy = 0, sx2 = 0, sx4 = 0, sx2y = 0;
    for (const D_VECTOR3& p : in) {
        sy += p.y;
        sx2 += p.x * p.x;
        sx4 += p.x * p.x * p.x * p.x;
        sx2y += p.x * p.x * p.y;
    }
    const double c = (n * sx2y - sx2 * sy) / (n * sx4 - sx2 * sx2);
    const double a = (sy - c * sx2) / n;
    ASSERT_LT(std::fabs(c), 0.05);
    auto fitted = [&](int i) { return a + c * in[i].x * in[i].x; };

    PointWindowSmoother s(25, 15);
    const std::vector<Answer> out = feed(s, in);
    // Positions 11, 12, 13 were emitted; the last call returned the first of them. Two more
    // calls with points of no weight deliver the other two.
    std::vector<D_VECTOR3> got = {*out.back()};
    for (const Answer& more : feed(s, {{100, 100, 100}, {100, 100, 100}})) got.push_back(*more);
    for (int k = 0; k < 3; ++k) {
        const int i = 11 + k;
        double residualSum = 0;
        for (int j = i - h; j <= i + h; ++j) residualSum += in[j].y - fitted(j);
        EXPECT_NEAR(got[k].x, in[i].x, 1e-12) << i;
        EXPECT_NEAR(got[k].y, fitted(i) + residualSum / (2 * h + 1), 1e-12) << i;
        EXPECT_NEAR(got[k].z, 0.0, 1e-12) << i;
        EXPECT_GT(std::fabs(got[k].y - in[i].y), 1e-4) << i;  // it did change
    }
}

TEST(PointWindowSmoother, WindowsThatCannotBeFittedPassThroughUnchanged) {
    struct Case {
        const char* what;
        std::vector<D_VECTOR3> points;
    };
    std::vector<D_VECTOR3> corner;  // sharp turns from x to y to z: bends at every width
    for (int i = 0; i < 8; ++i) corner.push_back({0.02 * i, 0, 0});
    for (int i = 0; i < 9; ++i) corner.push_back({0.16, 0.02 * i, 0});
    for (int i = 0; i < 8; ++i) corner.push_back({0.16, 0.16, 0.02 * i});
    std::vector<D_VECTOR3> twoPlaces;  // along their line only two positions: a singular fit
    for (int i = 0; i < 25; ++i) twoPlaces.push_back(i % 2 ? D_VECTOR3{1, 2, 3} : D_VECTOR3{1.5, 2, 2.5});
    std::vector<D_VECTOR3> withNaN = line(25);
    withNaN[20].y = std::nan("");
    const Case cases[] = {
        {"all points alike", std::vector<D_VECTOR3>(25, D_VECTOR3{1.5, -2.0, 3.25})},
        {"two places", twoPlaces},
        {"bends both ways", corner},
        {"a point is not a number", withNaN},
    };
    for (const Case& c : cases) {
        PointWindowSmoother s(25, 15);
        std::vector<D_VECTOR3> points = c.points;
        for (int i = 0; i < 2; ++i) points.push_back({7, 7, 7});
        const std::vector<Answer> out = feed(s, points);
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(out[24 + k]) << c.what;
            EXPECT_TRUE(same(*out[24 + k], c.points[11 + k])) << c.what << " position " << 11 + k;
        }
    }
}

TEST(PointWindowSmoother, ReducesNoiseAcrossALineAndKeepsItsCourse) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::vector<D_VECTOR3> truth, in;
    for (int i = 0; i < 400; ++i) {
        truth.push_back({0.25 * i, 0, 0});
        in.push_back({0.25 * i, noise(rng), noise(rng)});
    }
    PointWindowSmoother s(51, 31);
    const std::vector<Answer> out = feed(s, in);
    double before = 0, after = 0;
    int count = 0;
    for (size_t call = 0; call < out.size(); ++call) {
        if (!out[call]) continue;
        const size_t i = call - 26;  // the delay of a (51, 31) smoother
        EXPECT_NEAR(out[call]->x, in[i].x, 2e-3) << i;
        before += std::pow(distance(in[i], truth[i]), 2);
        after += std::pow(distance(*out[call], truth[i]), 2);
        ++count;
    }
    EXPECT_EQ(count, 400 - 50);
    EXPECT_LT(after, 0.1 * before);
}

// Points along x, x = index: every window is smoothed (and comes back as it was).
std::vector<D_VECTOR3> straight(int n) {
    std::vector<D_VECTOR3> p;
    for (int i = 0; i < n; ++i) p.push_back({double(i), 0, 0});
    return p;
}

// A cloud a micrometre wide: every window bends at every width (a quadratic coefficient
// grows as the window shrinks), so the flush narrows its window and passes points through.
std::vector<D_VECTOR3> cloud(int n) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1e-3);
    std::vector<D_VECTOR3> p;
    for (int i = 0; i < n; ++i) p.push_back({u(rng), u(rng), u(rng)});
    return p;
}

// Feeds the points, flushes, and drains the output with far-away points; answers which input
// each delivered point is (the nearest one, which must be within 1e-6), in order.
std::vector<int> deliveredAfterFlush(int w1, int w2, const std::vector<D_VECTOR3>& in) {
    PointWindowSmoother s(w1, w2);
    std::vector<int> indexes;
    auto take = [&](const Answer& a) {
        if (!a) return false;
        int nearest = 0;
        for (size_t i = 1; i < in.size(); ++i)
            if (distance(*a, in[i]) < distance(*a, in[nearest])) nearest = int(i);
        EXPECT_LT(distance(*a, in[nearest]), 1e-6);
        indexes.push_back(nearest);
        return true;
    };
    for (const Answer& a : feed(s, in)) take(a);
    EXPECT_EQ(s.flush(), 0);
    for (int k = 0; k < w1 - 1; ++k)
        if (!take(feed(s, {{1000.0 + k, 1000, 1000}})[0])) break;
    return indexes;
}

TEST(PointWindowSmoother, FlushDeliversEveryBufferedPointOnceInOrder) {
    struct Case {
        int w1, w2;
        std::vector<D_VECTOR3> points;
        int first;  // -1: nothing at all
    } const cases[] = {
        {25, 15, straight(14), -1}, {25, 15, straight(15), 6},  {25, 15, straight(20), 8},
        {25, 15, straight(24), 10}, {25, 15, straight(25), 11}, {25, 15, straight(26), 11},
        {25, 15, straight(27), 11}, {25, 15, straight(40), 11}, {25, 15, straight(41), 11},
        {51, 31, straight(50), 23}, {51, 31, straight(51), 24}, {51, 31, straight(77), 24},
        {51, 31, straight(78), 24}, {51, 31, straight(79), 24}, {51, 31, straight(300), 24},
        {25, 15, cloud(40), 11},    {25, 15, cloud(20), 8},     {51, 31, cloud(100), 24},
    };
    for (const Case& c : cases) {
        const int n = int(c.points.size());
        const std::vector<int> got = deliveredAfterFlush(c.w1, c.w2, c.points);
        std::vector<int> expected;
        if (c.first >= 0)
            for (int i = c.first; i < n; ++i) expected.push_back(i);
        EXPECT_EQ(got, expected) << "(" << c.w1 << ", " << c.w2 << ") with " << n << " points";
    }
}

TEST(PointWindowSmoother, ResetEmptiesBothRings) {
    PointWindowSmoother s(25, 15);
    feed(s, line(30));
    EXPECT_EQ(s.reset(), 0);
    EXPECT_EQ(s.bufferedCount(), 0);
    const std::vector<D_VECTOR3> in = line(25, 100);
    const std::vector<Answer> out = feed(s, in);
    for (int i = 0; i < 24; ++i) EXPECT_FALSE(out[i]) << i;
    ASSERT_TRUE(out[24]);
    EXPECT_LT(distance(*out[24], in[11]), 1e-9);
}

TEST(PointWindowSmoother, MovingAverageKeepsTheEdges) {
    NEWMAT::RowVector v(7), r;
    const double values[7] = {1, 2, 4, 8, 16, 32, 64};
    for (int i = 1; i <= 7; ++i) v(i) = values[i - 1];
    struct Case {
        int h;
        std::vector<double> expected;
    } const cases[] = {
        {0, {1, 2, 4, 8, 16, 32, 64}},
        {1, {1, 7.0 / 3, 14.0 / 3, 28.0 / 3, 56.0 / 3, 112.0 / 3, 64}},
        {3, {1, 2, 4, 127.0 / 7, 16, 32, 64}},
        {4, {1, 2, 4, 8, 16, 32, 64}},  // wider than the vector
    };
    for (const Case& c : cases) {
        PointWindowSmoother::movingAverage(v, c.h, r);
        ASSERT_EQ(r.Ncols(), 7);
        for (int i = 1; i <= 7; ++i) EXPECT_NEAR(r(i), c.expected[i - 1], 1e-12) << c.h << " at " << i;
    }
}

// Smoothers of two owners run on their own threads at once, failing fits included. NEWMAT's
// globals are out of the sanitizer's sight (the library is not instrumented); what it sees is
// our own state, and the results must not depend on the company.
TEST(PointWindowSmoother, SmoothersOnTwoThreadsGiveWhatEachGivesAlone) {
    std::vector<D_VECTOR3> points;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 0.05);
    for (int i = 0; i < 600; ++i) {
        if (i % 100 < 40) points.push_back({5, 5, 5});  // singular windows
        else points.push_back({0.2 * i, noise(rng), noise(rng)});
    }
    auto run = [&](int w1, int w2) {
        PointWindowSmoother s(w1, w2);
        std::vector<Answer> out = feed(s, points);
        s.flush();
        return out;
    };
    const std::vector<Answer> alone25 = run(25, 15), alone51 = run(51, 31);
    std::vector<Answer> together25, together51;
    std::thread a([&] { together25 = run(25, 15); });
    std::thread b([&] { together51 = run(51, 31); });
    a.join();
    b.join();
    auto equal = [](const std::vector<Answer>& x, const std::vector<Answer>& y) {
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i].has_value() != y[i].has_value() || (x[i] && !same(*x[i], *y[i]))) return false;
        return true;
    };
    EXPECT_TRUE(equal(alone25, together25));
    EXPECT_TRUE(equal(alone51, together51));
}

}  // namespace
