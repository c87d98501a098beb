// The basic URL parser's state machine. It walks UTF-8 bytes rather than
// code points: every delimiter is ASCII and every byte from 0x80 up is
// percent-encoded alike, so the outcome is the same.
#include <array>
#include <cstddef>
#include <cstring>

#include "framework/url/detail/host.hpp"
#include "framework/url/detail/percent_encode.hpp"
#include "framework/url/detail/scheme.hpp"
#include "framework/url/detail/utf8.hpp"
#include "framework/url/url.hpp"

namespace vx::url {

namespace {

using namespace detail;

// States of the loop in Parser::run, which moves on by one position after each turn. A state that
// merely picks its successor steps back with --p, so that the successor sees the same byte.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Lies outside the 0 to 255 that at() gives for real bytes, so a NUL in the input is not taken for
// the end.
constexpr int kEof = -1;

// Stop tables for the scans: bytes that end a run of plain text.
constexpr EncodeSet make_stop(std::string_view bytes, const EncodeSet* parent = nullptr) {
  // Starts from an empty table, unlike make_set; control and non-ASCII bytes become stops only
  // through `parent`.
  EncodeSet set{};
  if (parent != nullptr) set = *parent;
  for (char c : bytes) set[static_cast<unsigned char>(c)] = true;
  return set;
}
constexpr EncodeSet kOpaquePathStop = make_stop(" ?#", &kC0ControlSet);
constexpr EncodeSet kAuthorityEnd = make_stop("/?#");
constexpr EncodeSet kAuthorityEndSpecial = make_stop("/?#\\");
// Brackets are stops so that the Host state can tell the colon before a port from those inside an
// IPv6 address.
constexpr EncodeSet kHostStop = make_stop(":[]", &kAuthorityEnd);
constexpr EncodeSet kHostStopSpecial = make_stop(":[]", &kAuthorityEndSpecial);
constexpr EncodeSet kFileHostEnd = make_stop("/?#\\");
// '?' and '#' come in through kPathSet, so a scan ends at each delimiter as well as at each byte
// that must be encoded.
constexpr EncodeSet kPathStop = make_stop("/", &kPathSet);
constexpr EncodeSet kPathStopSpecial = make_stop("/\\", &kPathSet);

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c); }

// Takes '|' as well as ':'; the Path state turns "C|" into "C:" before storing it.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }

// The letter must make up a whole segment: "C:" and "C:/x" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// Only `a` is lower-cased, so `b` has to be given in lower case.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// Escaped dots must be matched too, because the Path state leaves '%' alone and "%2e" reaches the
// buffer as written.
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// Trims C0 controls and spaces at both ends, drops tabs and newlines, and
// repairs malformed UTF-8. Returns a view into `storage` or `input`.
std::string_view preprocess(std::string_view input, std::string& storage) {
  size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  std::string_view s = input.substr(b, e - b);
  // The value 1 marks non-ASCII bytes and 2 marks tabs and newlines. OR-ing them over the text
  // shows in one pass whether a copy or a UTF-8 check is needed.
  static constexpr auto kClass = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0x80; c < 256; ++c) table[c] = 1;
    table['\t'] = table['\n'] = table['\r'] = 2;
    return table;
  }();
  unsigned char seen = 0;
  for (char c : s) seen |= kClass[static_cast<unsigned char>(c)];
  const bool ascii = (seen & 1) == 0;
  const bool has_tab_or_newline = (seen & 2) != 0;
  if (has_tab_or_newline) {
    storage.reserve(s.size());
    for (char c : s) {
      if (c != '\t' && c != '\n' && c != '\r') storage.push_back(c);
    }
    s = storage;
  }
  if (!ascii && !is_valid_utf8(s)) {
    // `s` may view `storage` here. repair_utf8 finishes its result before the assignment replaces
    // the text it reads, and the view is then taken anew.
    storage = repair_utf8(s);
    s = storage;
  }
  return s;
}

// Holds a single parse. run() writes into the caller's Url as it goes, so after a failure the Url
// is only partly filled. The input text, the base and the Url are not copied and must outlive the
// parser.
class Parser {
 public:
  Parser(std::string_view input, const Url* base, Url& url) : in_(input), base_(base), url_(url) {}

  // Fills the URL given to the constructor; on failure, error() names it.
  bool run();
  const std::string& error() const { return error_; }

 private:
  // An index outside the input, on either side, reads as kEof, so the states can look ahead
  // without a bounds check.
  int at(ptrdiff_t i) const {
    return i >= 0 && static_cast<size_t>(i) < in_.size() ? static_cast<unsigned char>(in_[static_cast<size_t>(i)])
                                                         : kEof;
  }
  std::string_view rest(ptrdiff_t i) const { return i >= 0 ? in_.substr(static_cast<size_t>(i)) : in_; }
  // special_ and file_ are derived from the scheme, so the scheme must be changed through here for
  // them to stay in step with it.
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = is_special_scheme(url_.scheme);
    file_ = special_ && url_.scheme == "file";
  }
  bool base_is_file() const { return base_ != nullptr && base_->scheme == "file"; }
  // Needs a base. The states that call it are entered only after NoScheme or Scheme has found one.
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.host_kind = base_->host_kind;
    url_.port = base_->port;
  }
  void shorten_path() {
    if (file_ && url_.path.size() == 1 && is_normalized_windows_drive_letter(url_.path[0])) return;
    if (!url_.path.empty()) url_.path.pop_back();
  }
  bool fail(const char* name) {
    error_ = name;
    return false;
  }
  bool set_host(std::string_view text) {
    // Hosts of non-special schemes are parsed as opaque, so the scheme must be set before this
    // runs.
    auto host = parse_host(text, !special_);
    if (!host) {
      error_ = host.error().text;
      return false;
    }
    url_.host_kind = host.value().kind;
    url_.host = std::move(host.value().text);
    return true;
  }
  // Appends the byte at p, encoded when in `set`, and the run of bytes after it
  // that are neither in `stop` nor past the end; returns the run's last index.
  ptrdiff_t append_run(std::string& out, ptrdiff_t p, const EncodeSet& stop, const EncodeSet& set) const {
    // Reads without a bounds check, so `p` must be a real index; the callers rule out kEof first.
    const auto first = static_cast<unsigned char>(in_[static_cast<size_t>(p)]);
    if (stop[first]) {
      percent_encode_append(out, first, set);
      return p;
    }
    const size_t end = scan(static_cast<size_t>(p), stop);
    out.append(in_.substr(static_cast<size_t>(p), end - static_cast<size_t>(p)));
    // Gives the last index rather than the end because the loop's ++p then lands on the byte that
    // stopped the run.
    return static_cast<ptrdiff_t>(end) - 1;
  }
  // Index of the first byte at or after `from` that is in `stop`, or the end.
  size_t scan(size_t from, const EncodeSet& stop) const {
    const size_t n = in_.size();
    while (from < n && !stop[static_cast<unsigned char>(in_[from])]) ++from;
    return from;
  }
  bool ends_authority(int c) const { return c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\'); }

  std::string_view in_;
  const Url* base_;
  Url& url_;
  std::string error_;
  bool special_ = false;
  bool file_ = false;
};

bool Parser::run() {
  State state = State::SchemeStart;
  // Holds the scheme first and a path segment later, so it must be emptied between the two uses.
  std::string buffer;
  uint32_t port_value = 0;
  bool port_digits = false;
  const ptrdiff_t n = static_cast<ptrdiff_t>(in_.size());

  // The end of input gets a turn as well: `p` reaches `n`, `c` is kEof and the current state
  // finishes its part. If that state steps back, its successor also gets to see the end; otherwise
  // the test at the bottom leaves the loop.
  for (ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer.push_back(to_lower(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          // Takes the whole run in one turn. It ends on the first byte that does not belong to a
          // scheme, and the step back below leaves that byte for the next turn.
          for (int b = c; is_alpha(b) || is_digit(b) || b == '+' || b == '-' || b == '.'; b = at(++p)) {
            buffer.push_back(to_lower(b));
          }
          --p;
        } else if (c == ':') {
          set_scheme(std::move(buffer));
          buffer.clear();
          if (file_) {
            state = State::File;
          } else if (special_ && base_ != nullptr && base_->scheme == url_.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special_) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::PathOrAuthority;
            ++p;
          } else {
            // Without a slash after the colon, as in "mailto:a", the path is one text and not a
            // list of segments.
            url_.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          // There was no scheme after all, as in "a/b:c". The loop's ++p makes this index 0, so
          // the text is read again from its start.
          p = -1;
        }
        break;

      case State::NoScheme:
        // An opaque path has no segments to resolve against, so the one thing that can be applied
        // to such a base is a new fragment.
        if (base_ == nullptr || (base_->opaque_path && c != '#')) return fail("relative URL without a base");
        if (base_->opaque_path) {
          set_scheme(base_->scheme);
          url_.opaque_path = true;
          url_.opaque_path_text = base_->opaque_path_text;
          url_.query = base_->query;
          url_.fragment.emplace();
          state = State::Fragment;
        } else {
          // File bases have their own state because of drive letters.
          state = base_is_file() ? State::File : State::Relative;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        // Also sets special_, which the next test reads.
        set_scheme(base_->scheme);
        if (c == '/' || (special_ && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          copy_authority_from_base();
          if (c == '?') {
            url_.path = base_->path;
            // The Query state dereferences this optional, so it must hold a value first. A lone
            // "?" therefore gives an empty query rather than none.
            url_.query.emplace();
            state = State::Query;
          } else if (c == '#' || c == kEof) {
            // Empty input, or a fragment alone, keeps the base's path and query; the base's own
            // fragment is not taken over.
            url_.path = base_->path;
            url_.query = base_->query;
            if (c == '#') {
              url_.fragment.emplace();
              state = State::Fragment;
            }
          } else {
            // The base's path without its last segment (never a file URL here).
            const auto& base_path = base_->path;
            // An empty base path is copied as it is, since stepping back from its end would leave
            // the range.
            url_.path.assign(base_path.begin(), base_path.end() - (base_path.empty() ? 0 : 1));
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (special_ && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // A single slash keeps the base's authority and starts the path afresh, whereas "//"
          // goes on to read a new authority.
          copy_authority_from_base();
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority: {
        // The user information runs to the last '@' of the authority; an '@'
        // before it is kept as "%40" (the userinfo set encodes it so).
        const auto end =
            static_cast<ptrdiff_t>(scan(static_cast<size_t>(p), special_ ? kAuthorityEndSpecial : kAuthorityEnd));
        const std::string_view authority = in_.substr(static_cast<size_t>(p), static_cast<size_t>(end - p));
        const size_t at_sign = authority.rfind('@');
        if (at_sign != std::string_view::npos) {
          if (at_sign + 1 == authority.size()) return fail("empty host");
          const std::string_view userinfo = authority.substr(0, at_sign);
          const size_t colon = userinfo.find(':');
          // Only the first colon separates the two parts; later ones end up in the password as
          // "%3A". Without a colon, substr takes the whole text as the username.
          percent_encode_append(url_.username, userinfo.substr(0, colon), kUserinfoSet);
          if (colon != std::string_view::npos) {
            percent_encode_append(url_.password, userinfo.substr(colon + 1), kUserinfoSet);
          }
          // Leaves `p` on the '@', so that Host starts with the byte after it.
          p += static_cast<ptrdiff_t>(at_sign);
        } else {
          --p;
        }
        state = State::Host;
        break;
      }

      case State::Host: {
        // A ':' inside brackets belongs to an IPv6 address, not to the port.
        const EncodeSet& stop = special_ ? kHostStopSpecial : kHostStop;
        ptrdiff_t end = p;
        // For "[::1]:80" the scan stops at '[', passes over the colons up to ']' and ends at the
        // colon before 80.
        for (bool inside_brackets = false;; ++end) {
          end = static_cast<ptrdiff_t>(scan(static_cast<size_t>(end), stop));
          const int b = at(end);
          if (b == '[') {
            inside_brackets = true;
          } else if (b == ']') {
            inside_brackets = false;
          } else if (b != ':' || !inside_brackets) {
            break;
          }
        }
        const std::string_view host = in_.substr(static_cast<size_t>(p), static_cast<size_t>(end - p));
        if (at(end) == ':') {
          // A port needs a host before it whatever the scheme; without a port, only special
          // schemes insist on one.
          if (host.empty()) return fail("empty host");
          state = State::Port;
          p = end;
        } else {
          if (special_ && host.empty()) return fail("empty host");
          state = State::PathStart;
          p = end - 1;
        }
        if (!set_host(host)) return false;
        break;
      }

      case State::Port:
        if (is_digit(c)) {
          port_value = port_value * 10 + static_cast<uint32_t>(c - '0');
          // Testing after each digit keeps the value from wrapping: the largest ever computed is
          // 65535 * 10 + 9. Leading zeros do no harm, so "00080" is 80.
          if (port_value > 65535) return fail("port out of range");
          port_digits = true;
        } else if (ends_authority(c)) {
          if (port_digits) {
            const auto port = static_cast<uint16_t>(port_value);
            // A scheme's default port is not stored: "https" with 443 has no port, "https" with 80
            // keeps it. A scheme without a default gives an empty optional, which equals no port.
            if (default_port(url_.scheme) == port) {
              url_.port.reset();
            } else {
              url_.port = port;
            }
          }
          state = State::PathStart;
          --p;
        } else {
          return fail("invalid port");
        }
        break;

      case State::File:
        if (!file_) set_scheme("file");
        // A file URL has an empty host where none is written, which differs from having no host at
        // all.
        url_.host.emplace();
        url_.host_kind = HostKind::Empty;
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base_is_file()) {
          // Everything but the fragment is taken from the base first; the branches below then drop
          // what the new text replaces.
          url_.host = base_->host;
          url_.host_kind = base_->host_kind;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::Fragment;
          } else if (c != kEof) {
            url_.query.reset();
            // A new drive letter discards the base's whole path. Otherwise only the last segment
            // goes and the new text is added after the rest.
            if (!starts_with_windows_drive_letter(rest(p))) {
              shorten_path();
            } else {
              url_.path.clear();
            }
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base_is_file()) {
            url_.host = base_->host;
            url_.host_kind = base_->host_kind;
            if (!starts_with_windows_drive_letter(rest(p)) && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0])) {
              url_.path.push_back(base_->path[0]);
            }
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost: {
        const auto end = static_cast<ptrdiff_t>(scan(static_cast<size_t>(p), kFileHostEnd));
        const std::string_view host = in_.substr(static_cast<size_t>(p), static_cast<size_t>(end - p));
        // Stops one short of the delimiter, so the next state reads the delimiter itself or the
        // end of input.
        p = end - 1;
        if (is_windows_drive_letter(host)) {
          // The drive letter is the path's first segment, not a host.
          buffer.assign(host);
          // The buffer keeps the drive letter on purpose of the next state: Path goes on from it
          // and stores it as a segment.
          state = State::Path;
          break;
        }
        state = State::PathStart;
        url_.host.emplace();
        url_.host_kind = HostKind::Empty;
        if (host.empty()) break;
        if (!set_host(host)) return false;
        // The host has been lower-cased by now, so "LOCALHOST" becomes the empty host too.
        if (url_.host == "localhost") {
          url_.host.emplace();
          url_.host_kind = HostKind::Empty;
        }
        break;
      }

      case State::PathStart:
        if (special_) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url_.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url_.fragment.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special_ && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special_ && c == '\\');
          if (is_double_dot(buffer)) {
            shorten_path();
            // A dot segment that ends the path leaves an empty segment for the trailing slash:
            // "/a/b/.." becomes "a" and "". Before a slash nothing is added, because another
            // segment follows.
            if (!slash) url_.path.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url_.path.emplace_back();
          } else {
            // Only the first segment counts as a drive letter. Storing it with ':' matters later,
            // since shorten_path recognises no other form.
            if (file_ && url_.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            if (url_.path.capacity() == 0) url_.path.reserve(4);
            url_.path.push_back(std::move(buffer));
          }
          // The buffer may have been moved from, which leaves its content unspecified, so it is
          // emptied before the next segment.
          buffer.clear();
          if (c == '?') {
            url_.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::Fragment;
          }
        } else if (kPathSet[static_cast<unsigned char>(c)]) {
          // '%' is not in kPathSet, so escapes already in the input are kept and not encoded a
          // second time.
          percent_encode_byte(buffer, static_cast<unsigned char>(c));
        } else {
          const size_t end = scan(static_cast<size_t>(p), special_ ? kPathStopSpecial : kPathStop);
          buffer.append(in_.substr(static_cast<size_t>(p), end - static_cast<size_t>(p)));
          p = static_cast<ptrdiff_t>(end) - 1;
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url_.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url_.fragment.emplace();
          state = State::Fragment;
        } else if (c == ' ') {
          // A space before '?' or '#' would be lost as trailing space on re-parse.
          const int next = at(p + 1);
          url_.opaque_path_text.append(next == '?' || next == '#' ? "%20" : " ");
        } else if (c != kEof) {
          p = append_run(url_.opaque_path_text, p, kOpaquePathStop, kC0ControlSet);
        }
        break;

      case State::Query:
        if (c == '#') {
          url_.fragment.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          const EncodeSet& set = special_ ? kSpecialQuerySet : kQuerySet;
          // '#' is in both sets, so a run stops before the fragment. The sets differ only in the
          // apostrophe, which is encoded in special URLs alone.
          p = append_run(*url_.query, p, set, set);
        }
        break;

      case State::Fragment:
        // Nothing but the end of input closes a fragment. A further '#' is not in kFragmentSet and
        // is copied unchanged.
        if (c != kEof) p = append_run(*url_.fragment, p, kFragmentSet, kFragmentSet);
        break;
    }
    if (p >= n) break;
  }
  return true;
}

}  // namespace

// Exceptions thrown while parsing, such as a failed allocation, are turned into an error text here
// and do not reach the caller.
ParseOutcome parse_url(std::string_view input, const Url* base) {
  try {
    // Declared before the parser because `prepared` may view it for the whole parse.
    std::string storage;
    const std::string_view prepared = preprocess(input, storage);
    ParseOutcome out;
    Parser parser(prepared, base, out.url.emplace());
    if (!parser.run()) {
      // Drops the partly filled URL, so a failed outcome carries only the error.
      out.url.reset();
      out.error = parser.error();
    }
    return out;
  } catch (const std::bad_alloc&) {
    return ParseOutcome{std::nullopt, "out of memory"};
  } catch (...) {
    return ParseOutcome{std::nullopt, "internal error"};
  }
}

std::optional<std::string> url_host(const Url& url) { return url.host; }

}  // namespace vx::url
