/*
 * Hands out tracker kernel objects through one mutex-guarded, process-wide factory slot; a scope
 * object swaps the slot and puts the old factory back, so nested scopes must end in reverse order.
 */
#include "device/KernelFactory.h"

#include <mutex>
#include <new>
#include <utility>

#include "tck3/SixdTracker.h"

namespace TVNSVII {
namespace {

std::mutex factoryMutex;
KernelFactory installedFactory;

}  // namespace

std::unique_ptr<S_SIXDTRACKER> MakeKernel() {
    KernelFactory factory;
    {
        std::lock_guard<std::mutex> guard(factoryMutex);
        // Copied under the lock and called outside it, so a factory may itself use this slot
        // without deadlock.
        factory = installedFactory;
    }
    if (factory) return factory();
    return std::unique_ptr<S_SIXDTRACKER>(new (std::nothrow) S_SIXDTRACKER());
}

ScopedKernelFactory::ScopedKernelFactory(KernelFactory factory) {
    std::lock_guard<std::mutex> guard(factoryMutex);
    previous_ = std::exchange(installedFactory, std::move(factory));
}

ScopedKernelFactory::~ScopedKernelFactory() {
    std::lock_guard<std::mutex> guard(factoryMutex);
    installedFactory = std::move(previous_);
}

}  // namespace TVNSVII
