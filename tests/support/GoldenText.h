// Texts a test compares with a file kept beside the tests (a golden file), so that a change shows as the
// lines that changed rather than as a changed digest.
#pragma once

#include <string>

namespace testsupport {

// The differences between the golden file tests/<Name> and Text as `diff -u` shows them; empty when they are
// the same. When they differ, Text goes to build/tests/golden/<Name>, to be copied over the golden file once
// the change is meant.
std::string GoldenDifferences(const std::string& name, const std::string& text);

}  // namespace testsupport
