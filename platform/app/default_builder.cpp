// Kept apart so that only executables that make a builder with the platform's
// defaults need a make_default_backend().
#include "platform/app/app_state.hpp"

namespace nuvol {

AppBuilder::AppBuilder() : AppBuilder(make_default_backend()) {}

}  // namespace nuvol
