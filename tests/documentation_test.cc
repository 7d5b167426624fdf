// The manual page and the bash completion against the program's own table of
// options: each names every option the program takes, and no option that it
// does not take. An option added to app/options.cc fails here until both
// name it.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "support/utf.h"
#include "tests/test_support.h"

namespace orvane {
namespace {

// The help forms that every platform takes (Windows takes "/h" and "/?" too).
constexpr const char* kHelpForms[] = {"-h", "-?", "--help"};

std::string ReadSource(const std::string& relative) {
  std::ifstream file(testing::SourcePath(relative), std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
}

// The words of `text` that begin with "-", split at blanks, quotes and
// commas.
std::vector<std::string> DashWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == ',') {
      if (word.size() > 1 && word[0] == '-') words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

// The option forms that the OPTIONS section of the manual page names: the
// dash words of the tag line of each of its entries (the line after ".TP"),
// with the escapes of minus signs and font changes read as a reader sees
// them.
std::vector<std::string> ManualPageOptions() {
  std::string page = ReadSource("doc/orvane.1");
  ReplaceAll(page, "\\-", "-");
  for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP", "\\&", "\\c"})
    ReplaceAll(page, font, "");
  const std::size_t begin = page.find("\n.SH OPTIONS\n");
  if (begin == std::string::npos) return {};
  const std::size_t end = page.find("\n.SH ", begin + 1);
  std::istringstream section(page.substr(begin, end - begin));
  std::vector<std::string> forms;
  bool tag = false;
  for (std::string line; std::getline(section, line);) {
    if (tag) {
      for (const std::string& word : DashWords(line)) forms.push_back(word);
    }
    tag = line == ".TP";
  }
  return forms;
}

// The options that the completion offers: the words of its option list.
std::vector<std::string> CompletionOptions() {
  const std::string script = ReadSource("doc/orvane.bash");
  const std::string start = "\n_orvane_options='";
  const std::size_t begin = script.find(start);
  if (begin == std::string::npos) return {};
  const std::size_t first = begin + start.size();
  return DashWords(script.substr(first, script.find('\'', first) - first));
}

// Whether `forms` names `option`: as a whole word, or, for an option that
// takes a value ("-inputfile="), as the start of a word ("-inputfile=log").
bool Names(const std::vector<std::string>& forms, const std::string& option) {
  for (const std::string& form : forms) {
    if (form == option || (option.back() == '=' && form.starts_with(option))) return true;
  }
  return false;
}

std::vector<std::string> EveryOption() {
  std::vector<std::string> options;
  for (const OptionRule& rule : OptionRules()) options.push_back(EncodeUtf8(rule.name));
  for (const char* help : kHelpForms) {
    EXPECT_TRUE(AsksForHelp(DecodeUtf8(help))) << help;
    options.push_back(help);
  }
  return options;
}

TEST(Documentation, ManualPageNamesEveryOption) {
  const std::vector<std::string> forms = ManualPageOptions();
  ASSERT_FALSE(forms.empty()) << "no OPTIONS section with entries in doc/orvane.1";
  for (const std::string& option : EveryOption()) {
    EXPECT_TRUE(Names(forms, option)) << option << " has no entry under OPTIONS in doc/orvane.1";
  }
}

TEST(Documentation, CompletionOffersEveryOption) {
  const std::vector<std::string> offered = CompletionOptions();
  ASSERT_FALSE(offered.empty()) << "no _orvane_options list in doc/orvane.bash";
  for (const OptionRule& rule : OptionRules()) {
    const std::string option = EncodeUtf8(rule.name);
    EXPECT_TRUE(std::set<std::string>(offered.begin(), offered.end()).contains(option))
        << option << " is not offered by doc/orvane.bash";
  }
  EXPECT_TRUE(Names(offered, "--help"));
}

// A documented or offered option that the program does not take would be
// read as a path.
TEST(Documentation, NamesOnlyOptionsTheProgramTakes) {
  for (const auto& [file, forms] :
       {std::pair{"doc/orvane.1", ManualPageOptions()}, {"doc/orvane.bash", CompletionOptions()}}) {
    for (const std::string& form : forms) {
      CommandOptions options;
      // A form that ends in "=" stands for the option with a value after it;
      // "1" is one that every option with a value takes.
      const std::string typed = form.ends_with('=') ? form + "1" : form;
      EXPECT_TRUE(ApplyOption(DecodeUtf8(typed), options)) << file << " names " << form;
    }
  }
}

}  // namespace
}  // namespace orvane
