// CDevController: the sampler's real-time data files and its monitoring link.
#include "TVNSVII/DevController.h"

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNSVIIDevice.h"
#include "sampling/DataSampler.h"

namespace TVNSVII {

int CDevController::collectDataSamplerData(bool on, uint32_t interval) {
    if (!guarded(LP)) return TVN_ERR_NOT_INITIALIZED;
    return device->sampler->setRTDataLog(on, interval);
}

bool CDevController::DataSamplerWriteToMemory(bool on) {
    if (!guarded(S)) return false;
    return device->sampler->writeToMemory(on);
}

}  // namespace TVNSVII
