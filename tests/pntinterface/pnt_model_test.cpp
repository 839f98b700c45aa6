// The tracking sensor's dynamic-model base: it does nothing but keep the mounting mode.
#include <gtest/gtest.h>

#include "PNTInterface/PntModel.h"

TEST(PntModel, KeepsTheMountingModeAndLeavesEverythingElseAlone) {
    CPntModel model;
    EXPECT_EQ(model.set_iMMode(-1), 0);
    EXPECT_EQ(model.set_iMMode(2), 2);
    EXPECT_EQ(model.set_iMMode(-1), 2);
    EXPECT_EQ(model.set_iMMode(0), 0);

    CPntModel copy = model;
    model.set_iMMode(3);
    EXPECT_EQ(copy.set_iMMode(-1), 0);

    double pose[6] = {1, 2, 3, 4, 5, 6};
    double matrix[16];
    for (double& m : matrix) m = 7.0;
    EXPECT_TRUE(model.CalTranxMatrix(pose, matrix));
    for (double m : matrix) EXPECT_EQ(m, 7.0);
}
