// Reading perft counts from EPD lines of the form "FEN ;D1 n ;D2 n ...".
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct PerftCase {
    std::string fen;
    std::vector<std::pair<int, unsigned long long>> depths;
};

inline std::vector<PerftCase> read_perft_file(const std::string& path) {
    std::vector<PerftCase> cases;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream ss(line);
        std::string field;
        PerftCase c;
        bool first = true;
        while (std::getline(ss, field, ';')) {
            size_t a = field.find_first_not_of(' '), b = field.find_last_not_of(' ');
            if (a == std::string::npos) continue;
            field = field.substr(a, b - a + 1);
            if (first) {
                c.fen = field;
                first = false;
                continue;
            }
            if (field.size() > 1 && field[0] == 'D') {
                int d = std::stoi(field.substr(1));
                size_t sp = field.find(' ');
                if (sp != std::string::npos) c.depths.push_back({d, std::stoull(field.substr(sp + 1))});
            }
        }
        if (!c.fen.empty()) cases.push_back(c);
    }
    return cases;
}
