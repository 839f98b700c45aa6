#pragma once
// A simulated controller holding one accessory, started on the test's own address, with the
// parameter folder's settings pointing at its FTP port.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "PrmFolder.h"
#include "SimFixture.h"

namespace simtest {

// Wrap in ASSERT_NO_FATAL_FAILURE: a simulator that does not start fails the test here.
inline void StartWithAccessory(std::unique_ptr<SimFixture>& sim, tvntest::PrmFolder& folder, const std::string& address,
                               uint32_t model, int32_t id) {
    sim::SimulatedController::Options options;
    options.address = address;
    options.ftpPort = 0;
    options.accessoryModel = model;
    options.accessoryId = id;
    sim = std::make_unique<SimFixture>(options);
    std::string error;
    ASSERT_TRUE(sim->start(&error)) << error;
    folder.WriteSettings(sim->controller().ftpPort());
}

}  // namespace simtest
