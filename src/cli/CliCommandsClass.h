// The four commands of velloran-cli. Each returns the exit status: 0 success, 1 the work ended with
// errors (each printed), 2 the input cannot be used.
#pragma once

#include "cli/CliArgumentsClass.h"

constexpr int kCliExitSuccess = 0;
constexpr int kCliExitErrors = 1;
constexpr int kCliExitUnusable = 2;

int CliBackup(const TCliArguments& Arguments);
int CliRestore(const TCliArguments& Arguments);
int CliInfo(const TCliArguments& Arguments);
int CliVerify(const TCliArguments& Arguments);
