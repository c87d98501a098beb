#include "src/main/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace velto::shell {
namespace {

bool is_space_at(std::string_view text, int32_t i, int32_t* next) {
  UChar32 c;
  U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
  *next = i;
  return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next;
    if (!is_space_at(text, begin, &next)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(text.data(), begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

}  // namespace velto::shell
