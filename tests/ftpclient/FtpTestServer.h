/*
 * Sets up two temporary folders, serves one of them over FTP and ties the server and both folders
 * to the lifetime of one object. Tests place files in the served folder, let a client move them
 * and compare the results on disk. Construction does not report failure by itself, so a test must
 * check started() before it uses the port.
 */
#pragma once
// A served folder and a local folder, with the simulated controller's FTP server on an
// ephemeral port of the given loopback address. stall() freezes the server (it keeps its
// sockets but answers nothing) until resume() or the end of the fixture.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/FtpServerProcess.h"

namespace testftp {

inline constexpr const char* kUser = "root";
inline constexpr const char* kPassword = "t3st-secret";

// mkdtemp replaces the Xs in place, so it needs a writable string. An empty path signals failure,
// and the constructor checks for it.
inline std::filesystem::path MakeTempFolder(const char* stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

inline void WriteFile(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the content is complete on
    // disk before a client asks for it.
    std::ofstream(file, std::ios::binary) << content;
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened reads as an empty string, just like an empty file; tests that
    // must tell them apart ask exists().
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FtpTestServer {
public:
    explicit FtpTestServer(const std::string& address) : address_(address) {
        served_ = MakeTempFolder("tvn-ftp-served");
        local_ = MakeTempFolder("tvn-ftp-local");
        sim::FtpServerProcess::Options options;
        options.address = address;
        options.root = served_;
        options.user = kUser;
        options.password = kPassword;
        // The server starts only if both folders exist, because && stops at the first failure. In
        // that case error_ stays empty.
        started_ = !served_.empty() && !local_.empty() && server_.start(options, &error_);
    }
    ~FtpTestServer() {
        // A frozen process does not act on an ordinary termination signal until it continues, so
        // it is woken before stop().
        resume();
        server_.stop();
        // The error_code overloads keep a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(served_, ec);
        std::filesystem::remove_all(local_, ec);
    }
    bool started() const { return started_; }
    const std::string& error() const { return error_; }
    const std::string& address() const { return address_; }
    // Each byte becomes one wide character, which is right for plain ASCII addresses.
    std::wstring wideAddress() const { return std::wstring(address_.begin(), address_.end()); }
    int port() const { return server_.port(); }
    const std::filesystem::path& served() const { return served_; }
    const std::filesystem::path& local() const { return local_; }

    void stall() {
        // The negative number signals the whole process group, so session processes in it freeze
        // too. The check for a positive pid matters: kill with 0 would stop the group of the test
        // itself.
        if (!stalled_ && server_.pid() > 0) stalled_ = ::kill(-server_.pid(), SIGSTOP) == 0;
    }
    void resume() {
        if (stalled_) ::kill(-server_.pid(), SIGCONT);
        stalled_ = false;
    }

private:
    std::string address_;
    std::filesystem::path served_;
    std::filesystem::path local_;
    sim::FtpServerProcess server_;
    std::string error_;
    bool started_ = false;
    bool stalled_ = false;
};

}  // namespace testftp
