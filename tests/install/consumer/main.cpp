// A tiny application: error texts and the device logger through the installed interface.
#include <cstdio>
#include <sstream>
#include <string>

#include "TVNSVII/TVNErrorCodes.h"
#include "TVNSVII/TVNLogger.h"
#include "TVNSVII/TVNSVIIDevice.h"

namespace {

// Mismatches are counted instead of ending the run, so one run reports them all; main turns the
// count into the exit code.
int failures = 0;

struct Expected {
    int id;
    const wchar_t* text;
};
// Every text of the string table, transcribed apart from the library's own data.
const Expected kExpected[] = {
#include "expected_string_table.inc"
};

void Expect(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

// Checks the text as well as the answer: for an unknown code the call returns false but must still
// fill the buffer, with a text that names the code.
void ExpectText(TVNSVII::CTVNSVIIDevice& device, int code, bool known, const wchar_t* text) {
    wchar_t buffer[168];
    const bool answer = device.getTVNErrorMessage(buffer, code);
    Expect(answer == known, "answer of getTVNErrorMessage");
    if (std::wstring(buffer) != text) {
        std::fprintf(stderr, "FAILED: text of %d: \"%ls\"\n", code, buffer);
        ++failures;
    }
}

}  // namespace

int main() {
    std::ostringstream log;
    TVNSVII::CLogger logger(L"app", TVNSVII::LOG_LEVEL | TVNSVII::LOG_FUNCTION);
    // The stream is declared before the logger, so it is destroyed after it and outlives its use
    // as a sink.
    logger.addSink(log, TVNSVII::LOG_INF);
    TVNSVII::SetDeviceLogger(&logger);
    {
        TVNSVII::CTVNSVIIDevice device;
        ExpectText(device, TVNSVII::TVN_OK, true, L"TVN Error Message: Operation completed successfully.");
        ExpectText(device, TVNSVII::TVN_ERR_TASK_RUNNING, true,
                   L"TVN Error Message: Cannot start new TVN Laser Tracker operation because other "
                   L"task is already running.");
        ExpectText(device, TVNSVII::TVN_ERR_FTP_LOGIN, true,
                   L"TVN Error Message: FTP connection to TVN Laser Tracker has failed. Check your "
                   L"firewall settings or contact TVN Support team. ");
        ExpectText(device, TVNSVII::TVN_ERR_PROBE_PRM_NOT_FOUND, true,
                   L"TVN Error Message: Probe prm file is not found.\n");
        ExpectText(device, 640, true,
                   L"TVN Error Message: TVN Laser Tracker accessory PRM File format is not correct. "
                   L"Contact TVN Support team(#640)");
        // Having a named constant is not enough: this code and the next have no text in the table,
        // so they are answered as invalid.
        ExpectText(device, TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE, false,
                   L"TVN Error Message: Invalid error code(#20)");
        ExpectText(device, TVNSVII::TVN_ERR_SCANNER_LINK_DOWN, false,
                   L"TVN Error Message: Invalid error code(#836)");

        // Every code of the table, and every other code up to 3000 as an invalid one.
        bool inTable[3001] = {};
        for (const Expected& e : kExpected) {
            ExpectText(device, e.id, true, (L"TVN Error Message: " + std::wstring(e.text)).c_str());
            // The range check keeps the index inside the 3001 flags. A table code outside 0 to
            // 3000 still has its text checked, but needs no mark for the loop below.
            if (e.id >= 0 && e.id <= 3000) inTable[e.id] = true;
        }
        for (int code = 0; code <= 3000; ++code)
            if (!inTable[code])
                ExpectText(device, code, false,
                           (L"TVN Error Message: Invalid error code(#" + std::to_wstring(code) + L")").c_str());

        // Room for 11 characters and the terminator, so the text is cut after "TVN Error M". The
        // answer stays true although the text was shortened.
        wchar_t small[12];
        Expect(device.getTVNErrorMessage(small, 12, TVNSVII::TVN_ERR_TASK_RUNNING), "bounded answer");
        Expect(std::wstring(small) == L"TVN Error M", "bounded text");
    }
    // Detached while the logger still exists and after the device is gone, so the library is not
    // left holding a pointer to a destroyed local.
    TVNSVII::SetDeviceLogger(nullptr);
    Expect(log.str().find("INF TVNSVII::CTVNSVIIDevice::getTVNErrorMessage Entered.\n") !=
               std::string::npos,
           "members log their entry");

    if (failures == 0) std::printf("consumer: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
