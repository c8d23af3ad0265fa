/*
 * Sends the menu, the list header and the exit screen as RIPscrip commands, drawing instructions
 * written as plain text, through comm::DoorWrite. The order of the pieces matters: a button style
 * (1B) holds for the buttons (1U) sent after it. A button ends with the text it sends back when
 * clicked, so a click reaches the program as typed input, and the menu's buttons must carry the
 * keys that FindMenuCommand knows. The exit scene alone goes on after drawing, with a progress bar
 * that a key can end.
 */
#include "app/rip_scenes.h"

#include <cstdint>
#include <initializer_list>
#include <span>

#include "app/main_menu.h"
#include "app/viewer.h"
#include "comm/door_output.h"
#include "console/console.h"
#include "door/door.h"
#include "session/input.h"
#include "text/text.h"
#include "text/text_utils.h"

namespace app {
namespace {

static_assert(kSceneLocationRows[0].size() >= 44 && kSceneLocationRows[0].size() <= 46);
static_assert(kSceneLocationRows[1].size() >= 44 && kSceneLocationRows[1].size() <= 46);
static_assert(kSceneLocationRows[2].size() >= 44 && kSceneLocationRows[2].size() <= 46);

// The pieces are views, used while the call runs, so a temporary made in the argument list lives
// long enough.
void Send(std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) comm::DoorWrite(piece);
}

}  // namespace

void SendMenuScene() {
  Send({
      "!|*",
      "!|1K|w000X271610|w000X271610|c0F|W00|=00000001|S010F|p0400000504HN04HS00",
      "!|p040078057405040000|c08|S0108|p0400780574HN74HS78|p04HS78HN74HN04HS00|c07",
      "!|L00000504|L00780574|LHN74HS78|LHN04HS00|S0107|B0504HN0C|B05080F74|B0F6WHN74",
      "!|BHD0CHN74|c08|S0108|p040K0G0F0CHD0CH80G|p040K0G0F0C0F6W0K6S|c0F|S010F",
      "!|p040K6S0F6WHD6WH86S|p04H86SHD6WHD0CH80G|c07|LHD0CH80G|LH86SHD6W|L0K6S0F6W",
      "!|L0F0C0K0G|c08|L0504HN04|L05040574|c0F|L0574HN74|LHN74HN04|c07|X0504|X0574",
      "!|XHN74|XHN04|c0F|L0E0BHF0B|L0E0B0E6X|c08|L0E6XHF6X|LHF6XHF0B|c07|X0E0B|X0E6X",
      "!|XHF6X|XHF0B|s3K3K3K3K3K3K5D3J01|B0L0HH76R|a0208",
      "!|1B00000200LC0302000F080700000F07000000|Y07000100",
      "!|1U0U0OGY1R0000<>",
      kProgramTitle,
      "      ",
      kMakerNotice,
      "<>",
      "!|1B8C0C0201F6020F000F08070006040700008C|Y00000100",
      "!",
  });
  std::span<const MenuCommand> menu = MainMenu();
  const MenuCommand& toTheBoard = menu.back();
  for (const MenuCommand& command : menu.first(menu.size() - 1)) {
    // For 'V' this sends "|1U502800002E00<>View all users<>V". The key is a single char without a
    // closing NUL, so the view needs its length of 1.
    Send({command.ripButton, command.ripLabel, "<>", std::string_view(&command.key, 1)});
  }
  // One text: a long board name pushes the scene's end markers past 255 bytes,
  // and they are cut with it.
  text::Text last = "|1BF00C0201F6020F000F0807000604070000F0";
  // The style that last begins with holds for this button alone, and the board's name goes into
  // its label before the closing <>.
  last += toTheBoard.ripButton;
  last += toTheBoard.ripLabel;
  last += text::TrimText(door::Current().session.bbsName);
  last += "<>";
  last += toTheBoard.key;
  last += "|#|#|#";
  comm::DoorWrite(last);
}

void SendListHeaderScene() {
  // The Stop button sends 's', which AddListRow takes as a stop; the wide button sends 'P', which
  // like any other key brings the next page.
  Send({
      "!|*",
      "!|1K|w0000270U10|c0F|W00|=00000001|S0107|B017EHQ98|S010F|p04017E077JHK7JHQ7E",
      "!|p04017E01980793077J|c08|S0108|p0401980793HK93HQ98|p04HQ98HK93HK7JHQ7E|c07",
      "!|L017E077J|L07930198|LHK93HQ98|LHK7JHQ7E|c08|L0F8AHC8A|L0F8A0F8Y|c0F|L0F8YHC8Y",
      "!|LHC8YHC8A|c07|X0F8A|X0F8Y|XHC8Y|XHC8A|c08|L0F7P0F85|L0F7PHC7P|c0F|L0F85HC85",
      "!|LHC7PHC85|c07|X0F85|X0F7P|XHC7P|XHC85|1B2X0E0201FA020F000F08070006040700002X",
      "!|Y00000100|c04|@1B7T                Ganvix version 3.0",
      "|1U0U8G00002B00<>Stop<>s|1BB40E0201FA020F000F0807000604070000B4",
      "|1U5U8G00002800<>Press this button (or any key) to continue...<>P|#|#|#",
  });
}

void SendExitScene() {
  Send({
      "!|*",
      "!|1K|w0010271510|c0F|W00|=00000001|S0107|B0000HP76|S010F|p0400000706HI06HP00",
      "!|p040706000000760770|c08|S0108|p0407700076HP76HI70|p04HI70HP76HP00HI06|c07",
      "!|L00000706|L07700076|LHI70HP76|LHI06HP00|c08|L0E1C0E6U|L0E1CHB1C|c0F|LHB1CHB6U",
      "!|LHB6U0E6U|c07|X0E1C|X0E6U|XHB6U|XHB1C|c08|L0E0C0E16|L0E0CHB0C|c0F|LHB0CHB16",
      "!|LHB160E16|c07|X0E0C|X0E16|XHB0C|XHB16|c04|Y07000200",
      "!|@410F",
      kSceneCompanyName,
      "|c00|Y01000100|@501K",
      kSceneCreditLine,
      "|@142O",
      kSceneDownloadPart1,
      "|c04|Y07000100|@8W2O",
      kSceneMakerName,
      "|c00|Y01000100",
      "!|@BY2O",
      kSceneDownloadPart2,
      "|@143C",
      kSceneDownloadPart3,
      "|1BF00I020PW00200000F080300000F070000F0",
      "!|1U1E4800000000<>",
      kSceneLocationRows[0],
      "<>",
      "!|1U1E5400000000<>",
      kSceneLocationRows[1],
      "<>",
      "!|1U1E6000000000<>",
      kSceneLocationRows[2],
      "<>",
      "!|1BH80E020PW00100000F080700000F070000H8|1U097C00000000<><>",
      "!|1B010A0200LC0000000F080900000F07000002|1U0C7E00000000<><>|Y00000100",
      "!|@6E7FWait or press any key",
  });
  // There is no condition in the loop head: a key or pass number kProgressPasses ends it, and even
  // with a key already waiting one bar is drawn.
  for (int k = 1;; ++k) {
    // The bar button's style is redefined with width k (two base-36 digits),
    // then the button is drawn again over the old one.
    text::Text width = text::NumberToBase(static_cast<std::int16_t>(k), 36).substr(2, 2);
    // Pass 35 sends width "0Z" and pass 36 "10".
    Send({"|1B", width, "0A0200LC0100000F080900000F07000002", "!|1U0C7E00000000"});
    if (session::DoorKeyPressed()) break;
    console::Delay(10);
    if (k == kProgressPasses) break;
  }
}

}  // namespace app
