#pragma once
// Reading a JSON file strictly: no trailing commas, no duplicate keys, no comments, one value.
#include <json/json.h>

#include <filesystem>
#include <istream>

namespace prmfile {

enum class JsonReadResult { Ok, CannotOpen, Malformed };

JsonReadResult ReadStrictJson(std::istream& in, Json::Value& document);
JsonReadResult ReadStrictJsonFile(const std::filesystem::path& file, Json::Value& document);

}  // namespace prmfile
