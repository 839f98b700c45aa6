/*
 * Checks how a JSON settings file turns into feature switches, feature parameters and FTP
 * settings. The switches and parameters live in process-wide state that each load changes, so the
 * fixture resets that state around every test and gives each test its own temporary folder. Tests
 * write a JSON text, load it, then query the global state; the FTP settings instead go into a
 * struct the caller passes in. Much of the checking concerns bad input: what is kept, what is
 * ignored and what is reported.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "PrmFileReader/ControllerFtpSettings.h"
#include "PrmFileReader/SoftwareSettings.h"

namespace {

class SettingsFile : public ::testing::Test {
protected:
    // The reset comes before anything else because switches set by an earlier test in the same
    // process would otherwise still be on.
    void SetUp() override {
        resetConfigurationSettings();
        // The test name keeps the folders of different tests apart when they run at the same time.
        folder = std::filesystem::temp_directory_path() /
                 ("tvn-settings-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        resetConfigurationSettings();
    }
    // Each call overwrites the same file. The temporary stream is destroyed at the end of its
    // statement, so the text is flushed and closed before the path is handed to a loader.
    std::filesystem::path Write(const std::string& json) {
        const auto file = configurationSettingsPath(folder);
        std::ofstream(file, std::ios::binary) << json;
        return file;
    }
    // The position in the result is the feature id, so {false, false, true, ...} means id 2 is on.
    // Id 0 is the one that unknown names switch.
    static std::vector<bool> Features() {
        std::vector<bool> on;
        for (int id = 0; id <= 5; ++id) on.push_back(isFeatureEnabled(id));
        return on;
    }

    std::filesystem::path folder;
};

TEST_F(SettingsFile, NoFileLeavesEveryFeatureOff) {
    loadConfigurationSettings(folder / "missing" / kConfigurationSettingsFileName);
    EXPECT_EQ(Features(), std::vector<bool>(6, false));
    // An id outside the known range answers false rather than failing.
    EXPECT_FALSE(isFeatureEnabled(77));
    EXPECT_EQ(configurationSettingsPath(folder), folder / "ConfigurationSettings.tvnprm");
}

TEST_F(SettingsFile, SwitchesAcceptBoolsAndNumbers) {
    // A number counts as on when it is not zero: 2.5 switches its feature on, 0 leaves it off.
    loadConfigurationSettings(Write(R"({"Software Configuration": {"Down Direction PNT": true,
        "Override Homing": 0, "Quibbon Initialization": 2.5}})"));
    EXPECT_EQ(Features(), (std::vector<bool>{false, false, true, true, false, false}));
}

TEST_F(SettingsFile, UnknownNameSwitchesIdZeroOnly) {
    loadConfigurationSettings(Write(R"({"Software Configuration": {"Teleport": true}})"));
    EXPECT_EQ(Features(), (std::vector<bool>{true, false, false, false, false, false}));
}

// Members are visited in byte order of their names; the string ends the load there.
TEST_F(SettingsFile, WrongTypeEndsTheLoadKeepingEarlierSwitches) {
    // External sorts before Hold, and Hold before Override. The external switch is therefore
    // applied although it comes last in the text, and the homing switch, first in the text, is
    // never reached.
    loadConfigurationSettings(Write(R"({"Software Configuration": {"Override Homing": true,
        "Hold Position After Disconnect": "yes", "External PNT Triggering": true}})"));
    EXPECT_TRUE(isFeatureEnabled(kExternalPntTriggering));
    EXPECT_FALSE(isFeatureEnabled(kHoldPositionAfterDisconnect));
    EXPECT_FALSE(isFeatureEnabled(kOverrideHoming));
}

TEST_F(SettingsFile, MalformedJsonChangesNothing) {
    // In order: a trailing comma, a repeated name, text after the end, a comment, an array at the
    // top level and an empty file. Nothing resets the state between rounds, so a switch that
    // leaked from one text would also fail the later ones.
    for (const char* text : {R"({"Software Configuration": {"Down Direction PNT": true,}})",
                             R"({"Software Configuration": {"Down Direction PNT": true, "Down Direction PNT": false}})",
                             R"({"Software Configuration": {"Down Direction PNT": true}} trailing)",
                             R"(// comment
                                {"Software Configuration": {"Down Direction PNT": true}})",
                             R"(["Software Configuration"])", ""}) {
        loadConfigurationSettings(Write(text));
        EXPECT_EQ(Features(), std::vector<bool>(6, false)) << text;
    }
}

// Valid JSON nested beyond the reader's stack limit: unreadable, and nothing throws.
TEST_F(SettingsFile, DeeplyNestedJsonIsUnreadableWithoutThrowing) {
    // The valid switch stands before the deep part, so its staying off shows that nothing is
    // applied until the whole text has been parsed.
    const auto file = Write(R"({"Software Configuration": {"Down Direction PNT": true}, "Deep": )" +
                            std::string(5000, '[') + std::string(5000, ']') + "}");
    EXPECT_NO_THROW(loadConfigurationSettings(file));
    EXPECT_EQ(Features(), std::vector<bool>(6, false));
    ControllerFtpSettings settings;
    EXPECT_FALSE(readControllerFtpSettings(file, settings));
}

TEST_F(SettingsFile, ParametersReplaceTheMapOfAnEnabledFeatureOnly) {
    EXPECT_EQ(featureParameters(kOverrideHoming), (std::map<int32_t, float>{{kRtOffset, 0.0f}}));
    // The feature is off, so its 9.0 is ignored and the default map stays.
    loadConfigurationSettings(Write(R"({"Software Configuration": {"Override Homing": false},
        "Software Parameter": {"Override Homing": {"RT Offset": 9.0}}})"));
    EXPECT_EQ(featureParameters(kOverrideHoming), (std::map<int32_t, float>{{kRtOffset, 0.0f}}));
    // An unknown parameter name is not dropped: its value is stored under
    // kUnknownSoftwareParameter, and the integer 1 becomes 1.0f.
    loadConfigurationSettings(Write(R"({"Software Configuration": {"Override Homing": true},
        "Software Parameter": {"Override Homing": {"RT Offset": 2.5, "Other": 1}}})"));
    EXPECT_EQ(featureParameters(kOverrideHoming),
              (std::map<int32_t, float>{{kUnknownSoftwareParameter, 1.0f}, {kRtOffset, 2.5f}}));
}

TEST_F(SettingsFile, SecondLoadMergesIntoTheFirst) {
    loadConfigurationSettings(Write(R"({"Software Configuration": {"Down Direction PNT": true}})"));
    // This overwrites the file, so the first switch can only survive in the loaded state.
    loadConfigurationSettings(Write(R"({"Software Configuration": {"Override Homing": true}})"));
    EXPECT_TRUE(isFeatureEnabled(kDownDirectionPnt));
    EXPECT_TRUE(isFeatureEnabled(kOverrideHoming));
}

TEST_F(SettingsFile, ControllerFtpDefaultsAndOverrides) {
    ControllerFtpSettings settings;
    EXPECT_EQ(settings.user, L"root");
    EXPECT_EQ(settings.password, L"mudlark");
    EXPECT_EQ(settings.port, 21);
    EXPECT_FALSE(readControllerFtpSettings(folder / "missing.tvnprm", settings));
    // A readable file without the FTP section is a success and leaves the settings as they were;
    // only the missing file above gives false.
    EXPECT_TRUE(readControllerFtpSettings(Write(R"({"Software Configuration": {}})"), settings));
    EXPECT_EQ(settings.port, 21);

    EXPECT_TRUE(readControllerFtpSettings(Write(R"({"Controller FTP": {"Password": "p\u00e9", "Port": 2121}})"), settings));
    EXPECT_EQ(settings.user, L"root");
    EXPECT_EQ(settings.password, L"p\u00e9");
    EXPECT_EQ(settings.port, 2121);
}

TEST_F(SettingsFile, ControllerFtpFaultsKeepEarlierValues) {
    // User is valid in several of these texts, yet it must stay root: a fault in any field
    // discards the whole section. Ports 0 and 70000 fall outside 1 to 65535, and a port given as a
    // string is refused.
    for (const char* text : {R"({"Controller FTP": {"User": "x", "Port": 0}})",
                             R"({"Controller FTP": {"User": "x", "Port": 70000}})",
                             R"({"Controller FTP": {"User": "x", "Port": "21"}})",
                             R"({"Controller FTP": {"User": 5}})", R"({"Controller FTP": []})",
                             R"({"Controller FTP": {"User": "x",}})"}) {
        ControllerFtpSettings settings;
        EXPECT_FALSE(readControllerFtpSettings(Write(text), settings)) << text;
        EXPECT_EQ(settings.user, L"root") << text;
        EXPECT_EQ(settings.port, 21) << text;
    }
}

}  // namespace
