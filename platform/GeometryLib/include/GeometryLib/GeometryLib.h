#pragma once
// The geometry library: 3-D points and least-squares fits (namespace GeometryLib).
// Nothing in it keeps state, so every function may be called from any thread.
#include "GeometryLib/LeastSqFit.h"
#include "GeometryLib/Point3D.h"
