// The viewer's tests share this fixture: a headless console, a test clock on
// 22 December 2026, the door session of a local caller, a user file written by
// the test into a temporary board directory, and, for remote callers, a fake
// UART on COM1 that records what the caller is sent.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock.h"
#include "support/count_of.h"
#include "support/enigma_db.h"
#include "support/fake_uart_bus.h"
#include "support/temp_dir.h"
#include "support/user_records.h"

namespace viewer_test {

using UserFixture = testing_support::UserFields;

class ViewerTest : public ::testing::Test {
 protected:
  ViewerTest();
  ~ViewerTest() override;

  // Writes MWORK\USERS.DAT under the board directory, points the viewer at
  // it and sets userCount as start-up would.
  void WriteUsers(const std::vector<UserFixture>& users);
  // Writes an ENiGMA user database under the board directory, chooses it as
  // the user base and sets userCount as start-up would.
  void WriteEnigmaUsers(const std::vector<testing_support::EnigmaUser>& users);
  // A remote ANSI caller at rate on COM1, through the fake UART.
  void BecomeRemote(std::int32_t rate = 9600);
  // Keys typed at the local keyboard.
  void Type(std::string_view keys);

  // Runs body; the exit code of the halt that ended it, or -1 when it returned.
  int RunUntilHalt(const std::function<void()>& body);

  // Row (1-25) of the local screen as 80 characters, and a cell's attribute.
  std::string Row(int row) const;
  std::uint8_t Attr(int column, int row) const;
  // Every row of the output window that holds text, joined by newlines.
  std::string Screen() const;

  // What the caller has been sent so far.
  const std::string& Sent() const { return uart_->transmitted; }

  host::ScopedTestClock clock_{host::LocalDateTime{2026, 12, 22, 12, 0, 0, 0}};
  testing_support::TempDir board_;
  std::unique_ptr<testing_support::FakeUartBus> uart_;
};

using testing_support::CountOf;

// Today's date as the user file writes it, for the fixed test clock.
inline constexpr std::string_view kToday = "12/22/26";

}  // namespace viewer_test
