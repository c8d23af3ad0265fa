// A door on the local console and, when asked, a remote caller on a fake UART
// at COM1, with a test clock: the screen tests read the local cells and the
// bytes the caller was sent. Steps given to Script() run one at a time each
// time the door is about to wait, so a test can type on either side while a
// loop of the door runs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "comm/door_output.h"
#include "comm/local_ansi.h"
#include "comm/uart_driver.h"
#include "console/console.h"
#include "door/door.h"
#include "host/clock.h"
#include "host/halt.h"
#include "host/host_wait.h"
#include "session/screen_copy.h"
#include "session/status_line.h"
#include "session/sysop_chat.h"
#include "support/fake_uart_bus.h"
#include "support/fresh_state.h"
#include "support/scripted_waits.h"

namespace screen_test {

using testing_support::ScriptedWaits;

class DoorScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::Window(1, 1, 80, 23);
    console::textAttr = 7;
  }
  void TearDown() override {
    comm::PortClose();
    testing_support::StartAfresh();
  }

  // A caller at 2400 bit/s on COM1.
  void MakeRemote() {
    bus_.Install();
    door::Current().session.baudRate = 2400;
    door::Current().session.comPort = 1;
    comm::PortOpen(1);
    comm::PortSetParams(2400, 8, 0, 1);
    // A caller well into the session: its first clear (with the colour the
    // first one brings) is behind it.
    door::Current().port.callerCleared = true;
    bus_.transmitted.clear();
  }

  // Fills rows 1 to 25 with a pattern of characters and attributes through
  // the video memory, as a screen the caller had in front of them.
  static void FillScreen() {
    std::uint8_t* video = console::VideoMemory();
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        int offset = (row - 1) * 160 + (column - 1) * 2;
        video[offset] = static_cast<std::uint8_t>('A' + (row + column) % 26);
        video[offset + 1] = static_cast<std::uint8_t>(row <= 12 ? 0x1E : 0x07);
      }
    }
  }

  static std::string Row(int row, int column1 = 1, int column2 = 80) {
    std::string s;
    for (int column = column1; column <= column2; ++column) {
      s.push_back(static_cast<char>(console::CellChar(column, row)));
    }
    return s;
  }

  static std::string Screen() {
    const std::uint8_t* video = console::VideoMemory();
    return std::string(reinterpret_cast<const char*>(video), console::kVideoBytes);
  }

  std::string Sent() const { return bus_.transmitted; }

  // The local screen is back as before was: rows 1 to 22 and row 23 up to
  // column 78 exactly (what the repaint sends), column 79 of row 23 a blank.
  static void ExpectScreenBack(const std::string& before, bool withColours) {
    std::string now = Screen();
    for (int row = 1; row <= 23; ++row) {
      SCOPED_TRACE(row);
      int columns = row == 23 ? 78 : 80;
      for (int column = 1; column <= columns; ++column) {
        std::size_t at = static_cast<std::size_t>((row - 1) * 160 + (column - 1) * 2);
        ASSERT_EQ(now[at], before[at]) << "column " << column;
        if (withColours) {
          ASSERT_EQ(now[at + 1], before[at + 1]) << "column " << column;
        }
      }
    }
    EXPECT_EQ(console::CellChar(79, 23), ' ');
  }

  host::ScopedTestClock clock_;
  testing_support::FakeUartBus bus_;
  ScriptedWaits script_;
};

}  // namespace screen_test
