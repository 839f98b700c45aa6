// The parameter-file readers must refuse any input without crashing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "TVNTracker/PrmManager.h"
#include "TVNTracker/Tracker.h"

namespace {
// Frame processing is left empty because the target exercises only the file loaders that the model
// inherits.
class Model : public CTracker {
 public:
  Model() : CTracker(TVNSVII::TRACKER_FAMILY_SV) {}
  void processFrame(const TCKRTDATA*, int) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The process id in the name keeps parallel fuzzing processes from overwriting each other's
  // input.
  static const auto file = std::filesystem::temp_directory_path() /
                           ("tvntracker-fuzz-" + std::to_string(::getpid()));
  {
    // The inner block closes the stream, and so flushes it, before the readers open the file;
    // trunc removes the rest of a longer previous input.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CPrmManager prm;
  prm.OpenFile(file);
  prm.OpenBSplineFile(file);
  Model model;
  float cutoff = 0.0f;
  model.loadADM2DCompPrm(file, cutoff);
  model.getADMModule()->AdmFlyInit(file);
  return 0;
}
