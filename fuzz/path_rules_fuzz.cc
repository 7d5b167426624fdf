// Path rules on any text: the POSIX and the Windows rules for folding a path
// and taking it apart, the text handed to the Windows calls, and wildcard
// matching (the Windows dot-star rule too) checked against a plain reference
// matcher.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/path_rules.h"
#include "platform/wildcard.h"
#include "platform/windows/path_rules.h"

namespace {

// The reference: a table over every prefix of pattern and name.
bool ReferenceMatch(std::u16string_view pattern, std::u16string_view name) {
  std::vector<std::vector<char>> match(pattern.size() + 1, std::vector<char>(name.size() + 1, 0));
  match[0][0] = 1;
  for (std::size_t p = 1; p <= pattern.size(); ++p) {
    match[p][0] = match[p - 1][0] && pattern[p - 1] == u'*';
    for (std::size_t n = 1; n <= name.size(); ++n) {
      const char16_t c = pattern[p - 1];
      if (c == u'*') {
        match[p][n] = match[p - 1][n] || match[p][n - 1];
      } else {
        match[p][n] = match[p - 1][n - 1] && (c == u'?' || c == name[n - 1]);
      }
    }
  }
  return match[pattern.size()][name.size()];
}

// Bytes to text over a small alphabet that makes the rules meet often.
std::u16string Text(const uint8_t* data, std::size_t size) {
  static constexpr char16_t kAlphabet[] = u"/./..*?ab\\[ \x00e4\xdc80";
  std::u16string text;
  for (std::size_t i = 0; i < size; ++i) text += kAlphabet[data[i] % (sizeof kAlphabet / 2 - 1)];
  return text;
}

// The Windows rule spelled out: the pattern matches once a tail of only "."
// and "*" is left off it.
bool ReferenceWindowsMatch(std::u16string_view pattern, std::u16string_view name) {
  for (std::size_t end = 0; end <= pattern.size(); ++end) {
    if (pattern.substr(end).find_first_not_of(u".*") != std::u16string_view::npos) continue;
    if (ReferenceMatch(pattern.substr(0, end), name)) return true;
  }
  return false;
}

// The same bytes as Windows text: separators of both kinds, drive letters,
// colons and the letters of "UNC" meet often.
std::u16string WindowsText(const uint8_t* data, std::size_t size) {
  static constexpr char16_t kAlphabet[] = u"\\\\/.?*:CUNcx \x00e4\xdc80";
  std::u16string text;
  for (std::size_t i = 0; i < size; ++i) text += kAlphabet[data[i] % (sizeof kAlphabet / 2 - 1)];
  return text;
}

void CheckWindowsRules(const std::u16string& path, const std::u16string& other) {
  using namespace orvane;
  const PathParts parts = SplitWindowsPath(path);
  if (parts.drive + parts.directory + parts.name + parts.extension != path) std::abort();
  if (parts.name.find_first_of(u"\\/") != std::u16string::npos) std::abort();

  if (MatchWindowsPattern(path, other) != ReferenceWindowsMatch(path, other)) std::abort();

  // A plain path goes to the system literally, and comes back unchanged.
  std::u16string text;
  if (!WindowsCallText(path, &text)) {
    if (path.find(u'\0') == std::u16string::npos) std::abort();
  } else if (IsPlainWindowsPath(path)) {
    std::u16string plain;
    if (!HasWindowsDevicePrefix(text) || !FoldLiteralWindowsPath(text, &plain) || plain != path) {
      std::abort();
    }
  } else if (text != path) {
    std::abort();
  }

  // The literal form folds to a plain path, which folds to itself.
  std::u16string plain;
  const std::u16string literal = u"\\\\?\\" + path;
  if (FoldLiteralWindowsPath(literal, &plain)) {
    if (!IsPlainWindowsPath(plain)) std::abort();
    std::u16string again;
    if (!WindowsCallText(plain, &text) || !FoldLiteralWindowsPath(text, &again) || again != plain) {
      std::abort();
    }
  }

  WindowsSearch search;
  if (PlanWindowsSearch(path, &search)) {
    if (search.last.empty() || search.last.find_first_of(u"\\/") != std::u16string_view::npos ||
        !path.ends_with(search.last) || search.pattern != HasWildcard(search.last)) {
      std::abort();
    }
    const std::u16string_view target = search.target;
    if (search.pattern ? target != path.substr(0, path.size() - search.last.size()) + u"*"
                       : target != path) {
      std::abort();
    }
  }

  std::u16string dropped = literal;
  DropWindowsDevicePrefix(&dropped);
  if (dropped != literal && !literal.ends_with(dropped.substr(2))) std::abort();
  const std::u16string call = ForWindowsCall(path);
  if (call != path && !(HasWindowsDevicePrefix(call) && call.ends_with(path.substr(2)))) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane;
  if (size < 1) return 0;
  const std::size_t split = data[0] % (size);
  const std::u16string first = Text(data + 1, split);
  const std::u16string second = Text(data + 1 + split, size - 1 - split);

  if (MatchWildcard(first, second) != ReferenceMatch(first, second)) std::abort();

  std::u16string absolute;
  const std::u16string cwd = u"/c" + (second.empty() || second[0] != u'/' ? u"/" + second : second);
  if (FoldAbsolutePath(u"/cwd/x", first, 64, &absolute)) {
    if (absolute.empty() || absolute[0] != u'/' || absolute.size() >= 64) std::abort();
    if (absolute.find(u"//") != std::u16string::npos) std::abort();
    for (std::size_t at = 0; (at = absolute.find(u"/.", at)) != std::u16string::npos; ++at) {
      const std::u16string_view rest = std::u16string_view(absolute).substr(at + 2);
      if (rest.empty() || rest[0] == u'/' ||
          (rest[0] == u'.' && (rest.size() == 1 || rest[1] == u'/'))) {
        std::abort();  // a "." or ".." component survived
      }
    }
    // Folding is idempotent.
    std::u16string again;
    if (!FoldAbsolutePath(u"/elsewhere", absolute, 64, &again) || again != absolute) std::abort();
  }
  if (FoldAbsolutePath(cwd, first, kPathLimit, &absolute)) {
    const PathParts parts = SplitPosixPath(absolute);
    if (parts.drive + parts.directory + parts.name + parts.extension != absolute) std::abort();
  }
  CheckWindowsRules(WindowsText(data + 1, split), WindowsText(data + 1 + split, size - 1 - split));
  return 0;
}
