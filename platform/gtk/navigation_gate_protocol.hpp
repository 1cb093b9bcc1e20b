#pragma once
// The question the web process extension asks the program before a top-level
// navigation reaches the network, and the answer it waits for. One connection
// carries one question: "<page id>\t<url>\n", answered by "1\n" (go on) or
// "0\n" (cancel).
namespace nuvol::navigation_gate {

inline constexpr char socket_name[] = "navigation-gate";
inline constexpr char proceed = '1';
inline constexpr char cancel = '0';
// How long the web process waits for an answer before it cancels.
inline constexpr int answer_timeout_seconds = 60;

}  // namespace nuvol::navigation_gate
