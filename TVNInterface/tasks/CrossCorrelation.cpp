/*
 * Slides b along a without padding and appends one sum of products per full overlap; out is not
 * cleared first, so earlier contents stay in front.
 */
#include "TVNSVII/TVNCrossCorrelation.h"

#include <cstddef>

namespace TVNSVII {

template <typename T>
void CrossCorrelation(const std::vector<T>& a, const std::vector<T>& b, std::vector<T>& out) {
    // Signed lengths: a shorter than b has no lag at all.
    const auto lags = static_cast<std::ptrdiff_t>(a.size()) - static_cast<std::ptrdiff_t>(b.size());
    // The bound is inclusive: lengths 5 and 3 give lags 2 and three sums.
    for (std::ptrdiff_t k = 0; k <= lags; ++k) {
        T sum = 0.0;
        for (std::size_t i = 0; i < b.size(); ++i) sum += b[i] * a[static_cast<std::size_t>(k) + i];
        out.push_back(sum);
    }
}

template TVNSVII_API void CrossCorrelation<double>(const std::vector<double>&, const std::vector<double>&,
                                                   std::vector<double>&);

}  // namespace TVNSVII
