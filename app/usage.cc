/*
 * Builds the help text: a heading with the version and the build's pointer width, then a fixed
 * template whose "%s" placeholders are each replaced by the program name as given.
 */
#include "app/usage.h"

#include "support/decimal_text.h"

namespace orvane {
namespace {

// "%s" stands for the program's name.
constexpr std::u16string_view kUsage =
    uR"(Usage:
%s [-inputfile] [-outputfile] [-subdirs] [-showchanged] [-showdeleted] [-showdouble] [-shownew] <[FILE]> <[DIR]>

This application checks whether files have changed compared to checksums in a log file.
The logfile contains the SHA3-512 hashes, the file lengths and the file names.
The logfile is a CSV file that can be opened with any application that supports this
format like Microsoft Office, Libre Office, Open Office, and any text editor.

-inputfile   : The file that contains previously calculated hashes.
               If you don't specify an input file then no comparison will be made.

-outputfile  : The file that will contain the new checksums afterwards. This can be the same as
               the input file, but then the file will be overwritten. If you don't specify an input
                 file then the files will be hashed, but no comparison will be made.

-subdirs     : Go into sub-directories and do all the files and (sub-)directories.

-showchanged : Show the newly calculated files that are also in the input file, but have different hashes.
               This option requires an input file.

-showdeleted : Show the files that are in the input file, but are not among the newly hashed files.
               This option requires an input file.

-showdouble  : Show the double files (only looks at newly hashed files).

-shownew     : Show the newly hashed files that are not in the input file.
               This option requires an input file.


FILE         : One (or multiple) file names

DIR          : One (or multiple) directories


Examples:
%s -outputfile="E:\Storage\Checksums 2014-11-05.csv" -subdirs C:\

%s -inputfile="E:\Storage\Checksums 2014-10-01.csv" -outputfile="E:\Storage\Checksums 2014-11-01.csv" -subdirs -showchanged C:\

%s -inputfile=Checksum_test.csv -showdeleted -shownew -showdouble "D:\Backup photos\*.jpg" E:\*.exe

%s -showdouble "C:\My photos\*.jpg"
)";

}  // namespace

std::u16string UsageText(std::u16string_view program_name) {
  // sizeof(void*) * 8 is the pointer width in bits, so 8-byte pointers give "64-bit".
  std::u16string text = u"Orvane v" ORVANE_VERSION " " +
                        DecimalText(static_cast<int64_t>(sizeof(void*) * 8)) +
                        u"-bit - guards files against unnoticed change with SHA3-512 checksums\n\n";
  std::u16string_view rest = kUsage;
  // Each pass copies the text before the next "%s", then the name, and remove_prefix(at + 2) drops
  // the two placeholder characters: "a%sb" with the name "x" yields "axb". The name goes into
  // `text`, never into `rest`, so a name containing "%s" is not expanded again.
  for (std::size_t at; (at = rest.find(u"%s")) != std::u16string_view::npos;) {
    text += rest.substr(0, at);
    text += program_name;
    rest.remove_prefix(at + 2);
  }
  // The text after the last placeholder, or the whole template if it had none.
  text += rest;
  return text;
}

}  // namespace orvane
