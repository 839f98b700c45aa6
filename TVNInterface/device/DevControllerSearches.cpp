// The searches of the controller service object.
#include "TVNSVII/DevController.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "device/SearchValues.h"
#include "tasks/TaskCodes.h"
#include "tasks/TaskManager.h"
#include "tasks/TaskParameters.h"

namespace TVNSVII {

// Both distances are passed on exactly as given, without a range check or conversion. The request
// fields not set here keep the defaults of SearchRequest.
int CDevController::SpiralSearch(float distance, float maxDistance) {
    if (!guarded(T)) return TVN_ERR_NOT_INITIALIZED;
    SearchRequest request;
    request.distance = distance;
    request.maxDistance = maxDistance;
    return device->post(TASK_SPIRAL_SEARCH, &request);
}

int CDevController::TargetSearch(float distance, float maxDistance, float third, float timeLimit) {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    // Written as a negated comparison so that NaN is refused along with zero and negative
    // distances; a test for distance <= 0 would let NaN through.
    if (!(distance > 0.0f) || !SearchTimeAccepted(timeLimit)) return TVN_ERR_COLLECTION_PARAMETER_473;
    SearchRequest request;
    request.distance = SearchDistanceMetres(distance);
    request.maxDistance = maxDistance;
    request.timeLimit = timeLimit;
    request.fourth = third;
    return device->post(TASK_TARGET_SEARCH, &request);
}

}  // namespace TVNSVII
