#pragma once
// Where Initialization gets its tracker kernel object. By default a real S_SIXDTRACKER that
// talks to the controller; tests install a factory that makes a scripted kernel.
#include <functional>
#include <memory>

class S_SIXDTRACKER;

namespace TVNSVII {

using KernelFactory = std::function<std::unique_ptr<S_SIXDTRACKER>()>;

// A new kernel object from the installed factory; null when it cannot be made.
std::unique_ptr<S_SIXDTRACKER> MakeKernel();

// Installs a factory for the whole process while it lives; the previous one comes back after.
class ScopedKernelFactory {
public:
    explicit ScopedKernelFactory(KernelFactory factory);
    ~ScopedKernelFactory();
    ScopedKernelFactory(const ScopedKernelFactory&) = delete;
    ScopedKernelFactory& operator=(const ScopedKernelFactory&) = delete;

private:
    KernelFactory previous_;
};

}  // namespace TVNSVII
