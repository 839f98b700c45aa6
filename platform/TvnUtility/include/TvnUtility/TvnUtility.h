#pragma once
// All free functions of the utility library (global namespace, as its callers use them).
#include "TvnUtility/coordinates.h"
#include "TvnUtility/curves.h"
#include "TvnUtility/filters.h"
#include "TvnUtility/matrix.h"
#include "TvnUtility/result.h"
#include "TvnUtility/rotation.h"
#include "TvnUtility/statistics.h"
