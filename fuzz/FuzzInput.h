// What every fuzz target shares: a private temporary folder for the files the input becomes, and the rule
// that bad input may end only in one of the system's own exceptions (a clear error). Anything else that
// escapes, a standard library exception included (a failed allocation, an index out of range), reaches
// libFuzzer as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace fuzzinput {

// The folder, with a trailing delimiter, that this process keeps its files in; removed at exit.
const std::string& Folder();
// Writes the input into Folder() + name, replacing what the file held, and returns the file's path.
std::string FileWrite(const std::string& name, const uint8_t* data, size_t size);
// Runs body; a platform::Exception is the expected answer to bad input and ends the run quietly.
void Run(const std::function<void()>& body);

}  // namespace fuzzinput
