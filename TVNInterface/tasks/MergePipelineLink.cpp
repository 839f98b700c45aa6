// The merge pipeline's place between the sampler, the scanner link and the task manager: made
// once when the link first comes up, fed by the sampler's probe poses and the link's frames, and
// ended at teardown after the sampler and the link have stopped feeding it.
#include "sampling/DataSampler.h"
#include "scanner/MergePipeline.h"
#include "scanner/Quarl3Client.h"
#include "tasks/TaskManager.h"

namespace TVNSVII {

void CTaskManager::createMergePipeline() {
    if (mergePipeline_) return;
    mergePipeline_ = std::make_unique<MergePipeline>();
    MergePipeline* pipeline = mergePipeline_.get();
    if (sampler_) sampler_->setMergePipeline(pipeline);
    if (scannerLink_) {
        scannerLink_->SetMergePipeline(pipeline);
        scannerLink_->SetFrameSink([pipeline](const ScanFrame2D& frame, const ScanLine3D& line, bool line1) {
            pipeline->pushScannerFrame(frame, line, line1);
        });
    }
}

void CTaskManager::releaseMergePipeline() {
    if (!mergePipeline_) return;
    // The scanner link is gone by now; the sampler's threads have stopped but it lives on.
    if (sampler_) sampler_->setMergePipeline(nullptr);
    mergePipeline_->stop();
    mergePipeline_.reset();
}

}  // namespace TVNSVII
