#pragma once
// Root may read, search and remove in any folder, so a refusal by the
// system can only be seen as another user: a test that checks one runs
// itself again as nobody when it finds itself root.
#include <string>

namespace dayweave::testing {

bool running_as_root();

// Runs the one test `suite.name` of this test binary again, as the user
// nobody (through setpriv, with no groups), in a home and working folder
// nobody may use; fails the calling test unless it ran there and passed.
void expect_passes_as_nobody(const std::string& test_name);

}  // namespace dayweave::testing
