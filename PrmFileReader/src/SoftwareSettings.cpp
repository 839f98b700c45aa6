/*
 * Holds a table of software features, on or off, with their float parameters, starting from
 * built-in defaults and changed by a JSON file. The file speaks of features by name and callers by
 * id; two name tables translate while a file is applied. All of it sits in one static
 * SettingsTables, and loading, asking and resetting take the same mutex. Loads add up: what a file
 * does not mention keeps its value until a reset brings back the defaults.
 */
#include "PrmFileReader/SoftwareSettings.h"

#include <mutex>
#include <string>

#include "StrictJson.h"

namespace {

struct SettingsTables {
    std::map<std::string, int32_t> featureIds;
    std::map<std::string, int32_t> parameterIds;
    std::map<int32_t, bool> enabled;
    std::map<int32_t, std::map<int32_t, float>> parameters;

    SettingsTables() { Reset(); }

    void Reset() {
        featureIds = {{"External PNT Triggering", kExternalPntTriggering},
                      {"Down Direction PNT", kDownDirectionPnt},
                      {"Quibbon Initialization", kQuibbonInitialization},
                      {"Hold Position After Disconnect", kHoldPositionAfterDisconnect},
                      {"Override Homing", kOverrideHoming}};
        parameterIds = {{"RT Offset", kRtOffset}};
        enabled.clear();
        // Gives the ids from the first to the last constant an explicit "off". An id without an
        // entry also reads as off in isFeatureEnabled.
        for (int32_t id = kExternalPntTriggering; id <= kOverrideHoming; ++id) enabled[id] = false;
        parameters = {{kOverrideHoming, {{kRtOffset, 0.0f}}}};
    }

    // Unknown names join the table with id 0, as the file's readers always did.
    static int32_t IdOf(std::map<std::string, int32_t>& ids, const std::string& name) {
        // emplace leaves a known name's id alone. Unknown features share entry 0, so the last in
        // byte order wins: "Aaa" true and "Zzz" false leave enabled[0] false.
        return ids.emplace(name, 0).first->second;
    }

    // Throws Json::Exception on a value that is not a bool or number.
    void Apply(const Json::Value& document) {
        if (!document.isMember("Software Configuration")) return;
        const Json::Value& configuration = document["Software Configuration"];
        for (const std::string& name : configuration.getMemberNames()) {  // ascending byte order
            const int32_t id = IdOf(featureIds, name);
            // Converted before the table is touched, so a value that throws leaves this feature's
            // switch as it was.
            const bool on = configuration[name].asBool();
            enabled[id] = on;
            // A feature that is off, or has no parameter block, keeps the parameters it had.
            if (!on || !document.isMember("Software Parameter")) continue;
            const Json::Value& allParameters = document["Software Parameter"];
            if (!allParameters.isMember(name)) continue;
            const Json::Value& given = allParameters[name];
            // Filled apart and moved in whole: it replaces the old set rather than merging with
            // it, and a bad number leaves the old set in place, although the switch above has
            // already changed.
            std::map<int32_t, float> parameterMap;
            for (const std::string& parameter : given.getMemberNames())
                parameterMap[IdOf(parameterIds, parameter)] = given[parameter].asFloat();
            parameters[id] = std::move(parameterMap);
        }
    }
};

std::mutex& TablesLock() {
    static std::mutex lock;
    return lock;
}

// Built when the library is loaded.
SettingsTables& Tables() {
    static SettingsTables tables;
    return tables;
}
// The comma expression calls Tables() for its effect, which is to run the constructor during
// static initialisation.
const bool kTablesBuiltAtLoad = (Tables(), true);

}  // namespace

std::filesystem::path configurationSettingsPath(const std::filesystem::path& folder) {
    return folder / kConfigurationSettingsFileName;
}

void loadConfigurationSettings(const std::filesystem::path& file) {
    Json::Value document;
    // Reading and parsing happen before the lock is taken, so queries do not wait for the disk. A
    // file that fails here changes nothing.
    if (prmfile::ReadStrictJsonFile(file, document) != prmfile::JsonReadResult::Ok) return;
    std::lock_guard<std::mutex> guard(TablesLock());
    try {
        Tables().Apply(document);
    } catch (const std::exception&) {
        // A value of the wrong type ends the load; what was set before it stays.
    }
}

bool isFeatureEnabled(int32_t feature) {
    std::lock_guard<std::mutex> guard(TablesLock());
    const auto& enabled = Tables().enabled;
    const auto found = enabled.find(feature);
    return found != enabled.end() && found->second;
}

// Returns a copy made under the lock; a reference could be left dangling by a later load or reset.
std::map<int32_t, float> featureParameters(int32_t feature) {
    std::lock_guard<std::mutex> guard(TablesLock());
    const auto& parameters = Tables().parameters;
    const auto found = parameters.find(feature);
    return found == parameters.end() ? std::map<int32_t, float>{} : found->second;
}

void resetConfigurationSettings() {
    std::lock_guard<std::mutex> guard(TablesLock());
    Tables().Reset();
}
