#pragma once
// Runs body(0) ... body(count - 1) on a few threads and returns when all have finished. A loop
// started from inside a body runs on the calling thread, so nested loops never wait on each
// other. The serial mode runs every loop on the caller (deterministic order for tests). The
// bodies must not throw.
#include <functional>

void ParallelFor(int count, const std::function<void(int)>& body);
void SetParallelForSerial(bool serial);
