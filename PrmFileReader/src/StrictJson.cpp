/*
 * Parses a JSON document from a stream or a file under jsoncpp's strict settings and turns parse
 * errors and the reader's exceptions into a JsonReadResult.
 */
#include "StrictJson.h"

#include <fstream>

namespace prmfile {

JsonReadResult ReadStrictJson(std::istream& in, Json::Value& document) {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::string errors;
    try {
        return Json::parseFromStream(builder, in, &document, &errors) ? JsonReadResult::Ok
                                                                      : JsonReadResult::Malformed;
    } catch (const std::exception&) {
        // The reader throws on nesting beyond its stack limit: valid JSON, but not ours.
        document = Json::Value();
        return JsonReadResult::Malformed;
    }
}

JsonReadResult ReadStrictJsonFile(const std::filesystem::path& file, Json::Value& document) {
    std::ifstream in(file, std::ios::binary);
    // Tested apart, because parsing an unopened stream would report Malformed and hide that the
    // file could not be opened.
    if (!in) return JsonReadResult::CannotOpen;
    return ReadStrictJson(in, document);
}

}  // namespace prmfile
