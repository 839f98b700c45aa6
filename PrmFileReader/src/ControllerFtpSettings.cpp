/*
 * Reads the controller log-in from the settings file's JSON object, key by key, and hands the
 * result over only when every key present has passed its check.
 */
#include "PrmFileReader/ControllerFtpSettings.h"

#include "StrictJson.h"
#include "win32/text.h"

bool readControllerFtpSettings(const std::filesystem::path& settingsFile, ControllerFtpSettings& settings) {
    Json::Value document;
    if (prmfile::ReadStrictJsonFile(settingsFile, document) != prmfile::JsonReadResult::Ok) return false;
    if (!document.isObject()) return false;
    if (!document.isMember("Controller FTP")) return true;
    const Json::Value& ftp = document["Controller FTP"];
    if (!ftp.isObject()) return false;

    // Work on a copy: a good "User" followed by a bad "Port" must leave the caller's settings as
    // they were.
    ControllerFtpSettings read = settings;
    if (ftp.isMember("User")) {
        if (!ftp["User"].isString()) return false;
        read.user = win32::FromUtf8(ftp["User"].asString());
    }
    if (ftp.isMember("Password")) {
        if (!ftp["Password"].isString()) return false;
        read.password = win32::FromUtf8(ftp["Password"].asString());
    }
    if (ftp.isMember("Port")) {
        const Json::Value& port = ftp["Port"];
        // isInt is tested first because asInt throws on an unsuitable value.
        if (!port.isInt() || port.asInt() < 1 || port.asInt() > 65535) return false;
        read.port = port.asInt();
    }
    settings = read;
    return true;
}
