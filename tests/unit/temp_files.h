// A scratch folder per test process, removed when it ends, and whole files.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

inline std::string temp_path(const std::string& name) {
    struct TempDir {
        std::string path;
        TempDir() {
            char pattern[] = "/tmp/quorlen_unit_test_XXXXXX";
            const char* made = mkdtemp(pattern);
            path = made ? made : "";
        }
        ~TempDir() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    };
    static TempDir dir;
    return dir.path + "/" + name;
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}
