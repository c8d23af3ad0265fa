// What an attach client sends, as the door reads it: the input is cut into
// pieces of the sizes its first byte picks and fed to a MessageReader; every
// message that comes out is decoded as the door and the client decode it. The
// reader must never hold more than one whole message, hand out a payload
// longer than its type allows, or take anything once it has failed; a screen
// it applies must leave the cursor on the screen.
#include <cstddef>
#include <cstdint>
#include <string>

#include "attach/attach_protocol.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t piece = 1 + data[0] % 64;
  std::string_view stream = fuzz::AsView(data + 1, size - 1);
  attach::MessageReader reader;
  attach::ScreenState screen;
  bool failedBefore = false;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    std::string_view bytes = stream.substr(at, piece);
    if (bytes.size() > reader.Room()) bytes = bytes.substr(0, reader.Room());
    reader.Feed(bytes);
    fuzz::Check(reader.Held() <= attach::kHeaderBytes + attach::kMaxPayload,
                "the reader holds one whole message at most");
    while (auto message = reader.Next()) {
      fuzz::Check(!failedBefore, "nothing comes out of a failed reader");
      auto limit = attach::MaxPayload(message->type);
      fuzz::Check(limit.has_value() && message->payload.size() <= *limit,
                  "a payload fits its type");
      attach::DecodeHello(message->payload);
      attach::DecodeVersioned(message->payload);
      attach::DecodeSize(message->payload);
      attach::KeysWellFormed(message->payload);
      attach::InfoValue(message->payload, "node");
      if (attach::ApplyScreen(message->payload, screen)) {
        fuzz::Check(screen.cursorColumn >= 1 && screen.cursorColumn <= console::kScreenColumns &&
                        screen.cursorRow >= 1 && screen.cursorRow <= console::kScreenRows,
                    "an applied screen keeps the cursor on the screen");
      }
    }
    failedBefore = reader.failed();
    if (reader.failed()) fuzz::Check(reader.Room() == 0, "a failed reader takes nothing");
  }
  return 0;
}
