/*
 * Writes refusal lines to standard error, at most a bounded number per kind (head plus reason)
 * within each span, and later sums up the lines it held back. write_refusal asks the one
 * main-thread RefusalLog for a line. When it gets none, it arms a single GLib timeout for the
 * earliest due summary. When that timeout fires, it writes every summary that is due and arms the
 * timeout again for whatever is still pending. pending_timer is the shared state that keeps only
 * one timeout scheduled at a time.
 */
#include "platform/gtk/refusal_log.hpp"

#include <glib.h>

#include <algorithm>

#include "platform/stderr.hpp"

namespace nuvol::gtk {

std::optional<std::string> RefusalLog::line(std::string_view head, std::string_view address,
                                              std::string_view reason, Instant now) {
    // The separator keeps different splits of the same text, such as head "a b" with reason "c"
    // and head "a" with reason "b c", as distinct kinds.
    std::string kind_name = std::string(head) + '\x1f' + std::string(reason);
    auto found = kinds_.find(kind_name);
    if (found == kinds_.end()) {
        Kind kind;
        kind.head = head;
        // Trailing line feeds are cut for the summary, so ": x\n" becomes ": x". A reason that is
        // empty or all line feeds gives npos + 1 == 0, which leaves an empty string.
        kind.reason = reason.substr(0, reason.find_last_not_of('\n') + 1);
        found = kinds_.emplace(std::move(kind_name), std::move(kind)).first;
    }
    Kind& kind = found->second;
    if (kind.lines.take(now)) {
        return std::string(head) + " " + named_address(address) + std::string(reason);
    }
    // Only the first line dropped since the last summary sets the due time, so the summary comes
    // one span after that line, however many follow it.
    if (kind.left_out++ == 0) {
        kind.due = now + span;
    }
    return std::nullopt;
}

std::vector<std::string> RefusalLog::left_out(Instant now) {
    std::vector<std::string> lines;
    for (auto& [name, kind] : kinds_) {
        // Skips kinds that have dropped nothing, and kinds whose span is not over yet.
        if (kind.left_out == 0 || kind.due > now) {
            continue;
        }
        lines.push_back("Left out " + std::to_string(kind.left_out) + " more lines \"" +
                        kind.head + " …" + kind.reason + "\" within " +
                        std::to_string(span.count()) + " seconds\n");
        kind.left_out = 0;
    }
    return lines;
}

std::optional<Instant> RefusalLog::next_due() const {
    std::optional<Instant> next;
    for (const auto& [name, kind] : kinds_) {
        if (kind.left_out != 0 && (!next || kind.due < *next)) {
            next = kind.due;
        }
    }
    return next;
}

namespace {

RefusalLog& refusal_log() {
    // A function-local static, created on first use.
    static RefusalLog log;  // main thread only
    return log;
}

// Nonzero while a timeout is scheduled.
guint pending_timer = 0;

void tell_left_out(gpointer);

// Tells the lines left out when the first of them is due.
void wait_for_next_due(Instant now) {
    auto due = refusal_log().next_due();
    // An armed timer already calls this function again when it fires, so no second timer is added.
    if (pending_timer != 0 || !due) {
        return;
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*due - now);
    // An overdue time gives a negative wait, which is clamped to 0. For example, a due time 3 ms
    // ago gives -3, and the timeout runs at the next idle turn.
    pending_timer = g_timeout_add_once(static_cast<guint>(std::max<long long>(wait.count(), 0)),
                                       tell_left_out, nullptr);
}

void tell_left_out(gpointer) {
    pending_timer = 0;
    Instant now = monotonic_now();
    for (const std::string& line : refusal_log().left_out(now)) {
        write_stderr_line(line);
    }
    wait_for_next_due(now);
}

}  // namespace

void write_refusal(std::string_view head, std::string_view address, std::string_view reason) {
    Instant now = monotonic_now();
    if (auto line = refusal_log().line(head, address, reason, now)) {
        write_stderr_line(*line);
    } else {
        // A line is held back only here, so only here can a new due time appear.
        wait_for_next_due(now);
    }
}

}  // namespace nuvol::gtk
