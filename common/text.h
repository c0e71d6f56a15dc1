// Text the outputs show of what a user gave or a run printed: UTF-8 checked
// byte by byte, and a run's lines put on one line.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace flow {

// The length of the UTF-8 sequence at text[i] (1 for any ASCII byte), or 0
// where the bytes there are not one: a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate, a code point past U+10FFFF.
std::size_t utf8_length(std::string_view text, std::size_t i);

// Lines on one line: each non-blank line without its surrounding blanks
// (and without the first of `leads` it starts with), joined by " | ".
std::string one_line_of(std::string_view lines, std::initializer_list<std::string_view> leads = {});

}  // namespace flow
