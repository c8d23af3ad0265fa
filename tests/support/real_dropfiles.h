// The drop files other boards and door authors wrote, kept outside the project
// beside its clone (../shared/samples/real-dropfiles; GANVIX_REAL_DROPFILES
// names another folder); see shared_samples.h for a clone without them.
#pragma once

#include <filesystem>
#include <string>

#include "support/shared_samples.h"

namespace testing_support {

std::filesystem::path RealDropFiles();
// "" when the folder is there and holds something; else the line that says
// what is missing.
std::string RealDropFilesAbsence();
// The bytes of a file under the folder ("" when it cannot be read).
std::string RealDropFile(const std::string& relative);

}  // namespace testing_support

// First thing in a test (or its SetUp) that reads the real drop files.
#define GANVIX_NEEDS_REAL_DROPFILES() \
  GANVIX_NEEDS_SAMPLES(::testing_support::RealDropFilesAbsence())
