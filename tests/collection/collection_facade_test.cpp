// The measurement members of the facade and the controller object before a connection.
#include <gtest/gtest.h>

#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"

using namespace TVNSVII;

// Before a connection every call must come back with an answer instead of reaching for objects
// that do not exist yet. Most return the error code; the getMeasurement overloads return a bool
// and so can only say false.
TEST(CollectionMembers, AnswerNotInitialisedBeforeConnect) {
    CTVNSVIIDevice device;
    void* event = nullptr;
    GDATCAP_TYPE buffer[4];
    // Starts with known values so that the test can see a failed getMeasurement leave x as it was.
    D_VECTOR3 p3{1, 2, 3};
    D_VECTOR4 p4;
    D_VECTOR8 p8;
    // These start without values, and the test never reads them; it looks at the return codes
    // alone.
    bool done, valid;
    double a, b, c;
    FIFO_INFO info;
    EXPECT_EQ(device.startDynaDisMeasure(1.0f, false), TVN_ERR_NOT_INITIALIZED);
    EXPECT_EQ(device.startRateFilterMeasure(6000, false), TVN_ERR_NOT_INITIALIZED);  // objects first
    EXPECT_EQ(device.startSigmaMeasure(10, event, 1, false), TVN_ERR_NOT_INITIALIZED);
    EXPECT_EQ(device.TrackerCapturingOperation(TCK_CAPTURE_TIME_INTERVAL, buffer, TCKDATAMASK{1, 0}, 0.0f, 0.0f, 1u,
                                               1u, 0, event),
              TVN_ERR_NOT_INITIALIZED);
    EXPECT_EQ(device.TrackerCommandTrigger(), TVN_ERR_NOT_INITIALIZED);
    EXPECT_EQ(device.stopMeasure(), TVN_ERR_NOT_INITIALIZED);
    EXPECT_FALSE(device.getMeasurement(p3));
    EXPECT_EQ(p3.x, 1.0);
    EXPECT_FALSE(device.getMeasurement(p4));
    EXPECT_EQ(device.getSigmaMeasurement(p3, done, valid, a, b, c), TVN_ERR_NOT_INITIALIZED);
    EXPECT_EQ(device.getPNTDynamicMeasurement(p8), TVN_ERR_NOT_INITIALIZED);
    EXPECT_EQ(device.TrackerFIFOinformation(info), TVN_ERR_NOT_INITIALIZED);
    EXPECT_EQ(device.updateBirdBathCalib(0.5f, 0), TVN_ERR_NOT_INITIALIZED);

    // One controller wraps a device that was never connected, the other has no device at all.
    // Callers get the same code from both.
    for (CDevController controller : {CDevController(&device), CDevController(nullptr)}) {
        EXPECT_EQ(controller.TrackerCapturingOperation(TCK_CAPTURE_EVENT, event), TVN_ERR_NOT_INITIALIZED);
        EXPECT_EQ(controller.TrackerCapturingOperation(TCK_CAPTURE_CONTROLLER, TCKDATAMASK{1, 0}, buffer, 1u, 1u, event),
                  TVN_ERR_NOT_INITIALIZED);
        EXPECT_EQ(controller.TrackerFIFOinformation(info), TVN_ERR_NOT_INITIALIZED);
        EXPECT_EQ(controller.pauseMeasure(), TVN_ERR_NOT_INITIALIZED);
        EXPECT_EQ(controller.SetControllerAction(1.0f, 0, 1), TVN_ERR_NOT_INITIALIZED);
        EXPECT_EQ(controller.TrackerStopDataCollection(), TVN_ERR_NOT_INITIALIZED);
        // The error code arrives in place of a size, so a caller has to rule it out before using
        // the result as a count.
        EXPECT_EQ(controller.getSize(), TVN_ERR_NOT_INITIALIZED);
        EXPECT_EQ(controller.collectDataCollectionData(true, 10), TVN_ERR_NOT_INITIALIZED);
        EXPECT_EQ(controller.CollectPNTData(true), TVN_ERR_NOT_INITIALIZED);
        EXPECT_EQ(controller.startExternalTrigger(10, event, 1), TVN_ERR_NOT_INITIALIZED);
    }
}
