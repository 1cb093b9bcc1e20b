#pragma once
// Loads the URL conformance data (tests/data/urltestdata.json) for the tests and
// the benchmark.
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace nuvol::url_test {

inline bool is_surrogate_escape(const std::string& text, std::size_t i, char first, char last) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
        return false;
    char d0 = static_cast<char>(text[i + 2] | 0x20), d1 = static_cast<char>(text[i + 3] | 0x20);
    return d0 == 'd' && d1 >= first && d1 <= last;
}

// The data holds lone UTF-16 surrogates, which a browser turns into U+FFFD
// before parsing; the JSON reader refuses them, so they are replaced first.
inline std::string replace_lone_surrogates(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (is_surrogate_escape(text, i, '8', 'b')) {
            if (is_surrogate_escape(text, i + 6, 'c', 'f')) {
                out.append(text, i, 12);
                i += 11;
            } else {
                out.append("\\uFFFD");
                i += 5;
            }
        } else if (is_surrogate_escape(text, i, 'c', 'f')) {
            out.append("\\uFFFD");
            i += 5;
        } else {
            out.append(text, i, 2);
            ++i;
        }
    }
    return out;
}

inline nlohmann::json load_url_test_data(const std::string& source_dir) {
    std::ifstream file(source_dir + "/tests/data/urltestdata.json", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

}  // namespace nuvol::url_test
