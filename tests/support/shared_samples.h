// Real files other software wrote, kept outside the project beside its clone
// (../shared/samples/<folder>, or the folder a setting names). A clone alone
// has none: a test that reads them skips with one line saying what is
// missing, except under CI=true, where the folder is part of the set-up and
// its absence fails. real_dropfiles.h and real_userbases.h name the folders.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

// The folder setting names when it is set and not empty, else
// ../shared/samples/folder beside the clone.
std::filesystem::path SharedSamples(const char* setting, std::string_view folder);
// "" when dir is there and holds something; else the line that says what is
// missing, beginning with label.
std::string SamplesAbsence(const std::filesystem::path& dir, std::string_view label);
// The bytes of a file under dir ("" when it cannot be read).
std::string SampleFile(const std::filesystem::path& dir, const std::string& relative);
bool UnderCi();

}  // namespace testing_support

// First thing in a test (or its SetUp) that reads real samples: absence is
// the SamplesAbsence line of their folder.
#define GANVIX_NEEDS_SAMPLES(absence)                                                    \
  do {                                                                                   \
    std::string ganvix_absence_ = (absence);                                             \
    if (!ganvix_absence_.empty()) {                                                      \
      if (::testing_support::UnderCi()) FAIL() << ganvix_absence_;                       \
      GTEST_SKIP() << ganvix_absence_ << " (a clone alone has none beside it): skipped"; \
    }                                                                                    \
  } while (false)
