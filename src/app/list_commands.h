// The five list commands of the main menu: all users, today's callers, and the
// searches by name, by city and by SoundEx key. Each walks the user base record
// by record and hands every listed record to the page cycle.
#pragma once

#include <string_view>

#include "text/text.h"

namespace app {

enum class SearchKind { kName, kCity, kSoundex };

inline constexpr std::string_view kOneWordOnly = "Only one word can be used for SOUNDEX searches!";

void ListAllUsers();
void ListTodaysCallers();
void SearchByName();
void SearchByCity();
void SearchBySoundex();

// The prompt for kind and the blue 30-column field; the line as typed.
text::Text ReadSearchText(SearchKind kind);

}  // namespace app
