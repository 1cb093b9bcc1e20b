/*
 * Splits in one left-to-right scan, building each argument in `current` while `quoted` decides
 * whether white space is literal.
 */
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/os.hpp"

namespace nuvol::os {

std::vector<std::string> split_command_line(std::string_view text) {
    std::vector<std::string> args;
    std::string current;
    bool in_argument = false;
    bool quoted = false;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (in_argument) {
                args.push_back(std::move(current));
                current.clear();
                in_argument = false;
            }
            ++i;
            continue;
        }
        // Set before any quote is handled, so a lone pair of quotes still yields an empty
        // argument.
        in_argument = true;
        if (c == '\\') {
            std::size_t count = 0;
            // Backslashes are counted first, because their meaning depends on whether a quote
            // follows. Three then a quote give one backslash and a literal quote; four give two
            // and leave the quote to toggle quoting.
            while (i < text.size() && text[i] == '\\') {
                ++count;
                ++i;
            }
            if (i < text.size() && text[i] == '"') {
                current.append(count / 2, '\\');
                if (count % 2 == 1) {
                    current.push_back('"');
                    ++i;
                }
                // An even count leaves the quote to the next round, which
                // opens or closes a quoted part.
            } else {
                current.append(count, '\\');
            }
            continue;
        }
        if (c == '"') {
            // Inside quotes, a doubled quote is one literal quote and quoting stays on; outside,
            // the pair just opens and closes.
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                current.push_back('"');
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current.push_back(c);
        ++i;
    }
    // The last argument ends with the text, even when a quote is left open.
    if (in_argument) {
        args.push_back(std::move(current));
    }
    return args;
}

}  // namespace nuvol::os
