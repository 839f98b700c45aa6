#pragma once
// The sliding dot product of a short sequence b along a longer one a.
#include <vector>

#include "TVNSVII/TVNSVIIExport.h"

namespace TVNSVII {

// Appends, for each lag k from 0 to |a| - |b|, the sum over i of b[i] * a[k + i] to `out`
// (which is not cleared). Nothing is appended when a is shorter than b.
template <typename T>
void CrossCorrelation(const std::vector<T>& a, const std::vector<T>& b, std::vector<T>& out);

extern template TVNSVII_API void CrossCorrelation<double>(const std::vector<double>&, const std::vector<double>&,
                                                          std::vector<double>&);

}  // namespace TVNSVII
