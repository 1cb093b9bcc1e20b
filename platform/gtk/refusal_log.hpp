#pragma once
// The lines of what the window refuses a page or a frame. Anything of another
// origin can ask again and again, so a kind of refusal writes at most
// `RateLimit::max_per_span` lines within a span; what it leaves out is counted
// and told in one line once that span is over.
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/rate_limit.hpp"

namespace nuvol::gtk {

class RefusalLog {
  public:
    static constexpr std::chrono::seconds span{10};

    // The line "<head> <address><reason>" (the reason carries the line feed),
    // or nothing when its kind (head and reason) has written its lines within
    // the span before `now`: then it is counted.
    std::optional<std::string> line(std::string_view head, std::string_view address,
                                     std::string_view reason, Instant now);

    // The lines telling how many of each kind were left out, for every kind
    // whose span is over by `now`.
    std::vector<std::string> left_out(Instant now);

    // When the next such line is due, if any is.
    std::optional<Instant> next_due() const;

  private:
    struct Kind {
        std::string head;
        std::string reason;  // without its line feed
        RateLimit lines{span};
        std::size_t left_out = 0;
        Instant due{};  // when the lines left out are told
    };
    std::map<std::string, Kind, std::less<>> kinds_;  // by head and reason
};

// Writes one refusal line of the window's (main thread): see RefusalLog.
void write_refusal(std::string_view head, std::string_view address, std::string_view reason);

}  // namespace nuvol::gtk
