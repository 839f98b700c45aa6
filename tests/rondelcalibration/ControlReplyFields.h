#pragma once
// The values of one "<key>=v,v,..." field of a simulator control reply.
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace simtest {

inline std::vector<double> Field(const std::string& reply, const std::string& key) {
    std::vector<double> values;
    const std::size_t at = reply.find(" " + key + "=");
    if (at == std::string::npos) return values;
    std::istringstream in(reply.substr(at + key.size() + 2));
    double v;
    char comma;
    while (in >> v) {
        values.push_back(v);
        if (!(in.get(comma)) || comma != ',') break;
    }
    return values;
}

}  // namespace simtest
