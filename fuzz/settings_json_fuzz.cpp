// The settings reader must answer any file, however nested or malformed, without throwing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "PrmFileReader/ControllerFtpSettings.h"
#include "PrmFileReader/SoftwareSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The path is built once per process and reused; the process id separates fuzzing processes
    // that run at the same time.
    static const auto file =
        std::filesystem::temp_directory_path() / ("tvn-settings-fuzz-" + std::to_string(::getpid()));
    {
        // The stream must be closed at the end of this block, or the readers could see a file
        // whose last bytes are still buffered.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    loadConfigurationSettings(file);
    ControllerFtpSettings settings;
    readControllerFtpSettings(file, settings);
    for (int32_t feature = 0; feature <= 5; ++feature) {
        isFeatureEnabled(feature);
        featureParameters(feature);
    }
    // The loaded settings are not held in a local object, so they are reset after the queries to
    // keep one input from influencing the next.
    resetConfigurationSettings();
    return 0;
}
