// Built with NUVOL_WEB_ORIGIN "nuvol.app", a bare host name.
#include <gtest/gtest.h>

#include "fake/fake_backend.hpp"
#include "src/lib/startup.hpp"

namespace nuvol {
namespace {

// A scheme-less origin cannot parse as an absolute URL, so program_main must exit with 101 and
// only the parse message on stderr.
TEST(StartupDeathTest, AnOriginThatIsNoAbsoluteUrlIsFatalBeforeAnythingStarts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FakeBackendOptions options;
    // If startup got past the origin check, this would end the loop with 0, and the expected 101
    // would not match.
    options.after_ready = [](FakeBackend& backend, const ApplicationHandle&) { backend.exit(0); };
    FakeBackend::set_default_options(options);
    EXPECT_EXIT(program_main(), testing::ExitedWithCode(101),
                "^NUVOL_WEB_ORIGIN at build time is a URL: relative URL without a base\n$");
}

}  // namespace
}  // namespace nuvol
